// The UI renderer back-end on a fake device that records every state word, constant, program and
// draw (with its vertex bytes), and on the stand-in's recording back end for what OpenGL is asked:
// the blend and stencil tables, the display set-up and its background, the blend stack, masks,
// failed program creation, event sinks, style and program selection, and the expansion of
// triangle lists, line strips and bitmaps into the ring of vertex buffers.
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device_fixtures.h"
#include "fake_platform_device.h"
#include "ui/grenderer_gravn_impl.h"
#include "ui/grenderer_gravn_impl_local.h"
#include "ui/grenderer_programs.h"

namespace grenderer_test {
namespace {

using application::GRendererGravnImpl;
using uikit::BlendMode;
using vorlin::DepthState;
namespace programs = application::ui_programs;

// ---- The recording fake ----------------------------------------------------------------------

// What was in force at a draw.
struct DrawState {
    uint32_t blend = 0;
    int vertexProgram = 0;
    int pixelProgram = 0;
    std::array<float, 32> vc{};  // vertex registers 0 to 7
    std::array<float, 16> pc{};  // pixel registers 0 to 3
};

// The fake device with numbered programs (vertex and pixel programs each counted in the order
// made), the n-th creation refused, and every state word, viewport, constant and draw kept.
class StateDevice final : public gravnor_test::FakePlatformDevice {
public:
    class NumberedShader final : public vorlin::platform::ShaderBase {
    public:
        NumberedShader(bool vertex, int number) : vertex_(vertex), number_(number) {}
        bool IsNull() const override { return false; }
        void Bind(vorlin::platform::DeviceBase& device) override {
            auto& state = static_cast<StateDevice&>(device);
            (vertex_ ? state.now.vertexProgram : state.now.pixelProgram) = number_;
        }

    private:
        bool vertex_;
        int number_;
    };

    vorlin::platform::ShaderPtr CreateVertexShader(const void*, size_t, const vorlin::VertexElement*,
                                                   const vorlin::VertexElement*) override {
        return Make(true, ++vertexMade);
    }
    vorlin::platform::ShaderPtr CreatePixelShader(const void*, size_t) override { return Make(false, ++pixelMade); }

    void SetBlendState(uint32_t word) override {
        now.blend = word;
        blendWords.push_back(word);
    }
    void SetDepthState(const DepthState& state) override { depthStates.push_back(state); }
    void SetColorWriteState(uint32_t word) override { writeMasks.push_back(word); }
    void SetViewport(vorlin::Viewport& viewport) override { viewports.push_back(viewport.rect); }
    void SetScissor(vorlin::DeviceRect* rect) override { scissors.push_back(rect ? *rect : vorlin::DeviceRect{}); }
    void SetVertexShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        for (uint32_t i = 0; i < 4 * count && 4 * first + i < now.vc.size(); ++i) now.vc[4 * first + i] = data[i];
    }
    void SetPixelShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        for (uint32_t i = 0; i < 4 * count && 4 * first + i < now.pc.size(); ++i) now.pc[4 * first + i] = data[i];
    }
    void DrawPrimitive(uint32_t type, uint32_t first, uint32_t vertexCount) override {
        FakePlatformDevice::DrawPrimitive(type, first, vertexCount);
        states.push_back(now);
    }

    int failAt = 0;  // the creation (vertex and pixel counted together, from 1) refused
    int creations = 0, vertexMade = 0, pixelMade = 0;
    DrawState now;
    std::vector<DrawState> states;  // one a draw
    std::vector<uint32_t> blendWords, writeMasks;
    std::vector<DepthState> depthStates;
    std::vector<vorlin::DeviceRect> viewports, scissors;

private:
    vorlin::platform::ShaderPtr Make(bool vertex, int number) {
        if (++creations == failAt) return vorlin::platform::NullResourceFactoryImpl::Instance().GetNullShader();
        return vorlin::VrMakeRef<NumberedShader>(vertex, number);
    }
};

// Kit vertices of the three formats.
struct Kit1 {
    int16_t x, y;
};
struct Kit3 {
    int16_t x, y;
    uint32_t colour;
};
struct Kit4 {
    int16_t x, y;
    uint32_t colour, factor;
};

// The bytes a draw's buffer holds for vertex i of the stride.
template <class T>
T VertexAt(const gravnor_test::RecordedDraw& draw, size_t i) {
    T value{};
    std::memcpy(&value, draw.bytes.data() + i * draw.stride, sizeof(T));
    return value;
}
struct XY {
    float x, y;
};
struct Coloured {
    float x, y;
    uint32_t colour, factor;
};

// A matrix that moves by (x, y).
uikit::Matrix2x3 PlacedAt(float x, float y) {
    uikit::Matrix2x3 m;
    m.m[0][2] = x;
    m.m[1][2] = y;
    return m;
}

constexpr uikit::Viewport Screen(int width = 1280, int height = 720) {
    uikit::Viewport viewport;
    viewport.buf_w = viewport.width = width;
    viewport.buf_h = viewport.height = height;
    return viewport;
}

// A renderer over the recording fake and the back-end made on it, attached at once.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { Start(0); }
    void TearDown() override { Stop(); }

    void Start(int failAt) {
        host_ = std::make_unique<application::Renderer>([] { return uint64_t{0}; });
        auto [front, fake] = gravnor_test::MakeFakeDevice<StateDevice>();
        ASSERT_NE(fake, nullptr);
        device_ = fake;
        device_->failAt = failAt;
        host_->SetDevice(std::move(front));
        backend_ = uikit::make_ref<GRendererGravnImpl>(*host_);
    }
    void Stop() {
        if (!host_) return;
        host_->Shutdown();
        backend_ = nullptr;
        host_.reset();
    }

    // Opens a display of the screen with no background and forgets what that set.
    void Open() {
        backend_->begin_display(0, Screen(), 0, 1280, 0, 720);
        Forget();
    }
    void Forget() {
        device_->ClearDraws();
        device_->states.clear();
        device_->blendWords.clear();
        device_->depthStates.clear();
        device_->writeMasks.clear();
        device_->now.vc = {};
        device_->now.pc = {};
    }
    std::vector<uint32_t> DrawCounts() const {
        std::vector<uint32_t> counts;
        for (const auto& draw : device_->Draws()) counts.push_back(draw.vertexCount);
        return counts;
    }
    // One triangle of format 1 under the fill as it stands (a solid fill waits for the next to
    // join it until something draws what is gathered).
    void GatherTriangle() {
        static const Kit1 vertices[3] = {{0, 0}, {16, 0}, {0, 16}};
        static const uint16_t indices[3] = {0, 1, 2};
        backend_->set_vertices(vertices, 3, uikit::VertexFormat::xy16);
        backend_->set_indices(indices, 3, uikit::IndexFormat::u16);
        backend_->draw_tri_list(0, 0, 3, 0, 1);
    }
    // The same, drawn at once.
    void DrawTriangle() {
        GatherTriangle();
        backend_->FlushPending();
    }
    uikit::Ref<uikit::Texture> MakeTexture(uikit::ImageFormat format, int w = 8, int h = 8) {
        uikit::Ref<uikit::Texture> texture = backend_->create_texture();
        EXPECT_TRUE(texture && texture->init_dynamic(w, h, format, 1, 0, 0));
        return texture;
    }

    std::unique_ptr<application::Renderer> host_;
    StateDevice* device_ = nullptr;
    uikit::Ref<GRendererGravnImpl> backend_;
};

