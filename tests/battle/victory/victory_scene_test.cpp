// The demo's victory scene booted from the built data on OpenGL offscreen: the scene declared by
// the scene configuration loads the victory fighters' bank and its draw methods, the victory
// script plays it through the whole event handshake of its three lines with the demo fighters
// walking and dropping in, and it goes away at the end. Alone on the screen, as after a match,
// it paints its whole picture every frame, so the falling fighters leave no trail.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw_local.h"
#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "battle/victory/congratulations_node.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "fighter/battler_node.h"
#include "game/congratulations_cast.h"
#include "game/game_scripter.h"
#include "memory_opener.h"
#include "save/profile_storage.h"
#include "scene/generic_nodes.h"
#include "script/script_host.h"
#include "ui/gfx_dispatcher.h"
#include "ui/gfx_loader.h"
#include "demo_data.h"
#include "sound_kit.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using application::BattleProfile;
using application::GameScripter;
using application::Renderer;

int frameNumber = 0;

// One frame. The files load on IO threads as in the program (the victory fighters' bank waits
// there for its textures, which the render thread fills), so a frame that finds loads outstanding
// gives them a moment.
void Frame() {
    if (application::IOJobQueue::Instance().GetOutstandingCount() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Renderer::Instance().RenderFrame();
    ++frameNumber;
}

gfx::Image Picture() {
    return gravnor_test::ReadBackBuffer(*Renderer::Instance().GetDevice());
}

// Pixels whose red, green or blue differ by more than a little between two pictures of a size.
int DifferentPixels(const gfx::Image& a, const gfx::Image& b) {
    int count = 0;
    for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int difference = static_cast<int>(a.pixels[i] >> shift & 255) - static_cast<int>(b.pixels[i] >> shift & 255);
            if (difference > 24 || difference < -24) {
                ++count;
                break;
            }
        }
    }
    return count;
}

// The picture's rows from the top down to the fraction of its height.
gfx::Image TopRows(const gfx::Image& image, float fraction) {
    gfx::Image rows{image.width, static_cast<int>(static_cast<float>(image.height) * fraction), {}};
    rows.pixels.assign(image.pixels.begin(), image.pixels.begin() + static_cast<ptrdiff_t>(rows.width) * rows.height);
    return rows;
}

// Every event the scene's lines and the script send, with the frame it was sent in.
class EventRecorder final : public application::GFX_dispatcherHook {
public:
    EventRecorder() { JoinUIEvents(); }
    void Dispatch(const char* name, const application::GFX_Value*, int) override {
        events.emplace_back(name);
        frames.push_back(frameNumber);
    }
    std::vector<std::string> events;
    std::vector<int> frames;
};

