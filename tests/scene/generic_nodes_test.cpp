// The generic nodes on a recording device: copy passes, the fade pane and the test pattern.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <algorithm>
#include <cstring>

#include "core/game_pause.h"
#include "fake_lockstep.h"
#include "scene/fade_controller.h"
#include "scene/generic_nodes.h"
#include "scene/generic_nodes_local.h"
#include "scene/scene_manager.h"
#include "scene/scene_text.h"
#include "scene_fixture.h"

namespace {

using application::DrawOrderTable;
using application::FadeController;
using application::FadePaneNode;
using application::RTCopyNode;
using application::TestModeNode;

// These nodes find their methods and targets through process-wide factories, so declarations
// outlive a test. Tests therefore use names and target indices of their own, or declare the same
// method in the same way.
class GenericNodesTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        application::DrawMethodFactory::Instance().AttachDevice(device_);
        lua_ = application::LuaState::Create();
        ASSERT_TRUE(lua_);
    }
    void TearDown() override {
        // The factory outlives the fixture, so it has to let go of the device before the base
        // class takes its parts down.
        application::DrawMethodFactory::Instance().AttachDevice(nullptr);
        SceneFixture::TearDown();
    }

    // Declares a draw method on its own shader files (once per process) and loads them; the pixel
    // shader's text is "ps NAME" unless given.
    void DeclareMethod(const std::string& name, int32_t target = 0, uint32_t blendWord = 0x200020,
                       std::string pixelText = {}, vorlin::DepthState depth = {0, 0}) {
        // The files are put again on each call because the opener belongs to the fixture, while
        // the declaration stays in the factory. For a name already declared the target, blend word
        // and depth state given here are ignored; without the check the factory would answer with
        // its redefinition error.
        auto& factory = application::DrawMethodFactory::Instance();
        opener_->Put("shader/" + name + ".vso", "vs " + name);
        opener_->Put("shader/" + name + ".pso", pixelText.empty() ? "ps " + name : pixelText);
        if (!factory.IsDeclared(name))
            factory.DeclareDrawMethod("shader/" + name + ".vso", name, target, "p2", "shader/" + name + ".pso",
                                      blendWord, depth, 0xf);
        StepFrames();
    }
    void DeclareTarget(const std::string& name, int32_t index, uint32_t w, uint32_t h,
                       uint32_t clearColour = 0xFF000000, uint8_t clearFlags = 0, bool keepContents = false) {
        // Targets are declared without asking whether the name exists, so a test can declare one
        // again with other clear settings.
        application::RenderTargetDecl decl;
        decl.name = name;
        decl.index = index;
        decl.width = w;
        decl.height = h;
        decl.clearColour = clearColour;
        decl.clearFlags = clearFlags;
        decl.keepContents = keepContents;
        application::NamedRTFactory::Instance().DeclareRenderTarget(decl);
    }
    // Makes a copy node from a Lua table expression.
    std::unique_ptr<application::SceneNode> CopyNode(const std::string& table) {
        // The "return" turns the table expression into a chunk that leaves its table on the stack,
        // where Create reads it. The raw pointer from Create is owned by the caller, and the stack
        // is emptied afterwards so that the next table is again the first entry.
        lua_State* L = lua_->MainState();
        EXPECT_EQ(luaL_dostring(L, ("return " + table).c_str()), 0);
        application::LuaStack stack(L);
        std::unique_ptr<application::SceneNode> node(RTCopyNode::Create(stack));
        lua_settop(L, 0);
        return node;
    }

    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(GenericNodesTest, ACopyNodeCoversWholePixelsOfItsDestination) {
    DeclareTarget("copy_full", 20, 1280, 720);
    DeclareTarget("copy_odd", 21, 1279, 720);
    DeclareMethod("copy_to_full", 20);
    DeclareMethod("copy_to_odd", 21);
    struct Case {
        const char* table;
        uint8_t caps;
        std::array<float, 4> constant;
    };
    // The four numbers are the scale in x and y, then the offset. With capability 8 the offset is
    // half a pixel, as clip space is 2 wide: 1 / 1280 and 1 / 720. In the last row half the width
    // is 639.5 pixels, scaled to 319.75 and cut to 319, hence 319 / 639.5; the height gives 180 of
    // 360, exactly 0.5. The size of the source plays no part.
    const Case cases[] = {
        {"{method = 'copy_to_full', src = 'copy_odd'}", 0, {1, 1, 0, 0}},
        {"{method = 'copy_to_full', src = 'copy_odd'}", 8, {1, 1, -1.0f / 1280, 1.0f / 720}},
        {"{method = 'copy_to_odd', src = 'copy_full', scale = 0.5}", 0, {319 / 639.5f, 0.5f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The capability has to be set before the build, because the constant is checked straight
        // after it, with nothing drawn.
        fake_->caps = c.caps;
        auto node = CopyNode(c.table);
        node->BuildResource(*device_);
        const auto* draw = static_cast<RTCopyNode&>(*node).GetDraw();
        ASSERT_TRUE(draw);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(draw->constant[i], c.constant[i]) << i;
    }
}

// A copy that maps texels one to one onto the pixels of its destination samples by point (the
// same pixels for less work); any other copy keeps the filter it was declared with.
TEST_F(GenericNodesTest, AOneToOneCopySamplesByPoint) {
    DeclareTarget("exact_src", 27, 1280, 720);
    DeclareTarget("small_src", 28, 640, 360);
    DeclareTarget("exact_dst", 29, 1280, 720);
    DeclareMethod("copy_exact_to_screen", 0);
    DeclareMethod("copy_exact_to_target", 29);
    // The two words differ in their last two digits alone. A mirrored copy keeps its own upper
    // digits, but ends in 00 as well once it is exact.
    constexpr uint32_t kPointClamp = 0x22200, kLinearClamp = 0x22211;
    struct Case {
        const char* table;
        uint8_t caps;
        uint32_t screenWidth, screenHeight;
        const char* source;
        uint32_t word;
    };
    // Point sampling needs the half-texel capability, scale 1 and a source as large as its
    // destination. A screen size of 0 matches nothing, so the filter stays, but a copy into a
    // target takes the size from that target and does not mind. In the last row the sources are
    // judged one by one: exact_src gets point sampling although small_src in front of it does not
    // match.
    const Case cases[] = {
        {"{method = 'copy_exact_to_screen', src = 'exact_src'}", 8, 1280, 720, "exact_src", kPointClamp},
        {"{method = 'copy_exact_to_target', src = 'exact_src'}", 8, 0, 0, "exact_src", kPointClamp},
        {"{method = 'copy_exact_to_screen', src = 'exact_src', wrap = 'mirror'}", 8, 1280, 720, "exact_src", 0x11100},
        {"{method = 'copy_exact_to_screen', src = 'exact_src'}", 0, 1280, 720, "exact_src", kLinearClamp},
        {"{method = 'copy_exact_to_screen', src = 'exact_src'}", 8, 0, 0, "exact_src", kLinearClamp},
        {"{method = 'copy_exact_to_screen', src = 'exact_src'}", 8, 640, 360, "exact_src", kLinearClamp},
        {"{method = 'copy_exact_to_screen', src = 'exact_src', scale = 0.5}", 8, 1280, 720, "exact_src", kLinearClamp},
        {"{method = 'copy_exact_to_screen', src = 'small_src'}", 8, 1280, 720, "small_src", kLinearClamp},
        {"{method = 'copy_exact_to_screen', src = 'small_src', 'exact_src'}", 8, 1280, 720, "exact_src", kPointClamp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.table << " caps " << int{c.caps} << " screen " << c.screenWidth);
        fake_->caps = c.caps;
        fake_->screenWidth = c.screenWidth;
        fake_->screenHeight = c.screenHeight;
        auto node = CopyNode(c.table);
        node->BuildResource(*device_);
        // Looked up by name after the build, to read which sampler words were asked of it; the
        // last one belongs to the node just built.
        auto source = application::NamedRTFactory::Instance().GetRenderTarget(c.source);
        ASSERT_TRUE(source);
        auto& asked = dynamic_cast<gravnor_test::FakeTarget&>(source->Target()).samplerWords;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), c.word);
    }
}