// ---- Tables on the recording back end --------------------------------------------------------

// The stand-in's recording device, a frame open, and the quad drawn to read the state back.
class RecordedWords : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = gravnor_test::MakeDevice(gravnor_test::SmallSettings(), gravnor_test::RecordingOptions());
        ASSERT_TRUE(device_);
        quad_ = std::make_unique<gravnor_test::Quad>(*device_);
        log_ = device_->GetNativeDevice().recording();
        device_->BeginScene();
    }
    gfx::GlState Drawn() {
        quad_->Draw(*device_);
        const gfx::RecordedCall* draw = log_->Last(gfx::RecordedOp::kDraw);
        EXPECT_NE(draw, nullptr);
        return draw ? draw->state : gfx::GlState{};
    }

    std::unique_ptr<gravnor_test::DeviceImpl> device_;
    std::unique_ptr<gravnor_test::Quad> quad_;
    gfx::RecordingLog* log_ = nullptr;
};

// Each blend row's word as the engine numbers it, and what OpenGL is given for it; mode 17 uses
// row 0. Each stencil word with its reference, both faces alike.
TEST_F(RecordedWords, BlendAndStencilWordsEncodeAndDecodeAsTheTablesSay) {
    struct BlendRow {
        int mode;  // -1: opaque
        uint32_t word;
        uint32_t src, dst, eq, srcA, dstA, eqA;
    };
    constexpr uint32_t A = GL_SRC_ALPHA, IA = GL_ONE_MINUS_SRC_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO, DC = GL_DST_COLOR,
                       ADD = GL_FUNC_ADD;
    const BlendRow blends[] = {
        {0, 0x100000A3, A, IA, ADD, ONE, ONE, GL_MAX},
        {1, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {2, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {3, 0x00260026, DC, ZERO, ADD, DC, ZERO, ADD},
        {4, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {5, 0x10031003, A, ONE, GL_MAX, A, ONE, GL_MAX},
        {6, 0x0C030C03, A, ONE, GL_MIN, A, ONE, GL_MIN},
        {7, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {8, 0x00010003, A, ONE, ADD, ZERO, ONE, ADD},
        {9, 0x08030803, A, ONE, GL_FUNC_REVERSE_SUBTRACT, A, ONE, GL_FUNC_REVERSE_SUBTRACT},
        {10, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {11, 0x00010001, ZERO, ONE, ADD, ZERO, ONE, ADD},
        {12, 0x00010001, ZERO, ONE, ADD, ZERO, ONE, ADD},
        {13, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {14, 0x00A300A3, A, IA, ADD, A, IA, ADD},
        {17, 0x100000A3, A, IA, ADD, ONE, ONE, GL_MAX},
        {-1, 0x00200020, 0, 0, 0, 0, 0, 0},
    };
    for (const BlendRow& row : blends) {
        SCOPED_TRACE("blend mode " + std::to_string(row.mode));
        const uint32_t word = row.mode < 0 ? programs::kOpaqueBlendWord : programs::BlendWordOf(row.mode);
        EXPECT_EQ(word, row.word);
        device_->SetBlendState(word);
        const gfx::GlState gl = Drawn();
        EXPECT_EQ(gl.blend, row.mode >= 0);
        if (row.mode < 0) continue;
        EXPECT_EQ(gl.blend_src_rgb, row.src);
        EXPECT_EQ(gl.blend_dst_rgb, row.dst);
        EXPECT_EQ(gl.blend_eq_rgb, row.eq);
        EXPECT_EQ(gl.blend_src_alpha, row.srcA);
        EXPECT_EQ(gl.blend_dst_alpha, row.dstA);
        EXPECT_EQ(gl.blend_eq_alpha, row.eqA);
    }

    struct StencilRow {
        const char* use;
        uint32_t word, expected;
        int reference;
        bool test;
        uint32_t func, pass;
    };
    const StencilRow stencils[] = {
        {"off", programs::kEverythingOff.first, 0x00000000, 0, false, 0, 0},
        {"submit first", programs::kStencilSubmitFirst, 0x10010000, 1, true, GL_ALWAYS, GL_REPLACE},
        {"submit nest", programs::kStencilSubmitNest, 0x18098080, 2, true, GL_EQUAL, GL_INCR},
        {"submit unnest", programs::kStencilSubmitUnnest, 0x200A0080, 3, true, GL_EQUAL, GL_DECR},
        {"inside", programs::kStencilInside, 0x00080080, 4, true, GL_EQUAL, GL_KEEP},
    };
    for (const StencilRow& row : stencils) {
        SCOPED_TRACE(row.use);
        EXPECT_EQ(row.word, row.expected);
        device_->SetColorWriteState(programs::kWriteColour);
        device_->SetDepthState({row.word, row.test ? programs::StencilSecondWord(row.reference) : 0});
        const gfx::GlState gl = Drawn();
        EXPECT_FALSE(gl.depth_test);
        EXPECT_EQ(gl.alpha_func, 0u);
        EXPECT_EQ(gl.stencil_test, row.test);
        if (!row.test) continue;
        const gfx::GlStencilFace face{row.func, row.reference, 0xFF, GL_KEEP, GL_KEEP, row.pass};
        EXPECT_EQ(gl.front, face);
        EXPECT_EQ(gl.back, face);
    }
}

// Every program is made on the device layer (layouts the device takes, texts with a main), and
// the background is drawn as its alpha says: none at 0, blended by mode 0 at 128, opaque at 255,
// into the 1280 x 720 viewport.
TEST(RendererOnRecordingDevice, DrawsTheBackgroundByItsAlpha) {
    application::Renderer host([] { return uint64_t{0}; });
    vorlin::platform::DeviceFactoryImpl factory(gravnor_test::SmallSettings(1280, 720),
                                                gravnor_test::RecordingOptions());
    host.SetDevice(std::make_unique<vorlin::VrDevice>(factory));
    ASSERT_NE(host.GetDevice()->Platform(), nullptr);
    auto& platform = static_cast<gravnor_test::DeviceImpl&>(*host.GetDevice()->Platform());
    auto backend = uikit::make_ref<GRendererGravnImpl>(host);
    ASSERT_NE(backend->GetDevice(), nullptr);
    gfx::RecordingLog& log = *platform.GetNativeDevice().recording();
    platform.BeginScene();

    struct Case {
        uint32_t background;
        bool drawn, blended;
    };
    for (const Case& c :
         {Case{0x00FF0000, false, false}, Case{0x80FF0000, true, true}, Case{0xFFFF0000, true, false}}) {
        SCOPED_TRACE(c.background);
        log.Reset();
        backend->begin_display(c.background, Screen(), 0, 1280, 0, 720);
        const gfx::RecordedCall* draw = log.Last(gfx::RecordedOp::kDraw);
        ASSERT_EQ(draw != nullptr, c.drawn);
        if (!draw) continue;
        EXPECT_EQ(draw->mode, uint32_t{GL_TRIANGLE_STRIP});
        EXPECT_EQ(draw->count, 4);
        EXPECT_EQ(draw->state.blend, c.blended);
        if (c.blended) {
            EXPECT_EQ(draw->state.blend_eq_alpha, uint32_t{GL_MAX});
        }
        const int viewport[4] = {0, 0, 1280, 720};
        EXPECT_TRUE(std::equal(viewport, viewport + 4, draw->state.viewport));
        EXPECT_FALSE(draw->state.stencil_test);
        backend->end_display();
    }
    host.Shutdown();
}

// ---- Display, blend stack, masks -------------------------------------------------------------

// The viewport matrix maps the display rectangle onto clip space less half a pixel, after the
// user matrix; the display starts with colour writes, every test off and no textures.
TEST_F(RendererTest, BeginDisplayLoadsTheViewportMatrixWithItsHalfPixel) {
    uikit::Matrix2x3 user;  // applies first
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        user.m[0][0] = scale;
        backend_->set_user_matrix(user);
        Forget();
        backend_->begin_display(0xFF000000, Screen(), 0, 1280, 0, 720);
        ASSERT_EQ(device_->states.size(), 1u);
        const auto& vc = device_->states[0].vc;
        const std::array<float, 8> expected = {scale * 2.0f / 1280, 0, 1, -1.0f - 1.0f / 1280, 0, -2.0f / 720, 1,
                                               1.0f + 1.0f / 720};
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(vc[i], expected[i]) << "vc element " << i;
        EXPECT_EQ(device_->Draws()[0].type, vorlin::kTriangleStrip);
        EXPECT_EQ(device_->Draws()[0].stride, 8u);
        EXPECT_EQ(device_->writeMasks, std::vector<uint32_t>{programs::kWriteColour});
        ASSERT_EQ(device_->depthStates.size(), 1u);
        EXPECT_EQ(device_->depthStates[0], programs::kEverythingOff);
        EXPECT_EQ(device_->states[0].blend, programs::kOpaqueBlendWord);
    }
    const vorlin::DeviceRect& viewport = device_->viewports.back();
    EXPECT_EQ(viewport.width, 1280);
    EXPECT_EQ(viewport.height, 720);
    EXPECT_TRUE(device_->scissors.empty()) << "the scissor is set only when the viewport says so";
    uikit::Viewport scissored = Screen();
    scissored.flags = uikit::Viewport::kScissorValid;
    scissored.sc_left = 10, scissored.sc_top = 20, scissored.sc_width = 30, scissored.sc_height = 40;
    backend_->begin_display(0, scissored, 0, 1280, 0, 720);
    ASSERT_EQ(device_->scissors.size(), 1u);
    EXPECT_EQ(device_->scissors[0].x, 10);
    EXPECT_EQ(device_->scissors[0].height, 40);
}

// A fill drawn after each step shows the current mode: pushing add then normal keeps add, and
// the stack unwinds to none; a pop on an empty stack changes nothing.
TEST_F(RendererTest, BlendStackKeepsTheNearestModeAboveLayer) {
    Open();
    backend_->fill_style_color(0x80FFFFFF);
    const uint32_t add = programs::BlendWordOf(8), none = programs::BlendWordOf(0);
    std::vector<uint32_t> seen;
    for (auto step : {+8, +1, -1, -1, -1}) {
        if (step > 0)
            backend_->push_blend(static_cast<BlendMode>(step));
        else
            backend_->pop_blend();
        DrawTriangle();
        seen.push_back(device_->states.back().blend);
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{add, add, add, none, none}));
}

// Consecutive solid fills of one blend word draw once, each fill's vertices placed by its own
// matrix and carrying its colour (the factor opaque white) through the factor programs with the
// identity colour transform; a fill of another blend word, or a line strip, ends the run, and a
// run of one draws as any solid fill.
TEST_F(RendererTest, ConsecutiveSolidFillsOfOneBlendWordDrawOnce) {
    Open();
    const auto rgbaBytes = [](uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16; };
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, shade = 0x80000000;
    backend_->set_matrix(PlacedAt(100, 0));
    backend_->fill_style_color(red);
    GatherTriangle();
    backend_->set_matrix(PlacedAt(0, 50));
    backend_->fill_style_color(green);
    GatherTriangle();
    EXPECT_TRUE(device_->Draws().empty()) << "a run is drawn only when something ends it";
    backend_->FlushPending();
    ASSERT_EQ(DrawCounts(), std::vector<uint32_t>{6});
    const auto& draws = device_->Draws();
    const DrawState& run = device_->states[0];
    EXPECT_EQ(run.vertexProgram, programs::kVertexFactor);
    EXPECT_EQ(run.pixelProgram, programs::kPixelGouraudFactor);
    EXPECT_EQ(run.blend, programs::kOpaqueBlendWord) << "opaque fills only";
    EXPECT_EQ(std::vector<float>(run.pc.begin() + 8, run.pc.end()), (std::vector<float>{1, 1, 1, 1, 0, 0, 0, 0}));
    ASSERT_EQ(draws[0].stride, sizeof(Coloured));
    const Coloured redCorner = VertexAt<Coloured>(draws[0], 1), greenCorner = VertexAt<Coloured>(draws[0], 4);
    EXPECT_EQ(redCorner.x, 116.0f);
    EXPECT_EQ(redCorner.y, 0.0f);
    EXPECT_EQ(redCorner.colour, rgbaBytes(red));
    EXPECT_EQ(greenCorner.x, 16.0f);
    EXPECT_EQ(greenCorner.y, 50.0f);
    EXPECT_EQ(greenCorner.colour, rgbaBytes(green));
    EXPECT_EQ(greenCorner.factor, 0xFFFFFFFFu);

    // An opaque fill joins blended ones of its mode (the blend gives it its colour exactly); the
    // run is then drawn blended. Another mode's fill draws apart, as one fill does.
    Forget();
    backend_->fill_style_color(red);
    GatherTriangle();
    backend_->fill_style_color(shade);
    GatherTriangle();
    backend_->push_blend(BlendMode::add);
    backend_->fill_style_color(green);
    GatherTriangle();
    backend_->pop_blend();
    backend_->end_display();
    ASSERT_EQ(DrawCounts(), (std::vector<uint32_t>{6, 3}));
    EXPECT_EQ(device_->states[0].blend, programs::BlendWordOf(0));
    const DrawState& lone = device_->states[1];
    EXPECT_EQ(lone.blend, programs::BlendWordOf(static_cast<int>(BlendMode::add)));
    EXPECT_EQ(lone.vertexProgram, programs::kVertexPosition);
    EXPECT_EQ(lone.pixelProgram, programs::kPixelSolid);
    EXPECT_EQ(draws[1].stride, sizeof(XY));
    EXPECT_EQ(VertexAt<XY>(draws[1], 1).x, 16.0f) << "positions as given, placed by the matrix constant";
    EXPECT_EQ(lone.pc[1], 1.0f) << "green";
}

// Solid line strips gather beside solid fills: the fills are drawn first, then the lines as
// separate segments of their own colours, as long as no fill gathered after a line comes within
// two pixels of it; one that does draws what was gathered first. A lone strip draws as a strip.
TEST_F(RendererTest, LineStripsGatherBesideFillsThatDoNotTouchThem) {
    static const Kit1 square[5] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}, {0, 0}};
    const uint32_t white = 0xFFFFFFFF, grey = 0xFF404040;
    const auto outline = [&](float x, float y, uint32_t colour) {
        backend_->set_matrix(PlacedAt(x, y));
        backend_->line_style_color(colour);
        backend_->set_vertices(square, 5, uikit::VertexFormat::xy16);
        backend_->draw_line_strip(0, 4);
        backend_->line_style_off();
    };
    const auto fill = [&](float x, float y) {
        backend_->set_matrix(PlacedAt(x, y));
        backend_->fill_style_color(grey);
        GatherTriangle();
    };
    struct Case {
        const char* name;
        float secondX;  // where the second square (its fill, then its outline) stands
        std::vector<uint32_t> counts;
        std::vector<uint32_t> types;
    };
    const Case cases[] = {
        {"apart", 100, {6, 16}, {vorlin::kTriangleList, vorlin::kLineList}},
        {"a pixel beside the first outline", 17, {3, 5, 3, 5}, {vorlin::kTriangleList, vorlin::kLineStrip, vorlin::kTriangleList, vorlin::kLineStrip}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        fill(0, 0);
        outline(0, 0, white);
        fill(c.secondX, 0);
        outline(c.secondX, 0, grey);
        backend_->end_display();
        EXPECT_EQ(DrawCounts(), c.counts);
        std::vector<uint32_t> types;
        for (const auto& draw : device_->Draws()) types.push_back(draw.type);
        EXPECT_EQ(types, c.types);
    }

    // The gathered segments: pairs of placed ends, each strip's colour, white factor.
    Open();
    fill(0, 0);
    outline(0, 0, white);
    fill(100, 0);
    outline(100, 0, grey);
    backend_->end_display();
    ASSERT_EQ(device_->Draws().size(), 2u);
    const auto& lines = device_->Draws()[1];
    const DrawState& s = device_->states[1];
    EXPECT_EQ(s.vertexProgram, programs::kVertexFactor);
    EXPECT_EQ(s.pixelProgram, programs::kPixelGouraudFactor);
    EXPECT_EQ(s.blend, programs::kOpaqueBlendWord);
    const Coloured secondEnd = VertexAt<Coloured>(lines, 1), thirdStart = VertexAt<Coloured>(lines, 2);
    EXPECT_EQ(secondEnd.x, 16.0f);
    EXPECT_EQ(thirdStart.x, 16.0f) << "each segment starts where the one before ended";
    const Coloured later = VertexAt<Coloured>(lines, 9);
    EXPECT_EQ(later.x, 116.0f);
    EXPECT_EQ(later.colour, 0xFF404040u);
    EXPECT_EQ(later.factor, 0xFFFFFFFFu);
}

// Glyph quads wait while fills and lines that keep two pixels from them gather, and draw after
// them: a gauge's fill, outline and label, then the next gauge's, take three draws in all. A fill
// that comes near a waiting quad draws everything gathered first, in the order it came.
TEST_F(RendererTest, GlyphQuadsWaitBesideFillsAndLinesThatDoNotTouchThem) {
    static const Kit1 square[5] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}, {0, 0}};
    const uikit::Ref<uikit::Texture> font = MakeTexture(uikit::ImageFormat::a8);
    const uikit::BitmapQuad glyph{0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF};
    const auto gauge = [&](float x, float y) {
        backend_->set_matrix(PlacedAt(x, y));
        backend_->fill_style_color(0xFF404040);
        GatherTriangle();
        backend_->line_style_color(0xFFFFFFFF);
        backend_->set_vertices(square, 5, uikit::VertexFormat::xy16);
        backend_->draw_line_strip(0, 4);
        backend_->line_style_off();
        backend_->draw_bitmaps(&glyph, 1, 0, 1, font.get(), PlacedAt(x, y + 20));
    };
    using Types = std::vector<uint32_t>;
    const uint32_t list = vorlin::kTriangleList, strip = vorlin::kLineStrip;
    struct Case {
        const char* name;
        float secondX, secondY;  // where the second gauge stands; its label 20 units below it
        std::vector<uint32_t> counts;
        Types types;
    };
    const Case cases[] = {
        {"apart", 100, 0, {6, 16, 12}, {list, vorlin::kLineList, list}},
        {"its fill over the first label", 0, 20, {3, 5, 6, 3, 5, 6}, {list, strip, list, list, strip, list}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        gauge(0, 0);
        gauge(c.secondX, c.secondY);
        backend_->end_display();
        EXPECT_EQ(DrawCounts(), c.counts);
        Types types;
        for (const auto& draw : device_->Draws()) types.push_back(draw.type);
        EXPECT_EQ(types, c.types);
    }
}

// A solid fill: opaque red under normal is drawn with blending off, under add with the add word;
// half-transparent red under multiply is pulled toward white.
TEST_F(RendererTest, SolidFillsTakeTheirBlendWordAndColour) {
    struct Case {
        BlendMode mode;
        uint32_t argb;
        uint32_t word;
        std::array<float, 4> colour;
    };
    const Case cases[] = {
        {BlendMode::normal, 0xFFFF0000, programs::kOpaqueBlendWord, {1, 0, 0, 1}},
        {BlendMode::add, 0xFFFF0000, 0x00010003, {1, 0, 0, 1}},
        {BlendMode::multiply, 0x80FF0000, 0x00260026, {1, 1 - 128 / 255.0f, 1 - 128 / 255.0f, 128 / 255.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Open();
        backend_->push_blend(c.mode);
        backend_->fill_style_color(c.argb);
        DrawTriangle();
        ASSERT_EQ(device_->states.size(), 1u);
        const DrawState& s = device_->states[0];
        EXPECT_EQ(s.blend, c.word);
        EXPECT_EQ(s.pixelProgram, programs::kPixelSolid);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.pc[i], c.colour[i], 1e-6);
        backend_->pop_blend();
    }
}

// First level, a nested one, leaving it, and masking off: the exact depth-stencil words, the
// write masks and one stencil-only clear.
TEST_F(RendererTest, MaskSequenceSetsTheExactDepthStencilWords) {
    Open();
    const size_t clearsBefore = device_->Clears().size();
    backend_->begin_mask(uikit::kMaskFirst);
    backend_->end_mask();
    backend_->begin_mask(uikit::kMaskNest);
    backend_->end_mask();
    backend_->begin_mask(uikit::kMaskUnnest);
    backend_->end_mask();
    backend_->disable_mask();
    backend_->begin_mask(7);
    const std::vector<DepthState> expected = {
        {0x10010000, 0xFF01},
        {0x00080080, 0xFF01},
        {0x18098080, 0xFF01},
        {0x00080080, 0xFF02},
        {0x200A0080, 0xFF02},
        {0x00080080, 0xFF01},
        {0, 0},
        {0, 0},
    };
    EXPECT_EQ(device_->depthStates, expected);
    EXPECT_EQ(device_->writeMasks, (std::vector<uint32_t>{0, 0xF, 0, 0xF, 0, 0xF, 0xF, 0}));
    const auto clears = device_->Clears();
    ASSERT_EQ(clears.size(), clearsBefore + 1);
    EXPECT_EQ(clears.back().flags, vorlin::kClearStencil);
    EXPECT_EQ(clears.back().stencil, 0);
}

// ---- Life cycle ------------------------------------------------------------------------------

// The n-th program the device refuses ends its group and the attach: the log names it, the
// renderer holds no device, makes no texture and draws nothing.
TEST_F(RendererTest, AFailedProgramLeavesTheRendererReleased) {
    struct Case {
        int failAt;
        const char* named;
        int vertexTried, pixelTried;
    };
    const Case cases[] = {
        {1, "vertex program 1 ", 1, 14}, {5, "vertex program 5 ", 5, 14},  {6, "pixel program 1 ", 5, 1},
        {13, "pixel program 8 ", 5, 8},  {19, "pixel program 14 ", 5, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        Stop();
        testing::internal::CaptureStderr();
        Start(c.failAt);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(c.named), std::string::npos) << logged;
        EXPECT_EQ(device_->creations, c.vertexTried + c.pixelTried);
        EXPECT_EQ(backend_->GetDevice(), nullptr);
        EXPECT_FALSE(backend_->create_texture());
        device_->ClearDraws();
        backend_->begin_display(0xFFFFFFFF, Screen(), 0, 1280, 0, 720);
        backend_->fill_style_color(0xFFFFFFFF);
        DrawTriangle();
        backend_->end_display();
        EXPECT_TRUE(device_->Draws().empty());
    }
}

// A sink that leaves while it hears the end of a frame does not make the next one miss it; a
// release tells the sinks once and forgets them.
TEST_F(RendererTest, SinksHearFramesAndTheReleaseThoughOneLeavesMeanwhile) {
    struct Sink : uikit::RenderEventSink {
        void on_render_event(int event) override {
            heard.push_back(event);
            if (leaveFrom) leaveFrom->remove_event_sink(this);
        }
        std::vector<int> heard;
        uikit::Renderer* leaveFrom = nullptr;
    } leaving, staying;
    leaving.leaveFrom = backend_.get();
    ASSERT_TRUE(backend_->add_event_sink(&leaving));
    ASSERT_TRUE(backend_->add_event_sink(&staying));
    host_->RenderFrame();
    host_->RenderFrame();
    backend_->release_resources();
    host_->RenderFrame();
    EXPECT_EQ(leaving.heard, std::vector<int>{uikit::RenderEventSink::kEndOfFrame});
    EXPECT_EQ(staying.heard, (std::vector<int>{uikit::RenderEventSink::kEndOfFrame, uikit::RenderEventSink::kEndOfFrame,
                                               uikit::RenderEventSink::kResourcesReleased}));
}

// After a release the textures are empty for good and nothing is made or drawn; the capability
// record holds the back-end's constants either way.
TEST_F(RendererTest, ReleaseLeavesNothingToDrawWith) {
    uikit::RenderCaps caps;
    backend_->caps(caps);
    EXPECT_EQ(caps.cap_bits, 0x53304u);
    EXPECT_EQ(caps.vertex_formats, 0x1Bu);
    EXPECT_EQ(caps.blend_modes, 0x36Bu);
    EXPECT_EQ(caps.max_texture, 2048u);
    uikit::Ref<uikit::Texture> texture = MakeTexture(uikit::ImageFormat::a8);
    ASSERT_TRUE(texture->is_valid());

    backend_->release_resources();
    EXPECT_FALSE(texture->is_valid());
    EXPECT_EQ(texture->renderer(), nullptr);
    EXPECT_EQ(backend_->GetDevice(), nullptr);
    EXPECT_FALSE(backend_->create_texture());
    device_->ClearDraws();
    backend_->begin_display(0xFFFFFFFF, Screen(), 0, 1280, 0, 720);
    DrawTriangle();
    const uikit::BitmapQuad quad{0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF};
    backend_->draw_bitmaps(&quad, 1, 0, 1, texture.get(), uikit::Matrix2x3());
    backend_->end_display();
    EXPECT_TRUE(device_->Draws().empty());
}

// ---- Styles and programs ---------------------------------------------------------------------

// Which vertex and pixel program each style, vertex format and blend mode draws with, and the
// textures bound; two-texture Gouraud fills bind both, with both texture generations.
TEST_F(RendererTest, ProgramSelectionFollowsStyleFormatAndMode) {
    uikit::Ref<uikit::Texture> first = MakeTexture(uikit::ImageFormat::rgba32, 32, 16);
    uikit::Ref<uikit::Texture> second = MakeTexture(uikit::ImageFormat::rgba32, 64, 8);
    uikit::FillTexture fill0, fill1;
    fill0.texture = first.get();
    fill0.to_texels.m[0][2] = 4.0f;
    fill1.texture = second.get();
    enum Style { kSolid, kBitmap, kBitmapNoTexture, kGouraudPlain, kGouraudOne, kGouraudTwo };
    struct Case {
        Style style;
        uikit::VertexFormat format;
        BlendMode mode;
        int vertexProgram, pixelProgram;
        bool stage0, stage1;
    };
    using VF = uikit::VertexFormat;
    const Case cases[] = {
        {kSolid, VF::xy16, BlendMode::normal, 1, 1, false, false},
        {kBitmap, VF::xy16, BlendMode::normal, 1, 2, true, false},
        {kBitmap, VF::xy16, BlendMode::multiply, 1, 3, true, false},
        {kBitmapNoTexture, VF::xy16, BlendMode::normal, 1, 1, false, false},
        {kGouraudPlain, VF::xy16_argb, BlendMode::normal, 3, 8, false, false},
        {kGouraudPlain, VF::xy16_argb_factor, BlendMode::normal, 4, 7, false, false},
        {kGouraudPlain, VF::xy16_argb, BlendMode::darken, 3, 12, false, false},
        {kGouraudPlain, VF::xy16_argb_factor, BlendMode::darken, 4, 11, false, false},
        {kGouraudOne, VF::xy16_argb_factor, BlendMode::normal, 4, 9, true, false},
        {kGouraudOne, VF::xy16_argb_factor, BlendMode::multiply, 4, 13, true, false},
        {kGouraudTwo, VF::xy16_argb_factor, BlendMode::normal, 5, 10, true, true},
        {kGouraudTwo, VF::xy16_argb_factor, BlendMode::darken, 5, 14, true, true},
    };
    const Kit4 vertices[3] = {{0, 0, 0xFFFF0000, 0xFF0000FF}, {16, 0, 0xFF00FF00, 0}, {0, 16, 0xFF0000FF, 0}};
    const uint16_t indices[3] = {0, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << ", format " << static_cast<int>(c.format) << ", mode "
                                        << static_cast<int>(c.mode));
        Open();
        backend_->push_blend(c.mode);
        switch (c.style) {
            case kSolid:
                backend_->fill_style_color(0xFF102030);
                break;
            case kBitmap:
                backend_->fill_style_bitmap(fill0);
                break;
            case kBitmapNoTexture:
                backend_->fill_style_bitmap(uikit::FillTexture{});
                break;
            case kGouraudPlain:
                backend_->fill_style_gouraud(1, nullptr, nullptr, nullptr);
                break;
            case kGouraudOne:
                backend_->fill_style_gouraud(1, &fill0, nullptr, nullptr);
                break;
            case kGouraudTwo:
                backend_->fill_style_gouraud(3, &fill0, &fill1, nullptr);
                break;
        }
        backend_->set_vertices(vertices, 3, c.format);
        backend_->set_indices(indices, 3, uikit::IndexFormat::u16);
        backend_->draw_tri_list(0, 0, 3, 0, 1);
        backend_->FlushPending();
        ASSERT_EQ(device_->Draws().size(), 1u);
        const DrawState& s = device_->states[0];
        EXPECT_EQ(s.vertexProgram, c.vertexProgram);
        EXPECT_EQ(s.pixelProgram, c.pixelProgram);
        const auto& stages = device_->Draws()[0].stages;
        EXPECT_EQ(stages[0] != nullptr, c.stage0);
        EXPECT_EQ(stages[1] != nullptr, c.stage1);
        if (c.stage0) {  // the first texture's matrix over its 32 x 16 texels
            EXPECT_FLOAT_EQ(s.vc[16], 1.0f / 32);
            EXPECT_FLOAT_EQ(s.vc[19], 4.0f / 32);
            EXPECT_FLOAT_EQ(s.vc[21], 1.0f / 16);
        }
        if (c.stage1) {  // the second's over 64 x 8
            EXPECT_FLOAT_EQ(s.vc[24], 1.0f / 64);
            EXPECT_FLOAT_EQ(s.vc[29], 1.0f / 8);
        }
        backend_->pop_blend();
        backend_->fill_style_off();
    }
}

// ---- Triangle lists --------------------------------------------------------------------------

// Indices expand on the processor into as many ring buffers as they need, by vertex size, each
// drawn as a triangle list; vertices keep their colours byte for byte.
TEST_F(RendererTest, TriangleListsFillRingBuffersByVertexSize) {
    struct Case {
        uikit::VertexFormat format;
        int tris;
        std::vector<uint32_t> counts;
        uint32_t stride;
    };
    const Case cases[] = {
        {uikit::VertexFormat::xy16, 700, {2046, 54}, 8},
        {uikit::VertexFormat::xy16_argb, 500, {1365, 135}, 12},
        {uikit::VertexFormat::xy16_argb_factor, 400, {1023, 177}, 16},
    };
    std::vector<Kit4> vertices(64);
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = {static_cast<int16_t>(i), static_cast<int16_t>(-static_cast<int>(i)),
                       0xAA000000u | static_cast<uint32_t>(i), 0x55000000u | static_cast<uint32_t>(i)};
    std::vector<Kit1> kit1;
    std::vector<Kit3> kit3;
    for (const Kit4& v : vertices) {
        kit1.push_back({v.x, v.y});
        kit3.push_back({v.x, v.y, v.colour});
    }
    constexpr int kBase = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        std::vector<uint16_t> indices(static_cast<size_t>(3 * c.tris));
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>((i * 7) % 61);
        const void* data = c.format == uikit::VertexFormat::xy16        ? static_cast<const void*>(kit1.data())
                           : c.format == uikit::VertexFormat::xy16_argb ? static_cast<const void*>(kit3.data())
                                                                        : static_cast<const void*>(vertices.data());
        Open();
        backend_->fill_style_color(0xFFFFFFFF);
        backend_->set_vertices(data, 64, c.format);
        backend_->set_indices(indices.data(), static_cast<int>(indices.size()), uikit::IndexFormat::u16);
        backend_->draw_tri_list(kBase, 0, 61, 0, c.tris);
        backend_->FlushPending();
        EXPECT_EQ(DrawCounts(), c.counts);
        const auto& draws = device_->Draws();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_NE(draws[0].buffer, draws[1].buffer);
        const size_t index = c.counts[0] + 1;  // the second vertex of the second buffer
        const Kit4& source = vertices[kBase + indices[index]];
        const auto& draw = draws[1];
        EXPECT_EQ(draw.type, vorlin::kTriangleList);
        EXPECT_EQ(draw.stride, c.stride);
        const XY xy = VertexAt<XY>(draw, 1);
        EXPECT_EQ(xy.x, source.x);
        EXPECT_EQ(xy.y, source.y);
        // Kit colours are 0xAARRGGBB; the programs read a colour's bytes as red, green, blue, alpha.
        const auto rgbaBytes = [](uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFFu) | (argb & 0xFFu) << 16; };
        if (c.stride >= 12) {
            EXPECT_EQ(VertexAt<Coloured>(draw, 1).colour, rgbaBytes(source.colour));
        }
        if (c.stride == 16) {
            EXPECT_EQ(VertexAt<Coloured>(draw, 1).factor, rgbaBytes(source.factor));
        }
    }
}

