// The "SceneConfig" library: bad configurations, defaults, scenes from their declarations, node
// types.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include "recording_node.h"
#include "scene/generic_nodes.h"
#include "scene/generic_nodes_local.h"
#include "scene/scene_manager.h"
#include "scene_fixture.h"

namespace {

using application::SceneManager;
using Lines = std::vector<std::string>;

// Runs Lua chunks against the SceneConfig library and checks in C++ what they declared, created or
// raised. Run hands a chunk to the Lua state and turns a failure into text, and Frame or the
// fixture's StepFrames then lets the manager act on what was started. Recording nodes report their
// building, updating and deletion to one list. Their constructor is a plain function that gets
// only the Lua stack, so it reaches that list through this pointer, which SetUp aims at the
// current test's list before a chunk can make a node.
Lines* nodeLog = nullptr;

// A recording node named by the table's "name", waiting for the file its "wait" names.
application::SceneNode* MakeRecordingNode(application::LuaStack& stack) {
    lua_State* L = stack.State();
    std::string name = "node", waitFor;
    // Without a table on top of the stack the defaults stand: the node is called "node" and waits
    // for no file.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "name");
        if (lua_isstring(L, -1)) name = lua_tostring(L, -1);
        // The first lua_getfield left its value on top, so the table is now at -2. Popping two
        // values at the end leaves the stack as it was found.
        lua_getfield(L, -2, "wait");
        if (lua_isstring(L, -1)) waitFor = lua_tostring(L, -1);
        lua_pop(L, 2);
    }
    // The node keeps a reference to the list and writes to it even from its destructor, so the
    // list must outlive the node.
    return new scene_test::RecordingNode(name, *nodeLog, waitFor);
}

// A constructor that must never be chosen: it counts the nodes it makes.
int refusedNodes = 0;
// Besides counting, it builds an ordinary node, so a wrong choice shows in the count and not as a
// failing script.
application::SceneNode* MakeRefusedNode(application::LuaStack& stack) {
    ++refusedNodes;
    return MakeRecordingNode(stack);
}

