// The game's frame as the program runs it, and the tools that step it. A seeded match of two
// computer opponents played by the game booted in-process (the program's services and game
// scripter, the built demo data, headless on the recording device) keeps the same trace, line for line, as the
// battle runner playing that match in a process of its own; and a round of 60 seconds runs out
// after the frames its seconds take, each frame counting once.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/match_run.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "demo_data.h"
#include "fake_platform_device.h"
#include "game/game_scripter.h"
#include "in_process_game.h"
#include "match_runner.h"
#include "script/lua_state.h"
#include "script/script_host.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {
using gravnor_test::Lines;

namespace fs = std::filesystem;
namespace run = application::battle_run;
using application::Renderer;

// The match both play: the demo's teams, short rounds, one seed.
run::MatchOptions TestMatch() {
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {2, 0, 1}}};
    options.seed = 31337;
    options.roundTime = 5;
    return options;
}

// The trace's lines.
// The battle runner's trace of the match, from a process of its own.
std::string RunnerTrace(const run::MatchOptions& options, const fs::path& folder) {
    const fs::path trace = folder / "runner.trace";
    const fs::path output = folder / "runner.out";
    EXPECT_TRUE(gravnor_test::RunMatchRunner(options, trace, output)) << gravnor_test::ReadWholeFile(output);
    return gravnor_test::ReadWholeFile(trace);
}

// GameParams.Player.battle_countdown_frame of the demo: frames of one displayed second.
constexpr int kCountdownFrames = 60;
constexpr int32_t kRoundSeconds = 60;
// 65536 / 60 = 1092 a frame leaves 960 of the round's 3,932,160 after 3,600 frames.
constexpr int kSixtySecondRoundFrames = 3601;

TEST(GameFrameTest, ASixtySecondRoundRunsOutAfterItsFramesEachFrameCountingOnce) {
    auto [front, device] = gravnor_test::MakeFakeDevice();
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(std::move(front));
    application::InstallGameServices();
    application::MainLuaState = application::LuaState::Create();
    lua_State* L = application::MainLuaState->MainState();
    const std::string params =
        "GameParams = {Player = {battle_countdown_frame = " + std::to_string(kCountdownFrames) + "}}";
    ASSERT_EQ(luaL_dostring(L, params.c_str()), 0);

    application::BattleProfile& profile = application::BattleProfile::Instance();
    profile.ReadCountdownFrames(L);
    profile.SetupRoundTime(kRoundSeconds);
    profile.countDownOn = true;
    int frames = 0;
    while (!profile.IsRoundTimeOver() && frames < 2 * kSixtySecondRoundFrames) {
        renderer.RenderFrame();
        ++frames;
    }
    EXPECT_EQ(frames, kSixtySecondRoundFrames);
    application::MainLuaState.Reset();
    renderer.SetDevice(nullptr);
}

// The game boots once per process (the scene manager and the prepared resources are
// process-wide), after the round above.
TEST(GameFrameTest, AComputerMatchInTheGameKeepsTheBattleRunnersTraceLineForLine) {
    const run::MatchOptions options = TestMatch();
    const fs::path folder = gravnor_test::FreshTestFolder("game_frame");
    const std::vector<std::string> runner = Lines(RunnerTrace(options, folder));
    ASSERT_GT(runner.size(), 100u);

    // The game as the program starts it, on the recording device, nothing saved read or written.
    auto [front, device] = gravnor_test::MakeFakeDevice();
    gravnor_test::InProcessMatch game(std::move(front), options);
    game.Boot();
    constexpr int kFrameLimit = 20000;
    for (int frame = 0; frame < kFrameLimit && game.Step(); ++frame) {
    }
    run::MatchProbe& probe = game.Probe();
    ASSERT_TRUE(probe.HasEnded()) << "the game's match did not end";

    const std::vector<std::string> played = Lines(probe.Result().trace);
    for (size_t line = 0; line < std::min(played.size(), runner.size()); ++line)
        ASSERT_EQ(played[line], runner[line]) << "first difference at line " << line;
    EXPECT_EQ(played.size(), runner.size());
}

}  // namespace