// A draw whose counts exceed the stored data, or one of whose indices names a vertex past the
// stored ones (from the base), is dropped whole; the bad index is said once.
TEST_F(RendererTest, TriangleListsOutsideTheirDataAreRefused) {
    const Kit1 vertices[6] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}, {32, 0}, {32, 16}};
    struct Case {
        const char* what;
        std::vector<uint32_t> indices;
        int base, min, count, start, tris;
        bool drawn;
    };
    const Case cases[] = {
        {"all in range", {0, 1, 2, 3, 4, 5}, 0, 0, 6, 0, 2, true},
        {"the last vertex from the base", {0, 1, 2}, 3, 0, 3, 0, 1, true},
        {"an index past the vertices", {0, 1, 6}, 0, 0, 3, 0, 1, false},
        {"an index in range but past them from the base", {0, 1, 4}, 2, 0, 3, 0, 1, false},
        {"a far index with counts that fit", {0, 1, 40000}, 0, 0, 3, 0, 1, false},
        {"more vertices than stored", {0, 1, 2}, 2, 1, 4, 0, 1, false},
        {"more indices than stored", {0, 1, 2}, 0, 0, 3, 1, 1, false},
    };
    testing::internal::CaptureStderr();
    for (uikit::IndexFormat format : {uikit::IndexFormat::u16, uikit::IndexFormat::u32}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", index format " << static_cast<int>(format));
            std::vector<uint16_t> narrow(c.indices.begin(), c.indices.end());
            const void* indices = format == uikit::IndexFormat::u16 ? static_cast<const void*>(narrow.data())
                                                                    : static_cast<const void*>(c.indices.data());
            Open();
            backend_->fill_style_color(0xFFFFFFFF);
            backend_->set_vertices(vertices, 6, uikit::VertexFormat::xy16);
            backend_->set_indices(indices, static_cast<int>(c.indices.size()), format);
            backend_->draw_tri_list(c.base, c.min, c.count, c.start, c.tris);
            backend_->FlushPending();
            EXPECT_EQ(device_->Draws().size(), c.drawn ? 1u : 0u);
        }
    }
    const std::string logged = testing::internal::GetCapturedStderr();
    const std::string line = "outside its vertex data";
    const size_t first = logged.find(line);
    EXPECT_NE(first, std::string::npos) << logged;
    EXPECT_EQ(logged.find(line, first + 1), std::string::npos) << "said once: " << logged;
}

