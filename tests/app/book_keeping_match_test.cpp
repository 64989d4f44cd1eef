// The operator bookkeeping fed by the demo game booted in-process on OpenGL offscreen and played
// with the first player's keys: a Versus computer match (Aro in colour 0, Brakka and Siv in colour
// 1) whose first round runs out of time and whose other rounds end as the computer's fighter is
// knocked out at the fight call. Afterwards the "BookKeeping" library reads, from the record the
// counts go to: one play of side 0, the time-up and the round ends (numbered as the rounds were
// called) against the computer, none between people, and each fighter picked once in its colour;
// the title, the select and the match were each timed. A training fields its fighters without
// counting them as picks, and a replay watched (one the battle runner recorded into the account)
// counts nothing: no play, no pick, no play time. The Records page shows the figures.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "child_process.h"
#include "fighter/player_port.h"
#include "keyed_game.h"
#include "recorded_replay.h"
#include "save/book_keeping.h"
#include "script/script_host.h"
#include "test_account.h"
#include "test_folder.h"
#include "ui_event_ear.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using gravnor_test::kResultShown;
using gravnor_test::kSelectShown;
using enum gravnor_test::DefaultKey;

// A small screen: no picture is looked at here.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr const char* kFightOn = "Battle.RoundTimeCountDown()";
// Frames a match may take with every round ended at its fight call.
constexpr int kMatchFrames = 6000;
// The demo's fighters, the colours a pick is counted in, and the rounds the counters keep.
constexpr int kFighterCount = 3;
constexpr int kCountedColours = 10;
constexpr int kRounds = 5;
// The bookkeeping's timers the demo's main flow moves, by index.
constexpr int kIdleTimer = 3;
constexpr int kVsHumanTimer = 4;
constexpr int kVsCpuTimer = 5;
constexpr int kSelectTimer = 6;
// The timers of a person's play: each side's and the operating time.
constexpr std::array<int, 3> kPlayTimers = {0, 1, 2};
constexpr const char* kTrainingShown =
    "KZR.IsSceneMode('practice') and SceneConfig.training_scene:IsReady() and SceneConfig.battle_scene:IsReady() and "
    "KZR.FadeIsEnd()";
constexpr const char* kReplaysListed = "KZR.IsSceneMode('main') and Menu.page == 'replays' and "
                                       "Replay.TotalReplayCount() == 1";
constexpr const char* kReplayFighting =
    "KZR.IsSceneMode('replay') and SceneConfig.battle_scene:IsReady() and Battle.RoundTimeCountDown()";
// Frames of a fade (GameConfig.title_fade_frames) and a few more.
constexpr int kFadeFrames = 36;
// Frames a replay is watched before it is left.
constexpr int kWatchFrames = 120;

// The text the Lua expression answers on the main state; "<error ...>" when it fails.
std::string Text(const std::string& expression) {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    std::string text;
    if (luaL_dostring(L, ("return " + expression).c_str()) != 0) {
        text = std::string("<error ") + lua_tostring(L, -1) + ">";
    } else {
        size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        text = chars ? std::string(chars, length) : "<not text>";
    }
    lua_settop(L, top);
    return text;
}

// Removes the folder as the test ends, after the game and the account that use it.
struct FolderRemoval {
    std::filesystem::path folder;
    ~FolderRemoval() { std::filesystem::remove_all(folder); }
};

// The round-end line as the library writes it: rounds 3 to 5 for matches between people, 1 to 5
// against the computer (two blanks after every comma but the second of the five).
std::string RoundEndLine(const std::array<int, kRounds>& ends, bool computer) {
    const auto r = [&](int round) { return std::to_string(ends[static_cast<size_t>(round - 1)]); };
    if (!computer) return r(3) + ",  " + r(4) + ",  " + r(5) + "\n";
    return r(1) + ",  " + r(2) + ", " + r(3) + ",  " + r(4) + ",  " + r(5) + "\n";
}