TEST_F(GenericNodesTest, ACopyNodeBindsItsSourcesAndParameterBlocksInOrder) {
    application::SceneManager manager(renderer_);
    // The chunk below needs the SceneConfig functions, so the library has to be registered before
    // it runs.
    manager.RegisterLuaLibrary(lua_);
    const std::string blocks =
        "SceneConfig.copy_m = SceneConfig.NewShaderMatrix() SceneConfig.copy_f = SceneConfig.NewShaderFloat4()";
    ASSERT_EQ(lua_->RunChunk(blocks.data(), blocks.size(), "blocks"), 0);
    DeclareTarget("src_a", 23, 8, 8);
    DeclareTarget("src_b", 24, 8, 8);
    DeclareMethod("copy_params", 23);
    // The src field fills slot 0 and the list entries follow from slot 1, as a plain name or as a
    // table with its own options. The nil leaves slot 3 empty, and the name behind it does not
    // move up into the gap.
    auto node = CopyNode(
        "{method = 'copy_params', src = 'src_a', vsparam = {'copy_m', 'copy_f'}, psparam = {'copy_f', 'copy_m', 7},"
        " 'src_b', {src = 'src_a', mrt = 1, filter = 'point'}, nil, 'src_b'}");
    node->BuildResource(*device_);
    const auto* draw = static_cast<RTCopyNode&>(*node).GetDraw();
    ASSERT_TRUE(draw);
    for (int slot = 0; slot < 4; ++slot) EXPECT_EQ(static_cast<bool>(draw->textures[slot]), slot < 3) << slot;
    DrawOrderTable table;
    node->UpdateSceneContents(table);
    // Drops what was written before the update, so that the list holds the draw's own writes.
    fake_->constantWrites.clear();
    table.Update(*device_);
    // Vertex register 0 holds the copy's own scale and offset, so its blocks start at 1; a matrix
    // takes four registers, which puts copy_f at 5. The pixel side has no such constant and starts
    // at 0. The 7 in psparam names no block and adds no write.
    EXPECT_EQ(fake_->constantWrites,
              (std::vector<std::string>{"vs vector 0", "vs matrix 1", "vs vector 5", "ps vector 0", "ps matrix 1"}));
}

