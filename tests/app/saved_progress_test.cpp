// The demo game's saved data on an account of the test's own, in the game booted in-process on
// OpenGL offscreen and played with the players' keys: the first start writes the progress file;
// the options page's changes are saved when the page is left; a match won against the computer
// counts the person's fighters (not the computer's, who drew the same three) and enters the
// winning team's score (the bonuses it won) in the score ranking. A fresh game on the same account
// (this program run again as a child process, its one test being the restarted game) finds the
// options and the progress again.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "child_process.h"
#include "fighter/player_port.h"
#include "keyed_game.h"
#include "save/contents_storage.h"
#include "save/game_progress.h"
#include "shim/online/client.h"
#include "test_account.h"

namespace {

using gravnor_test::kAnswerFrames;
using gravnor_test::KeyedGame;
using gravnor_test::kResultShown;
using gravnor_test::kSelectShown;
using enum gravnor_test::DefaultKey;

// A small screen: no picture is looked at here.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr const char* kProgressPath = "\\GRAVNOR\\PROGRESS.BIN";
// Frames a match may take with the computer knocked out at each fight's start.
constexpr int kMatchFrames = 6000;
// A chain bonus that puts the winner's score above the ranking's defaults.
constexpr int kRankingChainBonus = 5000000;
// The restarted game: the test the child runs, and what it is told: the account's folder and the
// first score-ranking row the first game left.
constexpr const char* kRestartedGameTest = "SavedProgress.DISABLED_RestartedGame";
constexpr const char* kAccountVariable = "SAVED_PROGRESS_ACCOUNT";
constexpr const char* kRowVariable = "SAVED_PROGRESS_ROW";
// How long the restarted game may stay silent before it counts as hung.
constexpr int kRestartTimeoutMs = 300000;

// The saved options and progress of the first game, as Lua expressions on the main state.
constexpr const char* kSavedOptions =
    "OwnerSetting.SEVolume() == 12 and OwnerSetting.Round() == 1 and OwnerSetting.DisplayMode() == 0 and "
    "OwnerSetting.Language() == 4";
constexpr const char* kFightersUsedOnce =
    "GameProgress.LocalUsedCharacter(0) == 1 and GameProgress.LocalUsedCharacter(1) == 1 and "
    "GameProgress.LocalUsedCharacter(2) == 1";

// The bytes of the stored progress file; 0 when there is none.
int StoredProgressBytes(gravnor_test::TestAccount& account) {
    std::vector<std::byte> bytes(static_cast<size_t>(application::ContentsStorage::kProgressBytes) + 1);
    return account.Client().read_file(kProgressPath, bytes);
}

// The game on the account with auto-save on (a program's start), at its title.
std::unique_ptr<KeyedGame> StartGame() {
    auto game = std::make_unique<KeyedGame>(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    application::CoinIndicator::Instance().SetAutoSave(true);
    EXPECT_TRUE(game->Started());
    EXPECT_TRUE(game->SkipToTitle()) << "no title" << game->EndLine();
    return game;
}

// The score-ranking row as "fighter fighter fighter score".
std::string ScoreRow(int row) {
    const auto& entry = application::GameProgress::Instance().scoreRanking.at(static_cast<size_t>(row));
    return std::to_string(entry.fighters[0]) + " " + std::to_string(entry.fighters[1]) + " " +
           std::to_string(entry.fighters[2]) + " " + std::to_string(entry.score);
}

TEST(SavedProgress, OptionsAndProgressSurviveARestartOnTheSameAccount) {
    gravnor_test::TestAccount account("saved_progress");
    ASSERT_TRUE(account.Started());
    std::string wonRow;
    {
        std::unique_ptr<KeyedGame> game = StartGame();
        ASSERT_EQ(game->EndLine(), "");
        EXPECT_EQ(StoredProgressBytes(account), application::ContentsStorage::kProgressBytes)
            << "the first start writes no progress file";
        // Options: effects volume 12, one round to win, windowed, French; left with heavy punch.
        ASSERT_TRUE(game->ChooseOnMenu(gravnor_test::kOptions));
        for (int key : {kDown, kLeft, kLeft, kLeft, kDown, kDown, kDown, kDown, kLeft, kDown, kLeft, kDown, kRight})
            game->Press(key);
        EXPECT_TRUE(KeyedGame::Holds(kSavedOptions));
        ASSERT_TRUE(game->StepUntil(gravnor_test::kOptionsShown)) << "no options in French" << game->EndLine();
        game->Press(kHeavyPunch);
        ASSERT_TRUE(game->StepUntil(gravnor_test::kMenuShown)) << "the options do not go back" << game->EndLine();
        game->Press(kHeavyPunch);
        ASSERT_TRUE(game->StepUntil(gravnor_test::kTitleShown)) << game->EndLine();

        // Versus computer with Aro, Brakka and Siv, every computer fighter knocked out as its
        // fight starts; while the result shows, the winner's bonuses gain a chain bonus that
        // ranks its score first.
        ASSERT_TRUE(game->ChooseOnMenu(gravnor_test::kVersusComputer)) << game->EndLine();
        ASSERT_TRUE(game->StepUntil(kSelectShown)) << "no select" << game->EndLine();
        game->Frames(kAnswerFrames);
        for (int key : {kLightPunch, kRight, kLightPunch, kRight, kLightPunch}) game->Press(key);
        application::PlayerPort& port = application::PlayerPort::Instance();
        for (int frame = 0; frame < kMatchFrames && !KeyedGame::Holds(kResultShown); ++frame) {
            if (KeyedGame::Holds("Battle.RoundTimeCountDown()")) port.Controller(1).health.current = -1;
            game->Frames(1);
        }
        ASSERT_TRUE(KeyedGame::Holds(kResultShown)) << "no result after the match" << game->EndLine();
        ASSERT_TRUE(KeyedGame::Holds("Battle.ChainBonusValue(0, " + std::to_string(kRankingChainBonus) + ") > 0"));
        game->Press(kPlayer1Start);
        game->Press(kPlayer1Start);
        ASSERT_TRUE(game->StepUntil(gravnor_test::kTitleShown)) << "no title after the match" << game->EndLine();

        const application::BattleProfile::SideRecord& winner = application::BattleProfile::Instance().Side(0);
        const int64_t score = int64_t{winner.healthBonus} + winner.timeBonus + winner.perfectBonus + winner.chainBonus;
        EXPECT_GT(score, kRankingChainBonus);
        wonRow = "0 1 2 " + std::to_string(score);
        EXPECT_EQ(ScoreRow(0), wonRow);
        EXPECT_TRUE(KeyedGame::Holds(kFightersUsedOnce)) << "only the person's fighters count, once each";
        EXPECT_EQ(game->EndLine(), "");
    }

    // A fresh game on the same account: this program again, running the restarted game alone (an
    // account is held by one process at a time).
    account.Client().stop();
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        "/proc/self/exe",
        {"saved_progress_tests", std::string("--gtest_filter=") + kRestartedGameTest,
         "--gtest_also_run_disabled_tests"},
        gravnor_test::ChildEnvironment(account.Root(), {std::string(kAccountVariable) + "=" + account.Root().string(),
                                                        std::string(kRowVariable) + "=" + wonRow}),
        std::filesystem::current_path(), kRestartTimeoutMs);
    EXPECT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

// The game restarted on the account the first test played on (run by that test alone).
TEST(SavedProgress, DISABLED_RestartedGame) {
    const char* root = std::getenv(kAccountVariable);
    const char* row = std::getenv(kRowVariable);
    if (!root || !row) GTEST_SKIP() << "run by the restart test";
    gravnor_test::SameAccount account(root);
    ASSERT_TRUE(account.Started());
    std::unique_ptr<KeyedGame> game = StartGame();
    EXPECT_TRUE(KeyedGame::Holds(kSavedOptions)) << "the options are not back";
    EXPECT_TRUE(KeyedGame::Holds(kFightersUsedOnce)) << "the fighters' use counts are not back";
    EXPECT_EQ(ScoreRow(0), row) << "the ranked score is not back";
    EXPECT_EQ(game->EndLine(), "");
}

}  // namespace
