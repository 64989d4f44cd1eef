// The demo's demonstration in the game booted in-process on OpenGL offscreen: the title left idle
// for twenty seconds shows a computer-against-computer match with the heads-up display and the
// status line's "DEMONSTRATION"; it fights a round to its end, and any player's start leaves it for
// the title, with the battle over.
#include <gtest/gtest.h>

#include "battle/status/coin_indicator.h"
#include "fighter/player_port.h"
#include "keyed_game.h"

namespace {

using gravnor_test::KeyedGame;
using enum gravnor_test::DefaultKey;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
// The title's idle time before the demonstration, in frames, and the frames the computer fights.
constexpr int kIdleFrames = 20 * 60;
constexpr int kFightFrames = 300;

constexpr const char* kDemonstrationFighting =
    "KZR.IsSceneMode('versus') and SceneConfig.battle_scene:IsReady() and Battle.RoundTimeCountDown()";

TEST(Demonstration, TheIdleTitleShowsAComputerMatchThatPlaysARoundAndStartLeavesIt) {
    KeyedGame game(gravnor_test::MakeOffscreenFront(kWidth, kHeight));
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.SkipToTitle()) << "no title" << game.EndLine();
    game.Frames(gravnor_test::kAnswerFrames);
    EXPECT_FALSE(application::CoinIndicator::Instance().IsDemonstrationShown()) << "the title is no demonstration";

    // Nothing pressed: the title gives way to the demonstration, both sides the computer's.
    ASSERT_FALSE(game.StepUntil("not KZR.IsSceneMode('title')", kIdleFrames - 60))
        << "the title left before it was idle for twenty seconds";
    ASSERT_TRUE(game.StepUntil(kDemonstrationFighting)) << "no demonstration" << game.EndLine();
    EXPECT_TRUE(KeyedGame::Holds("not Battle.IsHuman(0) and not Battle.IsHuman(1)"));
    EXPECT_TRUE(application::CoinIndicator::Instance().IsDemonstrationShown());

    // The round is fought for a while by the computer, then side 1 is knocked out (a whole round
    // would take half a minute): the round ends, and the next one or the title follows.
    game.Frames(kFightFrames);
    ASSERT_TRUE(KeyedGame::Holds(kDemonstrationFighting)) << "the round ended early" << game.EndLine();
    application::PlayerPort::Instance().Controller(1).health.current = -1;
    ASSERT_TRUE(game.StepUntil("not Battle.RoundTimeCountDown()")) << game.EndLine();
    ASSERT_TRUE(game.StepUntil(kDemonstrationFighting + std::string(" or KZR.IsSceneMode('title')")))
        << game.EndLine();

    // Start leaves whatever is on for the title; no battle is left running.
    if (KeyedGame::Holds(kDemonstrationFighting)) {
        game.Press(kPlayer1Start);
        ASSERT_TRUE(game.StepUntil(gravnor_test::kTitleShown)) << "start did not leave the demonstration";
    }
    EXPECT_TRUE(KeyedGame::Holds("not SceneConfig.battle_scene:IsRunning()"));
    EXPECT_FALSE(application::CoinIndicator::Instance().IsDemonstrationShown());
}

}  // namespace