// Runs Lua text in the main state; answers its first result as a string ("" when none).
std::string RunLua(const std::string& text) {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    std::string answer;
    if (luaL_dostring(L, text.c_str()) != 0) answer = std::string("error: ") + lua_tostring(L, -1);
    else if (lua_gettop(L) > top && lua_isstring(L, top + 1)) answer = lua_tostring(L, top + 1);
    lua_settop(L, top);
    return answer;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(VictorySceneTest, TheVictoryScriptPlaysEveryLineThroughTheHandshakeAndDisposesOfTheScene) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto device = gravnor_test::MakeOffscreenFront(128, 72);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    // What the render thread's start does: the sprites' vertex buffers.
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    const uikit::Ref<gravnor_test::MemoryOpener> data = gravnor_test::DemoDataOpener(GRAVNOR_DATA_DIR);
    application::FileContentsCache::Instance().SetFileOpener(data);
    // The sound kit as the program starts it, on the demo's banks.
    const gravnor_test::TestSoundKit sound(GRAVNOR_DATA_DIR, {});
    ASSERT_TRUE(sound.Started());
    // The UI kit's loader reads the movies (the font movie among them) from the same data.
    uikit::Loader& kitLoader = application::GetGFxLoader().loader;
    const uikit::Ref<uikit::Object> kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    kitLoader.set_slot(uikit::Slot::file_opener, data);
    std::array<application::IOThread, 2> ioThreads;
    application::StartIOThreads(ioThreads);
    testing::internal::CaptureStderr();
    // What the program's static initialisers and layer policies do.
    application::RegisterGenericSceneNodes();
    application::RegisterBattlerNode();
    application::RegisterBattleSceneNodes();
    application::InstallCongratulationsCast();
    application::ProfileStorage::Instance().LoadOwnerSettingsAtStartup();

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    // The loads run on real threads: frames run until the title is up, however long a busy machine
    // keeps them.
    const bool booted = gravnor_test::WaitUntil(
        "the title's fade-in", [&] { return scripter->IsRunningMain() && RunLua("return tostring(KZR.FadeIsEnd(true))") == "true"; },
        Frame);
    ASSERT_TRUE(booted && scripter->IsRunningMain()) << testing::internal::GetCapturedStderr();
    ASSERT_EQ(RunLua("return tostring(SceneConfig.congratulations_scene ~= nil)"), "true");

    // A winning team of fighters 0 and 1 that beat fighter 1: line 0 drops in two fighters, line 1
    // walks in one, line 2 the rest of the demo roster (fighter 2); the special fighters are not
    // in the demo. Every line takes part.
    BattleProfile& profile = BattleProfile::Instance();
    profile.Side(0).team = {};
    profile.Side(0).team.Append(0, 1, false);
    profile.Side(0).team.Append(1, 2, false);
    profile.Side(0).loseEnemyInfoA = {1};
    profile.Side(0).loseEnemyInfoB = {0};
    application::CongratulationsNode::SetRankOverride(2);

    const gfx::Image title = Picture();
    gfx::Image posed;
    EventRecorder recorder;
    ASSERT_EQ(RunLua(gravnor_test::ReadWholeFile(fs::path(GRAVNOR_SOURCE_DATA_DIR) / "script/victory.lua")), "");
    ASSERT_EQ(RunLua("victory = coroutine.create(function() return Victory.Play() end)"), "");
    std::string status = "suspended";
    std::string type;
    gravnor_test::WaitUntil("the victory scene's end", [&] { return status != "suspended"; }, [&] {
        Frame();
        type = RunLua("local ok, answer = coroutine.resume(victory) return tostring(answer)");
        status = RunLua("return coroutine.status(victory)");
        if (posed.pixels.empty() && type == "nil" && !recorder.events.empty() &&
            recorder.events.back() == "eventColorize")
            posed = Picture();
    });
    ASSERT_EQ(status, "dead") << "the scene did not end";
    EXPECT_EQ(type, "3") << "the congratulations type of rank 2";

    std::vector<std::string> expected = {"eventCongratulationsAvatarActionStart"};
    for (const char* stage : {"eventInActionEnd", "eventBossAppearStart", "eventBossAppearEnd",
                              "eventVictoryStart", "eventVictoryEnd", "eventCongratulationsType3"}) {
        const bool report = std::string(stage).ends_with("End");
        for (int line = 0; line < (report ? 3 : 1); ++line) expected.emplace_back(stage);
    }
    expected.emplace_back("eventColorize");
    ASSERT_EQ(recorder.events, expected);
    // The fighters stand on the title, drawn through their lines' pictures, which cover nothing
    // else.
    const int changed = DifferentPixels(title, posed);
    EXPECT_GT(changed, 100);
    EXPECT_LT(changed, static_cast<int>(title.pixels.size()) / 2);
    // The fighters walked and fell to their places: the first report comes well after the start.
    EXPECT_GT(recorder.frames[1] - recorder.frames[0], 30);
    Frame();
    EXPECT_EQ(RunLua("return tostring(SceneConfig.congratulations_scene:IsExist())"), "false");

    // Played again alone on the screen, as after a match, with a skip asked for at once: the
    // scene is built afresh, goes through the handshake again, and the skipped fade ends within 30
    // frames of the poses.
    ASSERT_EQ(RunLua("SceneConfig.title_scene:Dispose()"), "");
    recorder.events.clear();
    recorder.frames.clear();
    ASSERT_EQ(RunLua("victory = coroutine.create(function() return Victory.Play(function() return true end) end)"), "");
    status = "suspended";
    gfx::Image bare;
    posed = {};
    gravnor_test::WaitUntil("the skipped victory scene's end", [&] { return status != "suspended"; }, [&] {
        const bool started = !recorder.events.empty();
        Frame();
        if (started && bare.pixels.empty()) bare = Picture();
        if (posed.pixels.empty() && !recorder.events.empty() && recorder.events.back() == "eventColorize")
            posed = Picture();
        type = RunLua("local ok, answer = coroutine.resume(victory) return tostring(answer)");
        status = RunLua("return coroutine.status(victory)");
    });
    ASSERT_EQ(status, "dead");
    EXPECT_EQ(type, "3");
    ASSERT_EQ(recorder.events.size(), expected.size() + 1);
    EXPECT_EQ(recorder.events.back(), "eventCongratulationsSceneSkip");
    EXPECT_LE(frameNumber - recorder.frames.back(), 32);
    // The scene paints its whole picture every frame: the fighters show once posed, and the top
    // of the screen they fell through, above their heads, is as bare as in the first frame, before
    // they came into sight.
    ASSERT_FALSE(bare.pixels.empty());
    ASSERT_FALSE(posed.pixels.empty());
    EXPECT_GT(DifferentPixels(bare, posed), 100);
    EXPECT_EQ(DifferentPixels(TopRows(bare, 0.25f), TopRows(posed, 0.25f)), 0);

    application::CongratulationsNode::SetRankOverride(-1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::IOJobQueue::Instance().Stop();
    for (application::IOThread& thread : ioThreads) thread.Join();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    kitLoader.set_slot(uikit::Slot::file_opener, kitOpener);
}

}  // namespace