TEST_F(GenericNodesTest, ACopyNodeDrawsOnlyWhileItsConditionHolds) {
    DeclareTarget("cond_target", 22, 64, 64);
    DeclareMethod("cond_copy", 22);
    struct Case {
        const char* condition;
        application::StageCondition counter;
        bool drawnWithout, drawnWith;
    };
    // An unknown name becomes a condition that does not hold even with its counter at 1, so a
    // misspelt condition hides the copy instead of showing it at all times.
    const Case cases[] = {{"always", application::kAlways, true, true},
                          {"boss_stage", application::kBossStage, false, true},
                          {"unknown", application::kNever, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        auto node =
            CopyNode(std::string("{method = 'cond_copy', src = 'cond_target', condition = '") + c.condition + "'}");
        node->BuildResource(*device_);
        for (bool with : {false, true}) {
            // The node is built once and reads the counter at each UpdateSceneContents, so a
            // change takes effect without another build.
            application::StageConditionCounter(c.counter) = with ? 1 : 0;
            DrawOrderTable table;
            node->UpdateSceneContents(table);
            // The table is not drawn here: having a layer at all shows that the node inserted its
            // copy.
            EXPECT_EQ(table.LayerCount() != 0, with ? c.drawnWith : c.drawnWithout) << with;
        }
        // The counter is shared beyond this test, so it is put back to 0 for whatever runs next.
        application::StageConditionCounter(c.counter) = 0;
    }
}

// An item of a source target's layer that draws nothing itself and says what it drew.
class AreaItem final : public application::SceneDraw {
public:
    AreaItem(application::DrawMethodPtr method, vorlin::ClipBox area) : SceneDraw(std::move(method)), area_(area) {}
    void Draw(vorlin::VrDevice&) override {}
    // An empty box says that the target still holds nothing but its clear; any other box makes its
    // contents count as drawn.
    vorlin::ClipBox LastDrawnArea() const override { return area_; }

private:
    vorlin::ClipBox area_;
};

// A copy that blends its source over the picture with a blend that keeps the picture under a
// transparent black texel is not drawn while its source holds nothing but such a clear.
TEST_F(GenericNodesTest, ABlendedCopyIsLeftOutWhileItsSourceHoldsOnlyATransparentClear) {
    // Under a texel of 0, 0, 0, 0 this blend gives source * 0 + picture * 1, which is the picture
    // unchanged.
    constexpr uint32_t kOverBlend = 3 | 5 << 5;  // source alpha, inverse source alpha
    DeclareTarget("overlay", 25, 64, 64, 0, vorlin::kClearColour);
    DeclareTarget("dark_overlay", 26, 64, 64, 0xFF000000, vorlin::kClearColour);
    DeclareMethod("over_copy", 0, kOverBlend);
    DeclareMethod("plain_copy", 0);
    DeclareMethod("into_overlay", 25);
    DeclareMethod("into_dark_overlay", 26);
    // The box runs from -1 to -0.5 on both axes, a quarter of each side. Even that small a part
    // must bring the copy back.
    vorlin::ClipBox corner;
    corner.AddPoint(-1, -1);
    corner.AddPoint(-0.5f, -0.5f);
    struct Case {
        const char* copy;
        const char* item;
        vorlin::ClipBox drawn;
        bool copied;
    };
    // The first row is the one that may be skipped. A copy without the blend would overwrite the
    // picture with the clear, an opaque black clear would darken it, and with two sources both
    // would have to be transparent, which dark_overlay is not.
    const Case cases[] = {
        {"{method = 'over_copy', src = 'overlay'}", "into_overlay", {}, false},
        {"{method = 'over_copy', src = 'overlay'}", "into_overlay", corner, true},
        {"{method = 'over_copy', src = 'overlay'}", "into_overlay", vorlin::ClipBox::Whole(), true},
        {"{method = 'plain_copy', src = 'overlay'}", "into_overlay", {}, true},
        {"{method = 'over_copy', src = 'dark_overlay'}", "into_dark_overlay", {}, true},
        {"{method = 'over_copy', src = 'overlay', 'dark_overlay'}", "into_overlay", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.copy) + " " + (c.copied ? "copied" : "left out"));
        auto node = CopyNode(c.copy);
        node->BuildResource(*device_);
        fake_->ClearDraws();
        DrawOrderTable table;
        node->UpdateSceneContents(table);
        auto method = application::DrawMethodFactory::Instance().GetDrawMethod(c.item);
        ASSERT_TRUE(method);
        // The item is inserted after the copy but belongs to layer 25, which is drawn before the
        // screen, so its area is known when the copy's turn comes.
        table.Insert(vorlin::VrMakeRef<AreaItem>(method, c.drawn), 0);
        table.Update(*device_);
        // AreaItem issues no draw call, so the count is that of the copy alone.
        EXPECT_EQ(fake_->Draws().size(), c.copied ? 1u : 0u);
    }
}