// ---- Line strips -----------------------------------------------------------------------------

// Strips of format 1 go in pieces of 2048 vertices, each after the first starting at the last
// vertex of the one before; other formats draw nothing.
TEST_F(RendererTest, LineStripsGoInContinuingPieces) {
    std::vector<Kit3> wide(3000);
    std::vector<Kit1> vertices(3000);
    for (int i = 0; i < 3000; ++i) {
        vertices[static_cast<size_t>(i)] = {static_cast<int16_t>(i), static_cast<int16_t>(i % 7)};
        wide[static_cast<size_t>(i)] = {static_cast<int16_t>(i), 0, 0xFFFFFFFF};
    }
    Open();
    backend_->line_style_color(0xFFFFFFFF);
    backend_->set_vertices(vertices.data(), 3000, uikit::VertexFormat::xy16);
    backend_->draw_line_strip(0, 2999);
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{2048, 953}));
    ASSERT_EQ(device_->Draws().size(), 2u);
    const auto& second = device_->Draws()[1];
    EXPECT_EQ(second.type, vorlin::kLineStrip);
    EXPECT_EQ(second.stride, 8u);
    EXPECT_EQ(VertexAt<XY>(second, 0).x, 2047.0f);
    EXPECT_EQ(VertexAt<XY>(second, 952).x, 2999.0f);
    EXPECT_EQ(device_->states[0].vertexProgram, programs::kVertexPosition);

    Forget();
    backend_->draw_line_strip(2990, 100);  // only as many lines as there are vertices
    backend_->FlushPending();                // a short strip waits for others to join it
    EXPECT_EQ(DrawCounts(), std::vector<uint32_t>{10});

    Forget();
    backend_->set_vertices(wide.data(), 3000, uikit::VertexFormat::xy16_argb);
    backend_->draw_line_strip(0, 10);
    EXPECT_TRUE(device_->Draws().empty());
}

