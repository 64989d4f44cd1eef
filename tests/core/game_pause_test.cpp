// The pause state's decisions: cheat pause and single step, timed holds, the advance lock and
// cancelling.
#include "core/game_pause.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_lockstep.h"

namespace {

using application::GamePause;

// The cases drive a GamePause one decision at a time: a test sets the cheat pause, hold count or
// scene lock, sends the after-draw event through Decide(), and reads back the frozen and hold
// state. The table cases also set the lockstep before deciding, since a linked peer or a stall
// changes the outcome. The later cases make several decisions in a row to follow a step or a hold
// over time.
class GamePauseTest : public ::testing::Test {
protected:
    void Decide() { pause_.OnRendererEvent(application::kAfterDraw); }

    GamePause pause_;
    gravnor_test::FakeLockstep lockstep_;  // the lockstep the decision sees, set by each case
};

struct DecisionCase {
    const char* name;
    bool cheatPause;
    bool step;
    bool peer;
    bool running;
    bool waiting;
    bool sceneLock;
    bool frozen;
    bool holdRunning;
    uint32_t holdFramesAfter;  // from 5
    // The test framework finds this through the argument's type, so a failing case prints its name
    // instead of raw bytes.
    friend void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }
};

class DecisionTest : public GamePauseTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(DecisionTest, OneDecision) {
    const DecisionCase& c = GetParam();
    lockstep_.hasPeer = c.peer;
    lockstep_.running = c.running;
    lockstep_.waitingForPeer = c.waiting;
    pause_.SetCheatPause(c.cheatPause);
    if (c.step) pause_.RequestStep();
    // Each row starts from a hold of 5, so a result of 4 means the decision counted a frame and 5
    // means it did not.
    pause_.SetHoldFrames(5);
    pause_.SetSceneAdvanceLock(c.sceneLock);
    Decide();
    EXPECT_EQ(pause_.IsFrozen(), c.frozen);
    // This is checked apart from the count because the two can differ: in the lockstep stall the
    // hold still reports running while its count stays at 5.
    EXPECT_EQ(pause_.IsHoldRunning(), c.holdRunning);
    EXPECT_EQ(pause_.GetHoldFrames(), c.holdFramesAfter);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, DecisionTest, ::testing::Values(
    //                                    cheat  step   peer   runs   wait   lock   frozen hold   frames
    DecisionCase{"HoldCountsDown",         false, false, false, false, false, false, false, true,  4},
    DecisionCase{"CheatPauseOffline",      true,  false, false, false, false, false, true,  false, 5},
    DecisionCase{"SingleStep",             true,  true,  false, false, false, false, false, true,  4},
    DecisionCase{"LinkedPeerIgnoresCheat", true,  false, true,  false, false, false, false, true,  4},
    DecisionCase{"SceneAdvanceLock",       false, false, false, false, false, true,  false, false, 5},
    DecisionCase{"LockstepStallKeepsHold", false, false, true,  true,  true,  false, false, true,  5},
    DecisionCase{"LockstepRunning",        false, false, true,  true,  false, false, false, true,  4}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(GamePauseTest, AStepLetsExactlyOneDecisionThroughTheCheatPause) {
    pause_.SetCheatPause(true);
    // Decides once with the pause on, so the step is requested from an already paused game.
    Decide();
    pause_.RequestStep();
    std::vector<bool> frozen;
    for (int i = 0; i < 3; ++i) {
        Decide();
        frozen.push_back(pause_.IsFrozen());
    }
    // The first decision uses up the step, and the next two freeze again without a new pause
    // request.
    EXPECT_THAT(frozen, ::testing::ElementsAre(false, true, true));
}

TEST_F(GamePauseTest, AHoldOfThreeRunsThreeDecisionsThenEndsOnce) {
    pause_.SetHoldFrames(3);
    std::vector<std::pair<bool, bool>> states;  // {hold running, hold ended}
    for (int i = 0; i < 5; ++i) {
        Decide();
        states.emplace_back(pause_.IsHoldRunning(), pause_.IsHoldEnded());
    }
    // The end is visible after the fourth decision only, so code that reacts to it has to look
    // after every decision.
    EXPECT_THAT(states, ::testing::ElementsAre(std::pair(true, false), std::pair(true, false), std::pair(true, false),
                                               std::pair(false, true), std::pair(false, false)));
}

TEST_F(GamePauseTest, TheSceneAdvanceLockStopsTheCountAndNeverEndsAHold) {
    pause_.SetHoldFrames(2);
    Decide();
    pause_.SetSceneAdvanceLock(true);
    // The lock shows in the hold state at once, without another decision.
    EXPECT_FALSE(pause_.IsHoldRunning());
    // One frame is left here, so without the lock the second of these decisions would report the
    // end.
    for (int i = 0; i < 3; ++i) {
        Decide();
        EXPECT_FALSE(pause_.IsHoldEnded());
    }
    EXPECT_EQ(pause_.GetHoldFrames(), 1u);
}

TEST_F(GamePauseTest, CancelClearsThePauseAndTheLockAndLetsAHoldRun) {
    pause_.SetCheatPause(true);
    pause_.SetSceneAdvanceLock(true);
    pause_.SetHoldFrames(2);
    // Cancelling leaves the hold count alone: the 2 set above is still there and drops to 1 at the
    // next decision.
    pause_.Cancel();
    EXPECT_FALSE(pause_.IsCheatPaused());
    EXPECT_FALSE(pause_.IsSceneAdvanceLocked());
    EXPECT_TRUE(pause_.IsHoldRunning());
    Decide();
    EXPECT_FALSE(pause_.IsFrozen());
    EXPECT_EQ(pause_.GetHoldFrames(), 1u);
}

}  // namespace