// An item that notes its label when drawn and says it samples the target it was given.
class ReadingItem final : public application::SceneDraw {
public:
    ReadingItem(application::DrawMethodPtr method, std::string label, application::NamedRenderTargetPtr reads = {})
        : SceneDraw(std::move(method)), label_(std::move(label)), reads_{std::move(reads)} {}
    void Draw(vorlin::VrDevice& device) override {
        static_cast<gravnor_test::FakePlatformDevice*>(device.Platform())->Note("draw " + label_);
    }
    std::span<const application::NamedRenderTargetPtr> SampledTargets() const override {
        // The span points into the item itself and is valid while the item lives. With no target
        // given it is empty, so that a null pointer is not reported as a reader.
        return {reads_.data(), reads_[0] ? size_t{1} : size_t{0}};
    }

private:
    std::string label_;
    std::array<application::NamedRenderTargetPtr, 1> reads_;
};

// A target whose one reader in a frame is an exact opaque copy onto the whole screen target is
// drawn onto the screen in the copy's place, after its own colour clear: the same pixels without
// the copy. Any other reader, a copy that is not exact, contents kept or read outside the frame's
// items, or a layer that needs its own target or one drawn after it keeps the target's own pass.
TEST_F(GenericNodesTest, ATargetOnlyCopiedExactlyToTheScreenIsDrawnThereInstead) {
    const std::string texelCopy(gravnor_test::FakeShader::kTexelCopy);
    constexpr uint32_t kOverBlend = 3 | 5 << 5;
    // The first method has the pixel shader text that marks a plain texel copy. The tinted one
    // gets the default text, so its output cannot be taken for the texel itself, and the depth
    // method gives the painted item a depth state.
    DeclareMethod("standin_copy", 0, 0x200020, texelCopy);
    DeclareMethod("standin_blended_copy", 0, kOverBlend, texelCopy);
    DeclareMethod("standin_tinted_copy", 0);
    DeclareMethod("standin_depth_paint", 40, 0x200020, "", {1, 0});
    constexpr uint8_t kHalfTexel = application::NamedRTFactory::kHalfTexelCapability;
    // The first two add a second reader of the target, on the screen or in layer 41. The next two
    // concern target 41, which comes after 40: moved to the screen, layer 40 would run once 41 had
    // been drawn and could see other contents. The last needs the depth of its own target.
    enum Extra { kNone, kScreenReader, kLaterLayerReader, kPaintReadsLater, kLaterReadUnseen, kPaintTestsDepth };
    struct Case {
        const char* copy;
        bool standsIn;
        Extra extra = kNone;
        bool paints = true;  // the copied target's layer draws an item
        uint8_t caps = kHalfTexel;
        uint32_t screenWidth = 1280;
        uint8_t clearFlags = vorlin::kClearColour;
        bool keepContents = false;
        bool readUnseen = false;  // its texture was handed to a reader outside the table
        uint32_t screenFormat = 0;
    };
    const char* exact = "{method = 'standin_copy', src = 'standin_src'}";
    // The mirrored row still stands in, because an exact copy reads no texel outside the edges.
    // From the fourth row on, each row breaks one condition of the exact copy, so a failing case
    // points at the condition concerned.
    const Case cases[] = {
        {exact, true},
        {exact, true, kNone, false},
        {"{method = 'standin_copy', src = 'standin_src', wrap = 'mirror'}", true},
        {"{method = 'standin_blended_copy', src = 'standin_src'}", false},
        {"{method = 'standin_tinted_copy', src = 'standin_src'}", false},
        {"{method = 'standin_copy', src = 'standin_src', scale = 0.5}", false},
        {"{method = 'standin_copy', src = 'standin_src', mrt = 1}", false},
        {"{method = 'standin_copy', src = 'standin_src', 'standin_later'}", false},
        {exact, false, kNone, true, 0},
        {exact, false, kNone, true, kHalfTexel, 640},
        {exact, false, kNone, true, kHalfTexel, 0},
        {exact, false, kNone, true, kHalfTexel, 1280, 0},
        {exact, false, kNone, true, kHalfTexel, 1280, vorlin::kClearColour, true},
        {exact, false, kNone, true, kHalfTexel, 1280, vorlin::kClearColour, false, true},
        {exact, false, kNone, true, kHalfTexel, 1280, vorlin::kClearColour, false, false, 1},
        {exact, false, kScreenReader},
        {exact, false, kLaterLayerReader},
        {exact, false, kPaintReadsLater},
        {exact, false, kLaterReadUnseen},
        {exact, false, kPaintTestsDepth},
    };
    application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(::testing::Message() << "case " << i << " " << c.copy);
        // Declared anew for each case, ahead of the build, since the clear flags and the
        // keepContents setting change from row to row.
        DeclareTarget("standin_src", 40, 1280, 720, 0xFF102030, c.clearFlags, c.keepContents);
        DeclareTarget("standin_later", 41, 16, 16, 0, vorlin::kClearColour);
        fake_->caps = c.caps;
        fake_->screenWidth = c.screenWidth;
        fake_->screenHeight = 720;
        fake_->screenFormat = c.screenFormat;
        auto node = CopyNode(c.copy);
        node->BuildResource(*device_);
        // Both targets must be held through the update, as a layer whose target is not alive is
        // not drawn.
        application::NamedRenderTargetPtr source = targets.GetRenderTarget(40), later = targets.GetRenderTarget(41);
        ASSERT_TRUE(source && later);
        // Asking for the texture directly stands for a reader that no item in the table reports.
        if (c.readUnseen) source->GetTexture(0, 0x22200);
        if (c.extra == kLaterReadUnseen) later->GetTexture(0, 0x22200);
        auto item = [](int32_t target, const char* label, application::NamedRenderTargetPtr reads = {}) {
            return vorlin::VrMakeRef<ReadingItem>(application::DrawMethod::MakeRTSelectOnly(target), label,
                                                  std::move(reads));
        };
        const application::NamedRenderTargetPtr noTarget;
        DrawOrderTable table;
        // The items at -5 and 5 enclose the copy, so the log shows whether the layer's contents
        // land exactly in its place.
        table.Insert(item(0, "under"), -5);
        node->UpdateSceneContents(table);
        table.Insert(item(0, "over"), 5);
        if (c.extra == kScreenReader) table.Insert(item(0, "reader", source), 6);
        table.Insert(item(41, "later", c.extra == kLaterLayerReader ? source : noTarget), 0);
        if (c.extra == kPaintTestsDepth) {
            auto method = application::DrawMethodFactory::Instance().GetDrawMethod("standin_depth_paint");
            table.Insert(vorlin::VrMakeRef<ReadingItem>(method, "paint"), 0);
        } else if (c.paints) {
            table.Insert(item(40, "paint", c.extra == kPaintReadsLater ? later : noTarget), 0);
        }
        fake_->ClearLog();
        table.Update(*device_);
        const std::vector<std::string> log = fake_->Log();
        const auto screen = std::find(log.begin(), log.end(), "screen target");
        ASSERT_NE(screen, log.end());
        // The lines before "screen target" belong to the other targets' passes, those from it on
        // to the screen.
        const std::vector<std::string> onScreen(screen, log.end());
        if (c.standsIn) {
            std::vector<std::string> expected = {"screen target", "draw under", "clear", "draw paint", "draw over"};
            // Index 3 is "draw paint". A layer without items still has to bring its clear to the
            // screen, since the copy would have shown that colour.
            if (!c.paints) expected.erase(expected.begin() + 3);
            EXPECT_EQ(onScreen, expected);
            EXPECT_EQ(std::count(log.begin(), log.end(), "target 1280x720"), 0);
            // The screen comes last, so the last clear is the one made in the copy's place. It
            // must use the target's colour and touch nothing but colour, or it would disturb the
            // screen's other contents.
            const vorlin::ClearRecord clear = fake_->Clears().back();
            EXPECT_EQ(clear.colour, 0xFF102030u);
            EXPECT_EQ(clear.flags, vorlin::kClearColour);
        } else {
            EXPECT_EQ(std::count(log.begin(), screen, "target 1280x720"), 1);
            EXPECT_EQ(std::count(onScreen.begin(), onScreen.end(), "draw 4"), 1) << "the copy";
            EXPECT_EQ(std::count(onScreen.begin(), onScreen.end(), "draw paint"), 0);
        }
    }
}