// ---- Bitmaps ---------------------------------------------------------------------------------

// Quads become six vertices of 20 bytes each, placed by the call's matrix, their colours with red
// and blue exchanged, 136 to a buffer; a range past the list draws nothing. Glyph textures draw
// with program 4, others with 5 (6 under multiply).
TEST_F(RendererTest, BitmapsBecomeTexturedTriangles) {
    uikit::Ref<uikit::Texture> glyphs = MakeTexture(uikit::ImageFormat::a8);
    uikit::Ref<uikit::Texture> picture = MakeTexture(uikit::ImageFormat::rgba32);
    std::vector<uikit::BitmapQuad> quads(140, uikit::BitmapQuad{1, 2, 3, 4, 0.25f, 0.5f, 0.75f, 1.0f, 0x80112233});
    uikit::Matrix2x3 move;
    move.m[0][2] = 100.0f;

    Open();
    backend_->draw_bitmaps(quads.data(), 7, 5, 3, glyphs.get(), move);
    backend_->end_display();
    EXPECT_TRUE(device_->Draws().empty()) << "start 5, count 3 of 7";

    Open();
    backend_->draw_bitmaps(quads.data(), 140, 0, 140, glyphs.get(), move);
    backend_->end_display();
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{816, 24}));
    const auto& draw = device_->Draws()[1];
    EXPECT_EQ(draw.stride, 20u);
    EXPECT_EQ(draw.type, vorlin::kTriangleList);
    struct Vertex {
        float x, y, u, v;
        uint32_t colour;
    };
    const std::array<std::array<float, 4>, 6> corners = {{{101, 2, 0.25f, 0.5f},
                                                          {103, 2, 0.75f, 0.5f},
                                                          {103, 4, 0.75f, 1.0f},
                                                          {103, 4, 0.75f, 1.0f},
                                                          {101, 4, 0.25f, 1.0f},
                                                          {101, 2, 0.25f, 0.5f}}};
    for (size_t i = 0; i < corners.size(); ++i) {
        const Vertex v = VertexAt<Vertex>(draw, i);
        EXPECT_EQ((std::array<float, 4>{v.x, v.y, v.u, v.v}), corners[i]) << "corner " << i;
        EXPECT_EQ(v.colour, 0x80332211u);
    }
    const DrawState& s = device_->states[1];
    EXPECT_EQ(s.vertexProgram, programs::kVertexBitmaps);
    EXPECT_EQ(s.pixelProgram, programs::kPixelGlyphs);
    EXPECT_FLOAT_EQ(s.vc[3], -1.0f - 1.0f / 1280) << "the viewport matrix alone: positions are placed";
    EXPECT_NE(draw.stages[0], nullptr);

    for (auto [mode, program] : {std::pair{BlendMode::normal, 5}, std::pair{BlendMode::multiply, 6}}) {
        Open();
        backend_->push_blend(mode);
        backend_->draw_bitmaps(quads.data(), 1, 0, 1, picture.get(), move);
        backend_->end_display();
        ASSERT_EQ(device_->states.size(), 1u);
        EXPECT_EQ(device_->states[0].pixelProgram, program);
    }
}

