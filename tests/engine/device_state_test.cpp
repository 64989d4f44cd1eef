// Render-state words, viewport and scissor clipping, clears and draws as the device hands them to
// OpenGL, on the stand-in's recording back end.
#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include "device_fixtures.h"
#include "gfx/recording.h"

namespace gravnor_test {
namespace {

using vorlin::ClearRecord;
using vorlin::DepthState;
using vorlin::DeviceRect;
using vorlin::Viewport;

// Each test starts on a fresh windowed device with a scene begun and the log emptied. The tests
// set state words through the device, then either read what reached the native device or draw and
// inspect the OpenGL state recorded with that draw.
class RecordedStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The other settings keep their defaults: the viewport and null-target tests count on a
        // screen target of 1280 x 720.
        WindowSettings settings;
        settings.startWindowed = true;
        device = MakeDevice(settings, RecordingOptions());
        ASSERT_TRUE(device);
        quad = std::make_unique<Quad>(*device);
        ASSERT_FALSE(quad->vertexShader->IsNull());
        log = device->GetNativeDevice().recording();
        device->BeginScene();
        // Emptied last, so that calls made while setting up cannot be taken for a test's own.
        log->Reset();
    }

    // The state of one more draw of the quad.
    gfx::GlState DrawnState() {
        // The state is captured with the draw call, so words must be set before this. Without a
        // recorded draw the expectation fails and a default state is returned, which lets the test
        // go on without following a null pointer.
        quad->Draw(*device);
        const gfx::RecordedCall* draw = log->Last(gfx::RecordedOp::kDraw);
        EXPECT_NE(draw, nullptr);
        return draw ? draw->state : gfx::GlState{};
    }

    // Declared before the quad, so it is destroyed after it: the quad's resources go while their
    // device still exists. The log pointer is borrowed from the native device.
    std::unique_ptr<DeviceImpl> device;
    std::unique_ptr<Quad> quad;
    gfx::RecordingLog* log = nullptr;
};