TEST_F(GenericNodesTest, AFadeReachesItsTargetOnItsLastFrameAndHoldsWhileFrozenOrWaitingForThePeer) {
    FadePaneNode::Controller controller(renderer_);
    FadeController& fade = FadeController::Instance();
    // A fade over 0 frames takes effect in the call itself, without a controller step.
    fade.Start({0, 1, 0}, {0.25f, 0.5f, 1}, 0);
    EXPECT_TRUE(fade.IsFinished(false));
    fade.Start({0, 0, 0}, fade.Colour(), 30);
    auto step = [&] { controller.OnRendererEvent(application::kFrameBegin); };
    step();
    // The value runs linearly with the frames left: from 1 to 0 over 30 frames, one step leaves 29
    // / 30.
    EXPECT_FLOAT_EQ(fade.CurrentValue()[1], 29.0f / 30);

    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    // The pause switches at the end of a drawn frame, so both setting and cancelling it need this
    // event before they count.
    pause.OnRendererEvent(application::kAfterDraw);
    ASSERT_TRUE(pause.IsFrozen());
    for (int i = 0; i < 5; ++i) step();
    EXPECT_EQ(fade.FramesLeft(), 29);
    pause.Cancel();
    pause.OnRendererEvent(application::kAfterDraw);
    // An online match's frames that wait for the other player's input: the fade ends on the same
    // played frame on both machines.
    {
        // The block ends the lockstep's life before the remaining steps, which would otherwise be
        // held as well.
        gravnor_test::FakeLockstep lockstep;
        lockstep.Run(true);
        for (int i = 0; i < 5; ++i) step();
    }
    EXPECT_EQ(fade.FramesLeft(), 29);

    // Frames 2 to 29 are 28 steps, which take the 29 frames left down to 1.
    for (int frame = 2; frame <= 29; ++frame) step();
    EXPECT_FLOAT_EQ(fade.CurrentValue()[1], 1.0f / 30);
    EXPECT_FALSE(fade.IsFinished(true));
    step();
    // Compared exactly on purpose: a small remainder would leave a pane that still covers
    // something and would go on being drawn.
    EXPECT_EQ(fade.CurrentValue()[1], 0.0f);
    EXPECT_TRUE(fade.IsFinished(true));
    EXPECT_FALSE(fade.IsRunning());

    // A fade-in of a clear pane is not finished until its frames have passed.
    fade.Start({0, 0, 0}, fade.Colour(), 3);
    // The pane is at 0 from start to end here, so its value cannot tell the state; the two frames
    // still left do.
    step();
    EXPECT_FALSE(fade.IsFinished(true));
}

