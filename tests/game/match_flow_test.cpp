// The demo game booted in-process on OpenGL offscreen, played from the title into a match: player
// 1's start (Enter) leaves the title for a versus match against the computer, the battle scene
// builds both teams' first members, the round call locks the controls until the fight starts, the
// status texts read the fighters, a knock-out brings the next member of the loser's team in, and
// the match ends back on the title once a team has nobody left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "device_fixtures.h"
#include "fighter/battler_node.h"
#include "fighter/player_port.h"
#include "game/game_scripter.h"
#include "memory_opener.h"
#include "save/owner_setting_profile_map.h"
#include "scene/generic_nodes.h"
#include "script/script_host.h"
#include "shim/input/input.h"

namespace {

namespace fs = std::filesystem;
using application::GameScripter;
using application::PlayerPort;
using application::Renderer;

constexpr int kEnterScanCode = 28;  // player 1's default start button
constexpr int kFrameLimit = 2000;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Frame() {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
    Renderer::Instance().RenderFrame();
}

// The whole built data folder (with the fighters' banks), served from memory without its masks.
uikit::Ref<gravnor_test::MemoryOpener> DemoData() {
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    const fs::path root(GRAVNOR_DATA_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = fs::relative(entry.path(), root).generic_string();
        std::string bytes = ReadFile(entry.path());
        application::UnmaskDataFile(path, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        opener->Put(path, bytes);
    }
    return opener;
}

// The truth of a Lua expression in the main state; false while it cannot be evaluated (the
// scripts are still loading).
bool Holds(const char* expression) {
    lua_State* L = application::MainLuaState->MainState();
    const std::string code = std::string("return ") + expression;
    const bool truth = luaL_dostring(L, code.c_str()) == 0 && lua_toboolean(L, -1);
    lua_settop(L, 0);
    return truth;
}

// Frames until the Lua expression holds; false when it does not within the limit.
bool FramesUntil(const char* expression) {
    for (int frame = 0; frame < kFrameLimit; ++frame) {
        if (Holds(expression)) return true;
        Frame();
    }
    return false;
}

bool enterHeld = false;

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(MatchFlowTest, StartLeavesTheTitleForAMatchWhoseTeamsStepInOneAtATime) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto device = gravnor_test::MakeOffscreenFront(128, 72);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    application::FileContentsCache::Instance().SetFileOpener(DemoData());
    testing::internal::CaptureStderr();
    application::RegisterGenericSceneNodes();
    application::RegisterBattlerNode();
    application::OwnerSettingProfileMap::LoadAtStartup();
    application::InstallPlayerPort();  // as the program's layer policies do
    shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
        keys.fill(0);
        if (enterHeld) keys[kEnterScanCode] = 0x80;
    });

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('title') and KZR.FadeIsEnd(true)"))
        << testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Holds("type(Match) == 'table'")) << "the match script is loaded with the others";

    // Player 1's start: a match against the computer on side 1.
    enterHeld = true;
    Frame();
    enterHeld = false;
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('versus') and SceneConfig.battle_scene:IsReady()"))
        << testing::internal::GetCapturedStderr();
    PlayerPort& port = PlayerPort::Instance();
    EXPECT_EQ(port.Controller(0).FighterId(), 0) << "side 0's first member";
    EXPECT_EQ(port.Controller(1).FighterId(), 2) << "side 1's first member";
    EXPECT_FALSE(port.Controller(0).IsComputerDriven());
    EXPECT_TRUE(port.Controller(1).IsComputerDriven());
    EXPECT_TRUE(port.AreControlsLocked()) << "locked through the round call";
    ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
    EXPECT_FALSE(port.AreControlsLocked()) << "the fight has started";
    EXPECT_TRUE(Holds("FighterStatus.Read(0) == 1000 and select(2, FighterStatus.Read(1)) == 1000"));

    // Side 1 knocked out in two rounds: its next member steps in for the next bout.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
        port.Controller(1).health.current = -1;
        ASSERT_TRUE(FramesUntil("not Battle.RoundTimeCountDown()"));
    }
    ASSERT_TRUE(FramesUntil("Battle.TeamRetiredMemberCount(1) == 1 and SceneConfig.battle_scene:IsReady()"));
    ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
    EXPECT_EQ(port.Controller(0).FighterId(), 0) << "the winner stays";
    EXPECT_EQ(port.Controller(1).FighterId(), 0) << "side 1's second member";
    EXPECT_EQ(port.Controller(1).health.current, port.Controller(1).health.maximum);

    // Side 1's last two members knocked out as well: the match ends and the title comes back.
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(FramesUntil("Battle.RoundTimeCountDown()"));
        port.Controller(1).health.current = -1;
        ASSERT_TRUE(FramesUntil("not Battle.RoundTimeCountDown()"));
    }
    ASSERT_TRUE(FramesUntil("KZR.IsSceneMode('title') and SceneConfig.title_scene:IsReady()"));
    EXPECT_TRUE(Holds("Battle.TeamAvailableMemberCount(0) == 3 and Battle.TeamAvailableMemberCount(1) == 0"));
    EXPECT_TRUE(Holds("not SceneConfig.battle_scene:IsRunning()"));

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    shim::input::SetKeySource({});
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
}

}  // namespace