// Calls of one texture and state gather into one draw; a new texture, colour transform, any other
// draw or a texture update draws what is gathered first, in order.
TEST_F(RendererTest, GlyphQuadsGatherAcrossCallsUntilTheStateChanges) {
    uikit::Ref<uikit::Texture> a = MakeTexture(uikit::ImageFormat::a8);
    uikit::Ref<uikit::Texture> b = MakeTexture(uikit::ImageFormat::a8);
    const uikit::BitmapQuad quad{0, 0, 8, 8, 0, 0, 1, 1, 0xFFFFFFFF};
    const uikit::Matrix2x3 identity;
    auto draw = [&](const uikit::Ref<uikit::Texture>& texture) {
        backend_->draw_bitmaps(&quad, 1, 0, 1, texture.get(), identity);
    };

    Open();
    draw(a);
    draw(a);
    draw(a);
    EXPECT_TRUE(device_->Draws().empty()) << "gathered";
    draw(b);
    EXPECT_EQ(DrawCounts(), std::vector<uint32_t>{18});
    uikit::ColorXform dim;
    dim.mul[3] = 0.5f;
    backend_->set_cxform(dim);
    draw(b);
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{18, 6}));
    backend_->fill_style_color(0xFFFFFFFF);
    DrawTriangle();
    EXPECT_EQ(DrawCounts(), (std::vector<uint32_t>{18, 6, 6, 3}));
    EXPECT_FLOAT_EQ(device_->states[2].pc[11], 0.5f) << "the gathered quads keep their colour transform";

    draw(a);
    const uint8_t glyph = 0xFF;
    const uikit::ImageView source{uikit::ImageFormat::a8, 1, 1, 1, &glyph};
    const uikit::UpdateRect rect{0, 0, 0, 0, 1, 1};
    a->update(0, 1, &rect, &source);
    EXPECT_EQ(device_->Draws().size(), 5u) << "drawn before the texture changed";
    draw(a);
    backend_->end_display();
    EXPECT_EQ(device_->Draws().size(), 6u);
}

}  // namespace
}  // namespace grenderer_test