TEST_F(GenericNodesTest, TheFadePaneKeepsItsValueAndTheHalfTexelOffsetApart) {
    DeclareMethod("fade_pane");
    FadePaneNode node;
    node.BuildResource(*device_);
    FadeController::Instance().Start({0.5f, 0.75f, 0.25f}, {0.1f, 0.2f, 0.3f}, 0);
    // Set after the build, unlike for the copy nodes: the pane works out its offset when it is
    // updated or drawn, so a node built earlier still gets it.
    fake_->caps = application::NamedRTFactory::kHalfTexelCapability;
    DrawOrderTable table;
    node.UpdateSceneContents(table);
    table.Update(*device_);
    ASSERT_EQ(fake_->vertexConstants.size(), 1u);
    // After the leading 0 come three vectors of four: the value, the colour, and the offset of -1
    // / 1280 and 1 / 720. With a vector of its own the offset cannot alter the value.
    EXPECT_EQ(fake_->vertexConstants[0],
              (std::vector<float>{0, 0.5f, 0.75f, 0.25f, 0, 0.1f, 0.2f, 0.3f, 0, -0.00078125f, 0.0013888889f, 0, 0}));
    ASSERT_EQ(fake_->Draws().size(), 1u);
    EXPECT_EQ(fake_->Draws()[0].type, vorlin::kTriangleStrip);
}

