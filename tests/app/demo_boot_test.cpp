// The demo game booted in-process by the game scripter on OpenGL offscreen: the scenes boot,
// "main" is resumed exactly once per frame with the automatic collector off, the screen stays
// black while the title loads, the title picture fades in once every resource the scripts wait
// for is in, and the keyboard's select button brings up the test pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/file_contents.h"
#include "battle/view/battle_bg_color_manager.h"
#include "battle/view/battle_camera.h"
#include "base/debug_log.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fighter/battler_node.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "demo_data.h"
#include "memory_opener.h"
#include "save/profile_storage.h"
#include "scene/generic_nodes.h"
#include "game/game_scripter.h"
#include "script/script_host.h"
#include "shim/input/input.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "ui/gfx_loader.h"
#include "pixel_colour.h"

namespace {

namespace fs = std::filesystem;
using application::GameScripter;
using application::Renderer;

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr int kFadeFrames = 30;  // GameConfig.title_fade_frames
// "main" first waits for the owner settings' load: the store reads at its first step and the
// profile store completes three frames after the request.
constexpr int kProfileLoadFrames = 3;
// Then the progress load, and on a first start (as here) the progress file's first save: each
// waits for the store to be idle, then for its own operation.
constexpr int kProgressLoadFrames = 8;
constexpr int kBackspaceScanCode = 14;  // the keyboard's default select button

void Frame() { gravnor_test::RunFrames(1); }

gfx::Image Picture() {
    return gravnor_test::ReadBackBuffer(*Renderer::Instance().GetDevice());
}

using gravnor_test::Rgb;

// Red, green and blue of one pixel of the screen.
Rgb At(int x, int y) { return gravnor_test::RgbOf(Picture().At(x, y)); }

void ExpectNear(const Rgb& seen, const Rgb& wanted, const char* what) {
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_NEAR(seen[i], wanted[i], 6) << what << ": component " << i << " of " << seen[0] << ","
                                           << seen[1] << "," << seen[2];
}

// The whole demo data folder, served from memory.
uikit::Ref<gravnor_test::MemoryOpener> DemoData() { return gravnor_test::SourceDataOpener(GRAVNOR_DATA_DIR); }

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(DemoBootTest, MainRunsOncePerFrameWithTheCollectorOffAndTheTitleFadesIn) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto device = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    // The sound kit as the program starts it, with the banks the scripts prepare.
    const gravnor_test::TestSoundKit sound(gravnor_test::FreshTestFolder("demo-boot-sounds"),
                                           {"Init", "bgm", "system_se", "announce_voice"});
    ASSERT_TRUE(sound.Started());
    const uikit::Ref<gravnor_test::MemoryOpener> data = DemoData();
    application::FileContentsCache::Instance().SetFileOpener(data);
    // The UI kit's loader reads the movies (the font movie among them) from the same data.
    uikit::Loader& kitLoader = application::GetGFxLoader().loader;
    const uikit::Ref<uikit::Object> kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    kitLoader.set_slot(uikit::Slot::file_opener, data);
    testing::internal::CaptureStderr();
    application::RegisterGenericSceneNodes();  // the program's static initialisers do this
    application::RegisterBattlerNode();
    application::ProfileStorage::Instance().LoadOwnerSettingsAtStartup();  // as start-up does: the default key tables

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    int bootFrames = 0;
    while (!scripter->IsRunningMain() && bootFrames < 60) {
        Frame();
        ++bootFrames;
    }
    ASSERT_TRUE(scripter->IsRunningMain()) << testing::internal::GetCapturedStderr();
    EXPECT_EQ(At(2, 2), (Rgb{0, 0, 0})) << "covered while the title loads";

    // Before "main" started, the battle camera and the background colours took their blocks.
    const application::BattleCamera& camera = application::BattleCamera::Instance();
    EXPECT_TRUE(camera.FighterProjection() && camera.BackgroundProjection() && camera.ZoomProjection() &&
                camera.CaptureDelta());
    const application::BattleBGColorManager& colours = application::BattleBGColorManager::Instance();
    EXPECT_TRUE(colours.Colorize() && colours.FgColormul() && colours.FrontColormul());

    lua_State* L = application::MainLuaState->MainState();
    lua_getglobal(L, "KZR_VERSION");
    lua_getfield(L, -1, "version");
    EXPECT_STREQ(lua_tostring(L, -1), "Demo 0.1");
    lua_getglobal(L, "version");
    EXPECT_TRUE(lua_isnil(L, -1)) << "\"version.lua\" writes into KZR_VERSION only";
    lua_settop(L, 0);
    // The battle scene is declared with the battle node the program registered.
    ASSERT_EQ(luaL_dostring(L, "return rawget(SceneConfig, 'battle_scene') ~= nil"), 0);
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);

    // Once per frame: the frame counter moves by one each frame while "main" keeps yielding.
    const uint32_t counted = application::ScriptFrameCounter;
    for (int frame = 0; frame < 5; ++frame) Frame();
    EXPECT_EQ(application::ScriptFrameCounter, counted + 5);
    EXPECT_TRUE(scripter->IsRunningMain());

    // With the automatic collector off, garbage made between frames stays until collected.
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    ASSERT_EQ(luaL_dostring(L, "for i = 1, 20000 do local t = {i, i, i, i} end"), 0);
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 1000) << "kilobytes of garbage kept";

    // The title fades in over the configured frames once the resources and its scene are in.
    for (int frame = 0; frame < kProfileLoadFrames + kProgressLoadFrames + kFadeFrames; ++frame) Frame();
    ASSERT_EQ(luaL_dostring(L, "return KZR.GameResourcesIsReady(), KZR.FadeIsEnd(true)"), 0);
    EXPECT_TRUE(lua_toboolean(L, -2)) << "every gating file of the demo data is in";
    EXPECT_TRUE(lua_toboolean(L, -1)) << "the title has faded in";
    lua_settop(L, 0);
    ExpectNear(At(2, 1), {255, 204, 51}, "the title colour at the top");
    ExpectNear(At(2, kHeight - 2), {105, 84, 21}, "darker at the bottom");
    ExpectNear(At(kWidth / 2, 30), {20, 20, 51}, "the emblem's diamond");
    ExpectNear(At(kWidth / 2 + 14, 30), {245, 245, 235}, "the emblem's ring");
    ExpectNear(At(kWidth / 4, 53), {20, 20, 51}, "the dark bar, left of the status line's prompt");

    // Holding select (Backspace) shows the test pattern; letting go brings the title back.
    static bool backspaceHeld = false;
    shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
        keys.fill(0);
        if (backspaceHeld) keys[kBackspaceScanCode] = 0x80;
    });
    backspaceHeld = true;
    for (int frame = 0; frame < 3; ++frame) Frame();
    const Rgb pattern = At(kWidth / 2, 30);
    EXPECT_GT(std::abs(pattern[0] - 20) + std::abs(pattern[1] - 20) + std::abs(pattern[2] - 51), 60)
        << "the test pattern covers the title: " << pattern[0] << "," << pattern[1] << "," << pattern[2];
    backspaceHeld = false;
    for (int frame = 0; frame < 3; ++frame) Frame();
    ExpectNear(At(kWidth / 2, 30), {20, 20, 51}, "the title again");
    shim::input::SetKeySource({});

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    EXPECT_EQ(log.find("read nil value"), std::string::npos) << log;
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    kitLoader.set_slot(uikit::Slot::file_opener, kitOpener);
}

}  // namespace
