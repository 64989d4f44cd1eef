// The "Battle" script library acting on the real player controllers through the port's battle
// sides: the lock gating on health and poses, placing a fighter, the training gauge modes and the
// key record emptying both sides' recordings.
#include <gtest/gtest.h>
#include <lauxlib.h>

#include <string>

#include "battle/match/battle_libraries.h"
#include "battle/match/battle_profile.h"
#include "player_side_fixture.h"
#include "script/lua_state.h"
#include "training_dummy_fixture.h"

namespace player_side_test {
namespace {

// Follows the fixture's ids 101 to 105 without repeating one, so a posted 106 can only be the
// victory pose.
constexpr int32_t kVictoryPoseId = 106;

// Runs script code against the shared controllers, with a recording body on each side, so a test
// can compare what a script call asked for with what reached the controller or the body.
class PortSidesTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        application::InstallPlayerPort();
        // Written only after the base SetUp has saved the id table, so the base TearDown removes
        // it again.
        application::EngineEventIds[static_cast<size_t>(application::EngineEvent::kVictoryPose)] = kVictoryPoseId;
        state_ = application::LuaState::Create();
        // A fatal failure here ends SetUp before L is set; the test body is then skipped, but
        // TearDown still runs.
        ASSERT_TRUE(state_);
        L = state_->MainState();
        state_->RegisterLibrary("Battle", application::kBattleLibraryEntries);
        // Clears whatever the registration left on the stack, so that Run starts from an empty
        // one.
        lua_settop(L, 0);
        // The bodies are attached after the base SetUp, whose reset would detach them again.
        for (int side = 0; side < 2; ++side) Side(side).SetDelegate(&bodies[side]);
    }
    void TearDown() override {
        fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("");
        // The lock is port state that ResetSides leaves alone, and the first test below switches
        // it off.
        port.SetControlsLocked(true);
        // Comes last: its reset detaches the bodies, which are members of this fixture, before
        // they are destroyed.
        PlayerSideTest::TearDown();
    }

    // Runs the code; fails the test on a script error.
    void Run(const std::string& code) {
        // Loading and calling both leave their error message on top of the stack, so index -1 is
        // right whichever of the two failed.
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            ADD_FAILURE() << code << ": " << lua_tostring(L, -1);
        }
        lua_settop(L, 0);
    }

    Body bodies[2];
    vorlin::VrRefCountablePtr<application::LuaState> state_;
    lua_State* L = nullptr;
};

TEST_F(PortSidesTest, HealthAndPosesChangeOnlyWhileTheControlsAreLocked) {
    Side(1).health.current = 400;
    port.SetControlsLocked(false);
    // With the controls unlocked both calls are dropped without a script error: the health stays
    // at 400 and the body gets no event.
    Run("Battle.SetFighterHealth(1, 5000) Battle.FighterVictoryPause(0)");
    EXPECT_EQ(Side(1).health.current, 400);
    EXPECT_TRUE(bodies[0].requests.empty());
    Run("Battle.FighterOperationLock(true)");
    EXPECT_TRUE(port.AreControlsLocked());
    Run("Battle.SetFighterHealth(1, 5000) Battle.FighterVictoryPause(0)");
    // The requested 5000 is cut down to 1000.
    EXPECT_EQ(Side(1).health.current, 1000);
    // Exactly one id: the call made while unlocked was not kept and posted later.
    EXPECT_EQ(bodies[0].requests, std::vector<int32_t>{kVictoryPoseId});
    Run("Battle.FighterInvincible(true)");
    EXPECT_TRUE(port.IsKOSeen());
}

TEST_F(PortSidesTest, SetFighterPositionPlacesTheBodyOnTheFloorFacingAsAsked) {
    // Starts above the floor, so that the zero height expected below can only come from the call.
    bodies[1].position = {5, 7, 9};
    // Side 3 lands on side 1, as only the lowest bit counts.
    Run("Battle.SetFighterPosition(3, 250, true)");
    EXPECT_EQ(bodies[1].position.x, 250);
    EXPECT_EQ(bodies[1].position.y, 0);
    EXPECT_TRUE(bodies[1].left);
    Run("Battle.SetFighterPosition(1, -40)");
    EXPECT_EQ(bodies[1].position.x, -40);
    EXPECT_TRUE(bodies[1].left);  // no third argument keeps the facing
}

TEST_F(PortSidesTest, TrainingGaugeModesPinOrSetTheGauges) {
    // The 7 pins the gauge and leaves trainingPower at -1, while the 1 passed for side 0 further
    // down sets it to 100. Leaving the argument out unpins the gauge and empties it.
    Run("Battle.SetTrainingPowerGuageMode(1, 7)");
    EXPECT_TRUE(Side(1).powerPin);
    EXPECT_EQ(Side(1).trainingPower, -1);
    EXPECT_GT(Side(1).powerGauge.Shown(), 0);
    Run("Battle.SetTrainingPowerGuageMode(1)");
    EXPECT_FALSE(Side(1).powerPin);
    EXPECT_EQ(Side(1).powerGauge.Shown(), 0);
    Run("Battle.SetTrainingPowerGuageMode(0, 1)");
    EXPECT_EQ(Side(0).trainingPower, 100);
    // Set by hand so that the check below shows the call clearing the pin.
    Side(0).hdPin = true;
    Run("Battle.SetTrainingHDGuageMode(0, 50)");
    EXPECT_FALSE(Side(0).hdPin);
    // The 50 is a percentage: half of the round's maximum.
    EXPECT_FLOAT_EQ(Side(0).hdGauge.value, Side(0).hdGauge.roundMaximum / 2);
    Run("Battle.SetTrainingStunMode(1, -1)");
    EXPECT_TRUE(Side(1).stunPin);
    EXPECT_EQ(Side(1).stunGauge.fixedMaximum, 120);
    EXPECT_EQ(Side(1).stunGauge.value, 120);
}

TEST_F(PortSidesTest, KeyRecordEmptiesBothSidesRecordingsAndReplayRefillsTheQueue) {
    for (int side = 0; side < 2; ++side) {
        // Both lists start filled on both sides, so finding them empty proves that the call, which
        // names no side, cleared all four.
        Side(side).recordedKeys.assign(3, application::ReplayKey{});
        Side(side).keyReplayQueue.assign(2, application::ReplayKey{});
    }
    Run("Battle.SetTrainingKeyRecord('key_record')");
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(Side(side).recordedKeys.empty()) << side;
        EXPECT_TRUE(Side(side).keyReplayQueue.empty()) << side;
    }
    Side(1).recordedKeys.assign(4, application::ReplayKey{});
    Run("Battle.SetTrainingKeyRecord('key_replay')");
    // All four recorded keys are queued for replay.
    EXPECT_EQ(Side(1).keyReplayQueue.size(), 4u);
    EXPECT_EQ(application::BattleProfile::Instance().KeyRecordSecondsLeft(1), 10);
}

}  // namespace
}  // namespace player_side_test