// A pane at cover level 0 would blend nothing into the picture: it is not drawn.
TEST_F(GenericNodesTest, OnlyAPaneThatCoversAnythingIsDrawn) {
    DeclareMethod("fade_pane");
    FadePaneNode node;
    node.BuildResource(*device_);
    // The 0.001 pins the limit at zero itself: even a barely visible pane is drawn.
    for (float cover : {0.0f, 0.001f, 1.0f}) {
        FadeController::Instance().Start({0, cover, 0}, {0, 0, 0}, 0);
        fake_->ClearDraws();
        DrawOrderTable table;
        node.UpdateSceneContents(table);
        table.Update(*device_);
        EXPECT_EQ(fake_->Draws().size(), cover > 0 ? 1u : 0u) << "cover " << cover;
    }
}

// A text drawer with a font that keeps what it was asked to queue.
class LabelDrawer final : public application::SceneText {
public:
    bool HasFont() const override { return true; }
    // Coordinates and size are cut to whole numbers, so the expected labels read like
    // "RED@100,180/30".
    void DrawLabel(std::string_view text, float x, float y, float size) override {
        labels.push_back(std::string(text) + "@" + std::to_string(int(x)) + "," + std::to_string(int(y)) + "/" +
                         std::to_string(int(size)));
    }
    std::vector<std::string> labels;
};