class SceneConfigTest : public scene_test::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        nodeLog = &log_;
        manager_.CreateDrawOrderTable();
        manager_.AttachDevice(device_);
        // Registered before the library is attached to the Lua state;
        // NodeTypesRegisterOnceAndConflictsAreRefused covers the other order.
        SceneManager::RegisterNodeConstructor("RecordingNode", &MakeRecordingNode);
        application::RegisterGenericSceneNodes();
        lua_ = application::LuaState::Create();
        ASSERT_TRUE(lua_);
        manager_.RegisterLuaLibrary(lua_);
    }
    void TearDown() override {
        // The renderer stops while the manager, the Lua state and the node list still exist, as
        // members are destroyed only after TearDown.
        renderer_.Shutdown();
        SceneFixture::TearDown();
    }

    // Runs the chunk; answers its error message, empty when it ran.
    std::string Run(const std::string& chunk) {
        lua_State* L = lua_->MainState();
        // The chunk is called only if it compiled. Either failure leaves one message on the stack,
        // popped below, and success leaves nothing because no results are asked for.
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // An error object without text, such as a table, becomes "?", so that it cannot be
            // taken for the empty answer of success. The text is copied before the pop, after
            // which Lua may free it.
            std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return message;
        }
        return {};
    }
    void Frame() {
        for (uint32_t event : {application::kAfterGameUpdate, application::kAfterDraw}) manager_.OnRendererEvent(event);
    }

    // Declared before the manager and the Lua state, and so destroyed after them: nodes that die
    // with either can still write their "delete" line.
    Lines log_;
    SceneManager manager_{renderer_};
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(SceneConfigTest, BadConfigurationsRaiseTheirLuaErrors) {
    struct Case {
        const char* chunk;
        const char* error;  // a part of the message; null: runs without error
    };
    // The chunks share one Lua state and run in this order, so what one assigns is still there for
    // the next.
    const Case cases[] = {
        {"local x = SceneConfig.Nope", "SceneConfig Error: read nil value. key['Nope']\n"},
        {"local x = SceneConfig[3]", "SceneConfig Error: not string field."},
        {"assert(SceneConfig._NAME == nil)", nullptr},
        {"SceneConfig[1] = 2", "ScneeConfig Internal Error: bad config type."},
        {"SceneConfig.RTFeature{d = 'd32'}", "SceneManager: unknown depth format"},
        {"SceneConfig.RTFeature{d = 'd16', f = 'X8R8G8B8'}", "SceneManager: unknown pixel format"},
        {"SceneConfig.RTFeature{keep_contents = 1}", "keep_contents filed must be bool ( or nil )."},
        {"SceneConfig.RTFeature{cc = SceneConfig.NewShaderFloat4()}", "Color expected, got userdata"},
        {"SceneConfig.DeclRenderTarget{a = 1}", "RTFeature expected, got number"},
        {"SceneConfig.DeclDrawMethod{m = {}}", "SceneConfig.DeclDrawMethod: need vdecl"},
        {"SceneConfig.DeclDrawMethod{m = {vdecl = 'p2'}}", "SceneConfig.DeclDrawMethod: need vsh"},
        {"SceneConfig.DeclDrawMethod{m = {vdecl = 'p2', vsh = 'a'}}", "SceneConfig.DeclDrawMethod: need psh"},
        {"SceneConfig.DeclDrawMethod{m = {vdecl = 'p5', vsh = 'a', psh = 'a'}}",
         "SceneConfig.DeclDrawMethod: vdecl format error (p5)\n"},
        {"SceneConfig.DeclDrawMethod{m = {vdecl = 'p2', vsh = 'a', psh = 'a', rt = 'nowhere'}}",
         "unknown render target 'nowhere'"},
        {"SceneConfig.DeclDrawMethod{[true] = {}}", "string expected, got boolean"},
        {"SceneConfig.SetShaderColor(SceneConfig.NewShaderFloat4(), SceneConfig.NewShaderFloat4())",
         "Color expected, got userdata"},
        {"SceneConfig.SetShaderColor(SceneConfig.Color(), SceneConfig.NewShaderMatrix())",
         "ShaderFloat4 expected, got userdata"},
        {"SceneConfig.SetShaderColor(SceneConfig.Color())", "ShaderFloat4 expected, got no value"},
        {"SceneConfig.RecordingNode({}, {})", "SceneConfig : node constructor bad argument..."},
        {"SceneConfig.RecordingNode(1)", "SceneConfig : node constructor bad argument..."},
        {"local d = SceneConfig.DeclScene{}; d.extra = 1", "ScenDecl modify Error"},
        {"SceneConfig.RTCopyNode{src = 'a'}()", "RTCopyNode: parameter error"},
        {"SceneConfig.RTCopyNode{method = 'a', src = ''}()", "RTCopyNode: parameter error"},
        {"SceneConfig.RTCopyNode{method = 'a', src = 'b', wrap = 'sometimes'}()", "invalid option 'sometimes'"},
        {"SceneConfig.TestModeNode()", "TestModeNode: parameter error"},
        {"local node = SceneConfig.FadePaneNode()", nullptr},
        {"SceneConfig.DeclScene{}:Create()", "used before it has a name"},
        {"SceneConfig.not_a_node = SceneConfig.DeclScene{function() return SceneConfig.Color() end};"
         "SceneConfig.not_a_node:Create()",
         "entry 1 of scene 'not_a_node' is not a scene node"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        std::string error = Run(c.chunk);
        // The expected text may stand anywhere in the message, since Lua can put the chunk's name
        // and line in front. It is compared letter by letter and has to match the library's own
        // spelling.
        if (!c.error)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // The last chunk named the scene before Create raised its error; a creation that fails must
    // leave no scene behind.
    EXPECT_FALSE(manager_.HasScene("not_a_node"));
}

TEST_F(SceneConfigTest, FeaturesAndMethodsCarryTheirDefaultsAndClears) {
    opener_->Put("shader/cfg.vso", "vs");
    opener_->Put("shader/cfg.pso", "ps");
    ASSERT_EQ(Run(R"(
        SceneConfig.DeclRenderTarget{
            cfg_plain = SceneConfig.RTFeature{},
            cfg_red = SceneConfig.RTFeature{w = 64, h = 32, cc = SceneConfig.Color(1, 0, 0, 1), cd = 2, cs = 300},
        }
        SceneConfig.DeclDrawMethod{
            cfg_default = {vdecl = 'p2', vsh = 'cfg', psh = 'cfg'},
            cfg_packed = {vdecl = 'p2', vsh = 'cfg', psh = 'cfg', rt = 'cfg_red', blend_cs = 0x25, blendop_a = 3,
                          color_write = false, depth_write = true, depth_test = 12},
        })"),
              "");
    application::NamedRTFactory& targets = application::NamedRTFactory::Instance();
    auto plain = targets.GetRenderTarget("cfg_plain");
    auto red = targets.GetRenderTarget("cfg_red");
    ASSERT_TRUE(plain && red);
    // An empty RTFeature takes 1280x720 and, with no cc, cd or cs, asks for no clear at all.
    EXPECT_EQ(plain->Target().GetWidth(), 1280u);
    EXPECT_EQ(plain->Target().GetHeight(), 720u);
    EXPECT_EQ(plain->Clear().flags, 0);
    EXPECT_EQ(plain->Clear().colour, 0xff000000u);
    EXPECT_EQ(red->Target().GetWidth(), 64u);
    // Red is the low byte and alpha the high one, so Color(1, 0, 0, 1) becomes 0xff0000ff.
    EXPECT_EQ(red->Clear().colour, 0xff0000ffu);
    // Giving cc, cd and cs sets three flag bits, 1 + 2 + 4 = 7. The values themselves are limited:
    // cd = 2 becomes depth 1 and cs = 300 becomes stencil 255.
    EXPECT_EQ(red->Clear().flags, 7);
    EXPECT_EQ(red->Clear().depth, 1.0f);
    EXPECT_EQ(red->Clear().stencil, 255);

    // Frames pass between the declaration and the lookups so that the shader files put in above
    // can load first.
    StepFrames();
    application::DrawMethodFactory& methods = application::DrawMethodFactory::Instance();
    auto defaults = methods.GetDrawMethod("cfg_default");
    auto packed = methods.GetDrawMethod("cfg_packed");
    ASSERT_TRUE(defaults && packed);
    EXPECT_EQ(defaults->BlendWord(), 0x200020u);
    EXPECT_EQ(defaults->GetDepthState(), (vorlin::DepthState{0, 0}));
    EXPECT_EQ(defaults->ColourWriteWord(), 0xfu);
    EXPECT_EQ(defaults->TargetIndex(), 0);
    // Bits 5 and 21 are the ones already set in the default word 0x200020. To these come blendop_a
    // = 3 from bit 26 and the 0x05 of blend_cs = 0x25 in the lowest bits, together 0x0c200025.
    EXPECT_EQ(packed->BlendWord(), 0x05u | 1u << 5 | 1u << 21 | 3u << 26);
    // With color_write = false the four low bits of the default 0xf are gone, and what remains is
    // bit 4, which the default does not have.
    EXPECT_EQ(packed->ColourWriteWord(), 0x10u);
    // A depth_test of 12 comes out as its low three bits: 12 & 7 = 4.
    EXPECT_EQ(packed->GetDepthState().first, 4u);
    // The name given as rt has been resolved to the index of that target; a method without rt has
    // index 0, as checked above.
    EXPECT_EQ(packed->TargetIndex(), red->Index());
}

// Script numbers beyond the int range saturate and NaN counts as 0 wherever one becomes an integer.
TEST_F(SceneConfigTest, OutOfRangeNumbersSaturateWhereTheyBecomeIntegers) {
    opener_->Put("shader/cfg.vso", "vs");
    opener_->Put("shader/cfg.pso", "ps");
    ASSERT_EQ(Run(R"(
        local nan = 0/0
        SceneConfig.DeclRenderTarget{
            cfg_huge = SceneConfig.RTFeature{w = 1e30, h = 3e9, cc = SceneConfig.Color(nan, 2, -1, 1e30), cs = 1e30},
        }
        SceneConfig.DeclDrawMethod{cfg_copy = {vdecl = 'p2', vsh = 'cfg', psh = 'cfg', depth_test = nan}}
        SceneConfig.cfg_nodes = SceneConfig.DeclScene{
            SceneConfig.RTCopyNode{method = 'cfg_copy', src = 'cfg_huge', priority = 1e30, mrt = -1e30},
            SceneConfig.RTCopyNode{method = 'cfg_copy', src = 'cfg_huge', priority = nan},
            SceneConfig.TestModeNode{test_kind = -1e30},
            SceneConfig.TestModeNode{test_kind = nan},
        }
        SceneConfig.cfg_nodes:Start()
    )"),
              "");
    auto huge = application::NamedRTFactory::Instance().GetRenderTarget("cfg_huge");
    ASSERT_TRUE(huge);
    // Both 1e30 and 3e9 lie above 2147483647, the largest int, and must come out as exactly that.
    // A plain C++ cast of such a value is undefined, so its result could differ between platforms.
    EXPECT_EQ(huge->Target().GetWidth(), 0x7fffffffu);
    EXPECT_EQ(huge->Target().GetHeight(), 0x7fffffffu);
    EXPECT_EQ(huge->Clear().colour, 0xff00ff00u);  // r NaN -> 0, g 2 -> 255, b -1 -> 0, a 1e30 -> 255
    EXPECT_EQ(huge->Clear().stencil, 255);
    manager_.SetBooted();
    Frame();
    // The extreme priority, mrt and test_kind values are not read back; what counts is that the
    // chunk ran and the scene is still there after a frame.
    EXPECT_TRUE(manager_.HasScene("cfg_nodes"));
}

TEST_F(SceneConfigTest, ScenesAreCreatedStartedAndDisposedFromTheirDeclarations) {
    ASSERT_EQ(Run(R"(
        SceneConfig.test_scene = SceneConfig.DeclScene{
            SceneConfig.RecordingNode,
            SceneConfig.RecordingNode{name = 'deferred'},
        }
        SceneConfig.test_after = SceneConfig.DeclScene{after_render = true, resident = true, SceneConfig.RecordingNode}
        assert(SceneConfig.test_scene.name == 'test_scene')
        assert(not SceneConfig.test_scene:IsExist())
        SceneConfig.test_scene:Start()
        SceneConfig.test_after.Start()
        assert(SceneConfig.test_scene:IsExist() and SceneConfig.test_scene:IsReady() == false)
        assert(not SceneConfig.test_scene:IsRunning())
        local loose = SceneConfig.RecordingNode()  -- made but never linked
    )"),
              "");
    // Start alone runs nothing, as the chunk's own asserts show; the scenes get going in the frame
    // after the boot is marked complete.
    manager_.SetBooted();
    Frame();
    // Each node is built and then updated before the next one's turn, in the order of the
    // declaration. The last pair comes from test_after, and the loose node adds nothing because it
    // belongs to no scene.
    EXPECT_EQ(log_,
              (Lines{"build node", "update node", "build deferred", "update deferred", "build node", "update node"}));
    EXPECT_EQ(Run("assert(SceneConfig.test_scene:IsRunning() and SceneConfig.test_scene:IsReady())"), "");
    log_.clear();
    EXPECT_EQ(Run("SceneConfig.DisposeAllButResident('other')"), "");
    // No frame was run since the call, so the nodes are deleted within it, again in declared
    // order. The resident scene keeps its node.
    EXPECT_EQ(log_, (Lines{"delete node", "delete deferred"}));
    EXPECT_TRUE(manager_.HasScene("test_after"));
    // Being resident protects a scene from the sweeping call only; disposing of it by name still
    // removes it.
    EXPECT_EQ(Run("SceneConfig.test_after:Dispose(); assert(not SceneConfig.test_after:IsExist())"), "");
}

// A scene whose file failed answers false and why from the frame the failure is seen on, so a
// script waiting for it can stop at once.
TEST_F(SceneConfigTest, IsReadyGivesWhyOnceAFileOfTheSceneFailed) {
    manager_.SetBooted();
    ASSERT_EQ(Run(R"(
        SceneConfig.broken_scene = SceneConfig.DeclScene{SceneConfig.RecordingNode{name = 'n', wait = 'absent.bin'}}
        SceneConfig.broken_scene:Start()
        local ready, why = SceneConfig.broken_scene:IsReady()
        assert(ready == false and why == nil, tostring(why)))"),
              "");
    // Before this frame the second result is nil, which tells a script that the file is still
    // loading and has not failed.
    StepFrames(1);
    EXPECT_EQ(Run(R"(
        local ready, why = SceneConfig.broken_scene:IsReady()
        assert(ready == false and why == 'absent.bin: no such file', tostring(why)))"),
              "");
    // The list is empty, so the node was neither built nor updated, and it was not deleted either:
    // the failed scene keeps it.
    EXPECT_TRUE(log_.empty());
}

TEST_F(SceneConfigTest, NodeTypesRegisterOnceAndConflictsAreRefused) {
    // Registered while the library exists: straight into it; a second constructor of the same
    // name, or one named like an entry of the library, is refused and the first stays.
    SceneManager::RegisterNodeConstructor("LateNode", &MakeRecordingNode);
    SceneManager::RegisterNodeConstructor("LateNode", &MakeRefusedNode);
    SceneManager::RegisterNodeConstructor("Color", &MakeRefusedNode);
    // The type is 'function' whichever constructor was kept, so LateNode is also called: only a
    // call would move the counter checked below.
    EXPECT_EQ(Run("assert(type(SceneConfig.LateNode) == 'function'); local node = SceneConfig.LateNode()"), "");
    EXPECT_EQ(Run("local colour = SceneConfig.Color(1, 0, 0, 1)"), "");
    EXPECT_EQ(refusedNodes, 0) << "a refused constructor made a node";
}

// A configuration script that does not compile ends the boot, and its message does not stay on
// the Lua stack that every later call shares.
TEST_F(SceneConfigTest, AConfigurationScriptThatDoesNotCompileEndsTheBootAndLeavesTheStackAsItWas) {
    opener_->Put("script/scene_config.lua", "SceneConfig.broken = (");
    opener_->Put("script/bg_params.lua", "");
    // The test runs neither script itself; the boot picks both up as frames pass. The empty second
    // script compiles, which leaves the first as the one to fail.
    StepFrames(2);
    EXPECT_EQ(manager_.GetBootFailure().file, "script/scene_config.lua");
    // Lua shows a chunk loaded from a string as [string "name"] followed by the line, so this also
    // fixes the chunk name the manager passes.
    EXPECT_NE(manager_.GetBootFailure().error.find("[string \"SceneConfig\"]:1:"), std::string::npos)
        << manager_.GetBootFailure().error;
    EXPECT_FALSE(manager_.IsBooted());
    EXPECT_EQ(lua_gettop(lua_->MainState()), 0);
}

TEST_F(SceneConfigTest, ShaderBlocksAreFoundByNameAndKind) {
    ASSERT_EQ(Run(R"(
        SceneConfig.cfg_matrix = SceneConfig.NewShaderMatrix()
        SceneConfig.cfg_float = SceneConfig.NewShaderFloat4(1, 2)
        SceneConfig.cfg_colour = SceneConfig.SetShaderColor(SceneConfig.Color(0.5, 1), SceneConfig.NewShaderFloat4())
    )"),
              "");
    auto floatBlock = manager_.FindShaderFloat4("cfg_float");
    ASSERT_TRUE(floatBlock);
    // The two numbers left out default to 0 and 1. The cast is unchecked and relies on
    // FindShaderFloat4 returning blocks of this kind only.
    EXPECT_EQ(static_cast<application::SceneShaderFloat4&>(*floatBlock).value, (std::array<float, 4>{1, 2, 0, 1}));
    auto colour = manager_.FindShaderFloat4("cfg_colour");
    // The colour replaces all four values: Color(0.5, 1) leaves blue and alpha at 0, and that 0
    // overwrites the 1 the new block had as its last value.
    EXPECT_EQ(static_cast<application::SceneShaderFloat4&>(*colour).value, (std::array<float, 4>{0.5f, 1, 0, 0}));
    // A name that exists but belongs to the other kind gives null, while FindShaderParam below
    // finds the block without being told its kind.
    EXPECT_FALSE(manager_.FindShaderMatrix("cfg_float"));
    EXPECT_EQ(manager_.FindShaderParam("cfg_float"), floatBlock);
    EXPECT_TRUE(manager_.FindShaderMatrix("cfg_matrix"));
    EXPECT_FALSE(manager_.FindShaderParam("cfg_missing")) << "an absent name is a logged Lua error, not an exit";

    // Blocks answer the register after them.
    auto matrix = manager_.FindShaderMatrix("cfg_matrix");
    // A matrix fills four registers, so starting at 1 the next free one is 5; a float4 fills one
    // and answers 2.
    EXPECT_EQ(matrix->SetVertexShaderConstants(*fake_, 1), 5u);
    EXPECT_EQ(floatBlock->SetVertexShaderConstants(*fake_, 1), 2u);
}

TEST_F(SceneConfigTest, BackgroundParametersGiveTheCaptureMatrixAndShadows) {
    // The settings are reached by calling BGParams.CurrentSetting, so a table holding just that
    // function is enough to stand for the background parameters.
    ASSERT_EQ(Run(R"(
        local setting = {
            screen_capture = {stage = {width = 1280, height = 720, x = 0, y = 0, rotate = 0},
                              turned = {width = 2, height = 2, x = 5, y = 6, rotate = 90}},
            shadow_thin_rate = '0.25',
            shadow_drop = {{1, 2, SceneConfig.Color(2, -1, 0.5, 1)}, {'x', nil, SceneConfig.Color()}},
        }
        SceneConfig.BGParams = {CurrentSetting = function() return setting end}
    )"),
              "");
    application::ShaderMatrixValue matrix;
    ASSERT_TRUE(manager_.GetScreenCaptureMatrix(matrix, "stage"));
    // The scale is half the size, 1280 / 2 = 640 and 720 / 2 = 360. The third diagonal element is
    // 0, so depth is flattened, and x and y go into elements 12 and 13.
    EXPECT_EQ(matrix, (application::ShaderMatrixValue{640, 0, 0, 0, 0, 360, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(manager_.GetScreenCaptureMatrix(matrix, "turned"));
    // Half of 2 is a scale of 1, so a turn of 90 degrees moves it off the diagonal as sin 90 = 1
    // and -1. The tolerance allows for float rounding in the trigonometry.
    EXPECT_NEAR(matrix[1], 1.0f, 1e-6f);
    EXPECT_NEAR(matrix[4], -1.0f, 1e-6f);
    EXPECT_EQ(matrix[12], 5.0f);
    EXPECT_EQ(matrix[13], 6.0f);
    EXPECT_FALSE(manager_.GetScreenCaptureMatrix(matrix, "stage.missing"));
    // The matrix still held the "turned" values, so this shows that a failed lookup overwrites it
    // with the identity and does not leave it alone.
    EXPECT_EQ(matrix, application::kIdentityMatrix);

    application::ShadowSettings shadows;
    manager_.ReadShadowSettings(shadows);
    // The script gives this rate as the string '0.25', which is converted to a number.
    EXPECT_EQ(shadows.thinRate, 0.25f);
    ASSERT_EQ(shadows.drops.size(), 2u);
    EXPECT_EQ(shadows.drops[0].offset, (std::array<float, 4>{1, 2, 0, 0}));
    // Colour components are limited to 0 to 1: the 2 becomes 1 and the -1 becomes 0, while 0.5
    // passes unchanged.
    EXPECT_EQ(shadows.drops[0].colour, (std::array<float, 4>{1, 0, 0.5f, 1}));
    // An offset that is missing or not a number counts as 0, and the drop is kept, which is why
    // two are expected.
    EXPECT_EQ(shadows.drops[1].offset, (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