TEST_F(RecordedStateTest, BlendWordsBecomeBlendState) {
    struct Case {
        uint32_t word;
        bool blend;
        uint32_t srcRgb = 0, dstRgb = 0, eqRgb = 0, srcAlpha = 0, dstAlpha = 0, eqAlpha = 0;
    };
    // The low half of a word holds the colour factors and operation, the high half the alpha ones.
    // In 0x10000800 the low 0x0800 gives one, one, reverse subtract and the high 0x1000 gives one,
    // one, maximum.
    const Case cases[] = {
        {0x00A300A3, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
         GL_FUNC_ADD},
        {0x200020, false},    // one, zero, add: the default
        {0x4200420, false},   // one, zero, subtract
        {0x10201020, false},  // one, zero, maximum: switches blending off all the same
        {0x10000800, true, GL_ONE, GL_ONE, GL_FUNC_REVERSE_SUBTRACT, GL_ONE, GL_ONE, GL_MAX},
        {0x00490D07 /* dest alpha, inv dest colour, min; inv dest alpha, src colour, add */, true, GL_DST_ALPHA,
         GL_ONE_MINUS_DST_COLOR, GL_MIN, GL_ONE_MINUS_DST_ALPHA, GL_SRC_COLOR, GL_FUNC_ADD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        device->SetBlendState(c.word);
        gfx::GlState s = DrawnState();
        EXPECT_EQ(s.blend, c.blend);
        // With blending off the factors have no effect, and these cases leave their expected
        // values at zero.
        if (!c.blend) continue;
        EXPECT_EQ(s.blend_src_rgb, c.srcRgb);
        EXPECT_EQ(s.blend_dst_rgb, c.dstRgb);
        EXPECT_EQ(s.blend_eq_rgb, c.eqRgb);
        EXPECT_EQ(s.blend_src_alpha, c.srcAlpha);
        EXPECT_EQ(s.blend_dst_alpha, c.dstAlpha);
        EXPECT_EQ(s.blend_eq_alpha, c.eqAlpha);
    }
}

// The depth test depends on two inputs: the compare function in the first depth word and the
// depth-write bit, 16, in the colour-write word. OpenGL writes depth only while the depth test is
// enabled, so 31 (15 + 16) needs the test on even when the comparison is always.
TEST_F(RecordedStateTest, DepthAlphaTestAndStencilFromTheDepthWords) {
    struct Case {
        const char* name;
        uint32_t colourWrite;
        DepthState depth;
        bool depthTest;
        uint32_t depthFunc;
        bool depthWrite;
        // Zero stands for no alpha test.
        uint32_t alphaFunc;
        bool stencil;
    };
    const Case cases[] = {
        {"colour only, compare always: no depth test", 15, {0, 0}, false, 0, false, 0, false},
        {"colour only, compare less: the test stays", 15, {4, 0}, true, GL_LESS, false, 0, false},
        {"depth writes switch the test on", 31, {0, 0}, true, GL_ALWAYS, true, 0, false},
        {"alpha test greater", 31, {6 << 3, 0x80 << 16}, true, GL_ALWAYS, true, GL_GREATER, false},
        {"a stencil fail operation alone enables nothing", 31, {1 << 9, 0}, true, GL_ALWAYS, true, 0, false},
        {"a back-face pass operation enables stencil", 31, {2u << 27, 0}, true, GL_ALWAYS, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both words are set for every case, since the device keeps its state from one case to the
        // next.
        device->SetColorWriteState(c.colourWrite);
        device->SetDepthState(c.depth);
        gfx::GlState s = DrawnState();
        EXPECT_EQ(s.depth_test, c.depthTest);
        if (c.depthTest) {
            EXPECT_EQ(s.depth_func, c.depthFunc);
        }
        EXPECT_EQ(s.depth_write, c.depthWrite);
        EXPECT_EQ(s.alpha_func, c.alphaFunc);
        if (c.alphaFunc) {
            // The reference is a byte in the second word from bit 16 up: 0x80 is 128, which OpenGL
            // gets as 128 / 255, about 0.502.
            EXPECT_NEAR(s.alpha_ref, 128.0f / 255.0f, 1e-6f);
        }
        EXPECT_EQ(s.stencil_test, c.stencil);
        EXPECT_EQ(s.color_mask[3], (c.colourWrite & 8) != 0);
    }
}

TEST_F(RecordedStateTest, StencilFacesTakeTheirFieldsAndTheSecondWordAlone) {
    // Front: equal, fail zero, depth-fail keep, pass replace; back: not equal, invert on pass.
    const uint32_t first = 2u << 6 | 1u << 9 | 0u << 12 | 2u << 15 | 3u << 18 | 5u << 27;
    // The second word holds the reference in its low byte and the mask in the next, here 0xF005
    // for 5 and 0xF0. Both faces share them.
    device->SetDepthState({first, 0x05 | 0xF0 << 8});
    gfx::GlState s = DrawnState();
    ASSERT_TRUE(s.stencil_test);
    EXPECT_EQ(s.front, (gfx::GlStencilFace{GL_EQUAL, 5, 0xF0, GL_ZERO, GL_KEEP, GL_REPLACE}));
    EXPECT_EQ(s.back, (gfx::GlStencilFace{GL_NOTEQUAL, 5, 0xF0, GL_KEEP, GL_KEEP, GL_INVERT}));

    // The first word is unchanged, so the new reference arrives only if a difference in the second
    // word alone is enough to apply the state.
    device->SetDepthState({first, 0x07 | 0xF0 << 8});  // only the reference differs
    EXPECT_EQ(DrawnState().front.ref, 7);
}

// A word equal to the cached one costs no device call: a state changed behind the cache's back
// stays as it is.
TEST_F(RecordedStateTest, WordsEqualToTheCacheAreNotApplied) {
    device->SetBlendState(0x00A300A3);
    // This goes to the native device directly, so the cached word still says that blending is on
    // and the next call is skipped.
    device->GetNativeDevice().SetRenderState(gfx::RenderState::kAlphaBlendEnable, 0);
    device->SetBlendState(0x00A300A3);
    EXPECT_FALSE(DrawnState().blend);
    // A different word replaces the cached one, so setting the first word again is a change and
    // reaches the device.
    device->SetBlendState(0x200020);
    device->SetBlendState(0x00A300A3);
    EXPECT_TRUE(DrawnState().blend);
}

TEST_F(RecordedStateTest, ViewportAndScissorAreClippedToTheTargetInPlace) {
    struct Case {
        DeviceRect rect;
        DeviceRect clipped;
    };
    // Rectangles are width, height, x, y. In the second case, 100 wide from -40 ends at 60,
    // leaving 60 from 0. In the third, 1250 + 100 passes 1280, leaving 30, and 700 + 100 passes
    // 720, leaving 20.
    const Case cases[] = {
        {{2000, 1000, 0, 0}, {1280, 720, 0, 0}},
        {{100, 50, -40, -10}, {60, 40, 0, 0}},
        {{100, 100, 1250, 700}, {30, 20, 1250, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.x);
        Viewport viewport{0.25f, 0.75f, c.rect};
        // The clipped rectangle is written back into the argument, so the caller's viewport and
        // the native one must agree afterwards. The depth range passes through unchanged.
        device->SetViewport(viewport);
        EXPECT_EQ(viewport.rect.width, c.clipped.width);
        EXPECT_EQ(viewport.rect.height, c.clipped.height);
        EXPECT_EQ(viewport.rect.x, c.clipped.x);
        EXPECT_EQ(viewport.rect.y, c.clipped.y);
        gfx::Viewport set = device->GetNativeDevice().GetViewport();
        EXPECT_EQ(set, (gfx::Viewport{c.clipped.x, c.clipped.y, c.clipped.width, c.clipped.height, 0.25f, 0.75f}));

        // A fresh copy of the unclipped rectangle, because this call also changes its argument.
        DeviceRect scissor = c.rect;
        device->SetScissor(&scissor);
        EXPECT_EQ(scissor.width, c.clipped.width);
        // The native scissor takes edges instead of a size: 30 wide at 1250 becomes a right edge
        // of 1280.
        EXPECT_EQ(device->GetNativeDevice().GetScissorRect(),
                  (gfx::Rect{c.clipped.x, c.clipped.y, c.clipped.x + c.clipped.width, c.clipped.y + c.clipped.height}));
    }
    // A null rectangle switches the scissor test off.
    device->SetScissor(nullptr);
    EXPECT_EQ(device->GetNativeDevice().GetRenderState(gfx::RenderState::kScissorTestEnable), 0u);
}

TEST_F(RecordedStateTest, ClearsDropWhatTheDepthSurfaceLacks) {
    struct Case {
        const char* name;
        uint32_t depthFormat;  // of the bound render target
        uint32_t bits;
    };
    const Case cases[] = {
        {"D16: colour and depth", 1, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT},
        {"no depth surface: colour only", 0, GL_COLOR_BUFFER_BIT},
        {"D24S8: all three", 2, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = device->CreateRenderTarget(64, 32, 1, 1, c.depthFormat);
        ASSERT_FALSE(target->IsNull());
        device->BindRenderTarget(*target);
        // Without this, a clear that recorded nothing would be hidden by the one from the previous
        // case.
        log->Reset();
        // All three clears are requested each time, so the bits that arrive depend only on the
        // bound target's depth format.
        device->Clear(
            ClearRecord{0xFF0000FF, 0.5f, 3, vorlin::kClearColour | vorlin::kClearDepth | vorlin::kClearStencil});
        const gfx::RecordedCall* clear = log->Last(gfx::RecordedOp::kClear);
        ASSERT_NE(clear, nullptr);
        EXPECT_EQ(clear->mode, c.bits);
        EXPECT_EQ(clear->color, 0xFFFF0000u);  // red, from 0xAABBGGRR to 0xAARRGGBB
    }
}

TEST_F(RecordedStateTest, TheNullRenderTargetBindsTheScreenTarget) {
    auto target = device->CreateRenderTarget(64, 32, 4, 1, 0);
    ASSERT_EQ(target->GetSurfaceCount(), 4u);
    device->BindRenderTarget(*target);
    gfx::Device& native = device->GetNativeDevice();
    EXPECT_EQ(native.GetRenderTarget(3)->width(), 64);
    EXPECT_EQ(native.GetDepthStencilSurface(), nullptr);

    auto refused = device->CreateRenderTarget(64, 32, 1, 4 /* L8 cannot be drawn into */, 0);
    EXPECT_TRUE(refused->IsNull());
    auto null = vorlin::platform::NullResourceFactoryImpl::Instance().GetNullRenderTarget();
    // A refused creation and the factory's null target must behave alike when bound.
    for (auto* screen : {refused.Get(), null.Get()}) {
        // Bound again on each pass, so the second null target also has a four-surface target to
        // replace.
        device->BindRenderTarget(*target);
        device->BindRenderTarget(*screen);
        EXPECT_EQ(native.GetRenderTarget(0)->width(), 1280);
        // The screen target has one surface, so the slots above it must be emptied or draws would
        // still write to the old target.
        EXPECT_EQ(native.GetRenderTarget(1), nullptr);
        ASSERT_NE(native.GetDepthStencilSurface(), nullptr);
        EXPECT_EQ(native.GetDepthStencilSurface()->format(), gfx::Format::kD24S8);
    }
}

TEST_F(RecordedStateTest, DrawsConvertVertexCountsToPrimitives) {
    struct Case {
        uint32_t type, vertices;
        uint32_t mode;
        int drawn;  // vertices OpenGL draws; 0 for no draw
    };
    // Vertices that do not complete a primitive are dropped: 5 in a line list make 2 lines, so 4
    // are drawn, while 2 in a triangle strip make no triangle and no draw. Type 7 draws as a fan,
    // and type 8 draws nothing.
    const Case cases[] = {
        {vorlin::kTriangleList, 6, GL_TRIANGLES, 6},
        {vorlin::kTriangleStrip, 4, GL_TRIANGLE_STRIP, 4},
        {vorlin::kLineList, 5, GL_LINES, 4},
        {vorlin::kLineStrip, 3, GL_LINE_STRIP, 3},
        {vorlin::kPointList, 2, GL_POINTS, 2},
        {vorlin::kTriangleFan, 4, GL_TRIANGLE_FAN, 4},
        {7, 5, GL_TRIANGLE_FAN, 5},
        {vorlin::kTriangleStrip, 2, 0, 0},
        {8, 4, 0, 0},
    };
    device->BindVertexShader(*quad->vertexShader);
    device->BindPixelShader(*quad->pixelShader);
    // Room for 16 vertices of 16 bytes, enough for the longest case, which reads vertices 1 to 6.
    auto big = device->CreateVertexBuffer(16 * 16);
    device->BindVertexBuffer(*big, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log->Reset();
        // Starting at vertex 1 shows that the first vertex is passed on as given.
        device->DrawPrimitive(c.type, 1, c.vertices);
        const gfx::RecordedCall* draw = log->Last(gfx::RecordedOp::kDraw);
        if (c.drawn == 0) {
            EXPECT_EQ(draw, nullptr);
            continue;
        }
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->mode, c.mode);
        EXPECT_EQ(draw->first, 1);
        EXPECT_EQ(draw->count, c.drawn);
    }
}

}  // namespace
}  // namespace gravnor_test