TEST_F(GenericNodesTest, TheRampsAreLabelledUnlessTheGameIsFrozen) {
    DeclareMethod("disp_test_mode");
    LabelDrawer drawer;
    // The installed pointer refers to a local object, so it has to be taken out again before the
    // test ends.
    application::SceneText::Install(&drawer);
    TestModeNode node(0);
    node.BuildResource(*device_);
    DrawOrderTable table;
    node.UpdateSceneContents(table);
    table.Update(*device_);
    EXPECT_EQ(drawer.labels,
              (std::vector<std::string>{"RED@100,180/30", "GREEN@100,270/30", "BLUE@100,360/30", "WHITE@100,450/30"}));
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    pause.OnRendererEvent(application::kAfterDraw);
    drawer.labels.clear();
    fake_->ClearDraws();
    // The same table is drawn again without asking the node anew, which shows that the freeze is
    // checked while drawing and not when the item is queued.
    table.Update(*device_);
    EXPECT_TRUE(drawer.labels.empty());
    EXPECT_EQ(fake_->Draws().size(), 4u * 257) << "the bars are still drawn";
    // The pause is process-wide; without the cancel and the event after it, later tests would
    // start frozen.
    pause.Cancel();
    pause.OnRendererEvent(application::kAfterDraw);
    application::SceneText::Install(nullptr);
}

TEST_F(GenericNodesTest, TheTestPatternDrawsItsRampsOrItsGrid) {
    DeclareMethod("disp_test_mode");
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        TestModeNode node(kind);
        node.BuildResource(*device_);
        fake_->ClearDraws();
        DrawOrderTable table;
        node.UpdateSceneContents(table);
        table.Update(*device_);
        EXPECT_EQ(fake_->Clears().back().flags, 3);
        auto count = [&](uint32_t type) {
            const auto& draws = fake_->Draws();
            return std::count_if(draws.begin(), draws.end(), [&](const auto& draw) { return draw.type == type; });
        };
        if (kind == 0) {
            // Each of the four ramps is made of 257 strips.
            EXPECT_EQ(count(vorlin::kTriangleStrip), 4 * 257);
            EXPECT_EQ(count(vorlin::kLineList), 0);
        } else {
            EXPECT_EQ(count(vorlin::kLineList), 32 + 18);
            EXPECT_EQ(count(vorlin::kTriangleStrip), 1);
            // The last vertical line is at x = 1240 px; no line on the right or top edge.
            TestModeNode::Vertex v;
            // The vertical lines are drawn first, so draw 31 is the last of them, at 31 * 40 =
            // 1240. The recorded bytes are copied into a Vertex instead of being read in place as
            // one.
            std::memcpy(&v, fake_->Draws()[31].bytes.data(), sizeof(v));
            EXPECT_FLOAT_EQ(v.x, 1240.0f / 640 - 1);
        }
    }
    for (uint32_t j : {0u, 1u, 128u, 255u}) {
        // The step scales the channels set in the colour and leaves alpha full: at 128 the red
        // ramp gives 0xff800000 and the white one 0xff808080.
        EXPECT_EQ(TestModeNode::RampColour(0xffff0000u, j), 0xff000000u + j * 0x10000u);
        EXPECT_EQ(TestModeNode::RampColour(0xffffffffu, j), 0xff000000u + j * 0x10101u);
    }
}

}  // namespace