TEST(BookKeepingMatch, AVersusComputerMatchFeedsPlaysRoundEndsTimeUpsFighterUseAndTimers) {
    // A replay in the account, recorded by the battle runner as the game saves one.
    const std::filesystem::path home = gravnor_test::FreshTestFolder("gravnor-book-keeping");
    const FolderRemoval removal{home};
    const gravnor_test::ChildRun recorded = gravnor_test::RecordReplayToAccount(home);
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    gravnor_test::SameAccount account(home / "gravnor");  // the data home's folder of the game
    ASSERT_TRUE(account.Started());

    KeyedGame game(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    application::CoinIndicator::Instance().SetAutoSave(true);  // the saved data on, as the game has it
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    gravnor_test::UIEventEar ear({"RoundCall", "RoundEnd", "eventMenuPage"});

    // The select: Aro in side 0's colour 0, then one colour up for Brakka and Siv.
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kVersusComputer)) << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kSelectShown)) << "no select" << game.EndLine();
    game.Frames(kAnswerFrames);
    for (int key : {kLightPunch, kRight, kUp, kLightPunch, kRight, kLightPunch}) game.Press(key);

    // The match: the first round's time runs out at its fight call, every later round ends as
    // the computer's fighter is knocked out there.
    application::PlayerPort& port = application::PlayerPort::Instance();
    bool timeExpired = false;
    for (int frame = 0; frame < kMatchFrames && !KeyedGame::Holds(kResultShown); ++frame) {
        if (KeyedGame::Holds(kFightOn)) {
            if (!timeExpired) {
                application::BattleProfile::Instance().ExpireRoundTime();
                timeExpired = true;
            } else if (ear.Count("RoundEnd") > 0) {
                port.Controller(1).health.current = -1;
            }
        }
        game.Frames(1);
    }
    ASSERT_TRUE(KeyedGame::Holds(kResultShown)) << "no result after the match" << game.EndLine();

    // The rounds as the match called and ended them.
    std::array<int, kRounds> roundEnds{};
    int timeOvers = 0;
    int calledRound = 0;
    for (const gravnor_test::HeardEvent& event : ear.Take()) {
        if (event.name == "RoundCall") calledRound = std::stoi(event.values.at(0));
        if (event.name != "RoundEnd") continue;
        ASSERT_GE(calledRound, 1);
        ASSERT_LE(calledRound, kRounds);
        ++roundEnds[static_cast<size_t>(calledRound - 1)];
        if (event.values.at(0) == "time_over") ++timeOvers;
    }
    ASSERT_EQ(timeOvers, 1) << "the first round's time did not run out";
    ASSERT_GE(roundEnds[0], 3) << "three bouts, each from round 1";

    // The counts of the record they go to (ring 0, offset 0); the record of the default offset
    // is never written.
    const std::map<std::string, std::string> kCounts = {
        {"BookKeeping.GetPlayCount1P(0, 0)", "1\n"},
        {"BookKeeping.GetPlayCount2P(0, 0)", "0\n"},
        {"BookKeeping.GetPlayCount1P()", "0\n"},
        {"BookKeeping.GetCpuTimeUp(0, 0)", "1\n"},
        {"BookKeeping.GetHumanTimeUp(0, 0)", "0\n"},
        {"BookKeeping.GetCpuEndRound(0, 0)", RoundEndLine(roundEnds, true)},
        {"BookKeeping.GetHumanEndRound(0, 0)", RoundEndLine({}, false)},
    };
    for (const auto& [expression, expected] : kCounts) EXPECT_EQ(Text(expression), expected) << expression;

    // Each of side 0's fighters once, in the colour it was picked in; the computer's picks are
    // not counted.
    const std::array<int, kFighterCount> kPickedColour = {0, 1, 1};
    for (int fighter = 0; fighter < kFighterCount; ++fighter) {
        for (int colour = 0; colour < kCountedColours; ++colour) {
            const int expected = colour == kPickedColour[static_cast<size_t>(fighter)] ? 1 : 0;
            const std::string call = "tostring(BookKeeping.GetUsedAvatarAndColor(" + std::to_string(fighter) + ", " +
                                     std::to_string(colour) + "))";
            EXPECT_EQ(Text(call), std::to_string(expected)) << call;
        }
    }

    // The main flow's timers: the title, the select and the match each stopped once.
    const application::BookKeepingRecord* record = application::BookKeeping::Instance().RecordAt(0, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->timers[kIdleTimer].count, 1);
    EXPECT_EQ(record->timers[kSelectTimer].count, 1);
    EXPECT_EQ(record->timers[kVsCpuTimer].count, 1);
    EXPECT_EQ(record->timers[kVsHumanTimer].count, 0);
    const application::BookKeepingRecord played = *record;

    // Back on the title; a training, left from its page for the menu, fields Aro and Siv: no picks.
    game.Press(kPlayer1Start);
    game.Press(kPlayer1Start);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title after the match" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kTraining)) << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kTrainingShown)) << "no training" << game.EndLine();
    game.Frames(kAnswerFrames);
    game.Press(kPlayer1Start);
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "no menu after the training" << game.EndLine();
    EXPECT_EQ(record->fighterUse, played.fighterUse) << "the training's fighters counted as picks";
    const application::BookKeepingRecord trained = *record;

    // A replay watched from the Replays page, left half-way: its sides are nobody's play.
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kReplays)) << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kReplaysListed)) << "the recorded replay is not listed" << game.EndLine();
    game.Press(kLightPunch);
    game.Press(kLightPunch);
    ASSERT_TRUE(game.StepUntil(kReplayFighting)) << "the replay does not play" << game.EndLine();
    game.Frames(kWatchFrames);
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil("KZR.IsSceneMode('main') and Menu.page == 'replays'")) << game.EndLine();
    EXPECT_EQ(record->playStarts, played.playStarts);
    EXPECT_EQ(record->fighterUse, played.fighterUse) << "the replay's fighters counted as picks";
    for (int timer : kPlayTimers) {
        EXPECT_EQ(record->timers[timer].count, trained.timers[timer].count) << "timer " << timer;
        EXPECT_EQ(record->timers[timer].totalMicroseconds, trained.timers[timer].totalMicroseconds) << "timer " << timer;
    }

    // Back on the title, the Records page shows the figures.
    game.Frames(kFadeFrames);
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "no menu after the replays" << game.EndLine();
    game.Press(kHeavyPunch);
    ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "no title after the replays" << game.EndLine();
    ASSERT_TRUE(game.ChooseOnMenu(gravnor_test::kRecords)) << game.EndLine();
    const std::vector<std::string> page = ear.Last("eventMenuPage");
    ASSERT_EQ(page.size(), 4u);
    EXPECT_EQ(page[0], "records");
    EXPECT_EQ(page[1], "@UI_RECORDS");
    for (const std::string& line : {std::string("PLAYS\t1P 1  2P 0\n"), std::string("TIME-UPS\tHUMAN 0  CPU 1\n"),
                                    "ROUND ENDS CPU (ROUNDS 1-5)\t" + RoundEndLine(roundEnds, true),
                                    std::string("MOST USED\tARO 1  BRAKKA 1  SIV 1")})
        EXPECT_NE(page[2].find(line), std::string::npos) << line << " not in:\n" << page[2];
    game.Press(kHeavyPunch);
    EXPECT_TRUE(game.StepUntil(gravnor_test::kMenuShown)) << "heavy punch does not go back" << game.EndLine();
    EXPECT_EQ(game.EndLine(), "");
}

}  // namespace
