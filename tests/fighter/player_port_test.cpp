// The player port's frame: its order, the stopped, stalled and slow frames, the histories, the
// user bindings, the fighter bindings and the round handicaps; the controllers' input step.
#include <gtest/gtest.h>

#include "fighter/game_params.h"
#include "fighter/objects/fighter_draw.h"
#include "player_side_fixture.h"
#include "training_dummy_fixture.h"

namespace player_side_test {
namespace {

using application::BindingRecord;

constexpr application::BattleInputWord kRightWord = 0x0101;

// Within one controller frame both gauge steps come first (side 0, then 1), then both input
// steps (side 0, then 1): the events they post say so.
TEST_F(PlayerSideTest, OneFrameRunsBothGaugeStepsBeforeBothInputSteps) {
    services.running.insert("training_scene");
    services.gameStates[0] = services.gameStates[1] = 1;
    Side(0).powerGauge.fraction = Side(1).powerGauge.fraction = 40;
    EventLog log;
    Frame();
    EXPECT_EQ((std::vector<std::string>{"eventP1PowerGaugeAnimationChange", "eventTrainingScoreBoardSetScore",
                                        "eventP2PowerGaugeAnimationChange", "AddKeyHistory", "AddKeyHistory"}),
              log.names);
    EXPECT_EQ(0.0, std::get<double>(log.arguments[3][0]));
    EXPECT_EQ(1.0, std::get<double>(log.arguments[4][0]));
    EXPECT_TRUE(port.RanControllerFrame());
    EXPECT_EQ(std::vector<bool>{false}, services.cameraUpdates);
}

// Paused and stalled frames touch no controller, copy no position, yet the camera is updated
// with the stopped flag. A frame that is no slow-motion tick copies positions and nothing more.
TEST_F(PlayerSideTest, StoppedAndSlowFramesLeaveTheControllersAlone) {
    Body body;
    body.position = {120, 0, 0};
    Side(0).SetDelegate(&body);
    Side(0).powerGauge.fraction = 40;
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    pause.OnRendererEvent(0);
    application::FighterDarkFlag::Set(true);
    Frame();
    EXPECT_FALSE(application::FighterDarkFlag::IsSet());  // every frame starts without a dark-smoke draw
    pause.Cancel();
    pause.OnRendererEvent(0);
    lockstep.Run(true);
    Frame();
    lockstep.Stop();
    EXPECT_EQ(0, Side(0).history->Index());
    EXPECT_EQ(0.0f, Side(0).position.x);
    EXPECT_EQ(0.0f, Side(0).shownPower);
    EXPECT_EQ((std::vector<bool>{true, true}), services.cameraUpdates);

    application::SlowMotion& slow = application::SlowMotion::Instance();
    slow.Start(10, application::SlowMotion::kHalfSpeed);
    slow.Step();
    ASSERT_FALSE(slow.IsSlowTick());
    Frame();
    EXPECT_EQ(120.0f, Side(0).position.x);
    EXPECT_EQ(0, Side(0).history->Index());
    EXPECT_FALSE(port.RanControllerFrame());
    slow.Step();
    ASSERT_TRUE(slow.IsSlowTick());
    Frame();
    EXPECT_EQ(application::InputHistory::kLength - 1, Side(0).history->Index());
}

TEST_F(PlayerSideTest, AnOnlineGameWithoutItsLockstepRunsNoControllerFrame) {
    lockstep.hasPeer = lockstep.peerGameOn = true;
    Frame();
    EXPECT_FALSE(port.RanControllerFrame());
    lockstep.Stop();
    Frame();
    EXPECT_TRUE(port.RanControllerFrame());
}

TEST_F(PlayerSideTest, TheAdvanceLockHoldsTheCountdownAndRepeatsTheNewestWord) {
    application::InputUserRef user = MakeUser(kRightDeviceBit);
    Side(0).SetOperator(user.Get(), false);
    Frame();
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetSceneAdvanceLock(true);
    user->currentBits = 0;
    services.recording = true;
    Frames(3);
    EXPECT_EQ(PlayerPort::kAdvanceLockFrames, port.AdvanceLockCountdown());
    for (int age = 0; age < 4; ++age) EXPECT_EQ(kRightWord, Side(0).history->WordAt(age)) << age;
    EXPECT_TRUE(Side(0).keyReplayQueue.empty());  // nothing is recorded meanwhile
    pause.SetSceneAdvanceLock(false);
    Frames(24);
    EXPECT_EQ(1, port.AdvanceLockCountdown());
    Frame();
    EXPECT_EQ(0, port.AdvanceLockCountdown());
    EXPECT_EQ(0u, Side(0).history->WordAt(0));
    EXPECT_EQ(25u, Side(0).keyReplayQueue.size());
}

// Words are written newest first at (index - 1) mod 4096; after 4096 frames the oldest go.
TEST_F(PlayerSideTest, TheHistoryKeepsTheNewest4096WordsNewestFirst) {
    application::InputUserRef user = MakeUser(0);
    Side(1).SetOperator(user.Get(), false);
    for (int frame = 0; frame < application::InputHistory::kLength + 2; ++frame) {
        user->currentBits = frame % 2 == 0 ? kRightDeviceBit : 0;
        Frame();
        EXPECT_GE(Side(1).history->Index(), 0);
    }
    const application::InputHistory& history = *Side(1).history;
    EXPECT_EQ(application::InputHistory::kLength - 2, history.Index());
    EXPECT_EQ(0u, history.WordAt(0));
    EXPECT_EQ(kRightWord, history.WordAt(1));
    EXPECT_EQ(0u, history.WordAt(application::InputHistory::kLength));
    // The mash count reads only the ring: asking for more than 4096 words counts 4095 changes.
    EXPECT_EQ(application::InputHistory::kLength - 1, history.CountDirectionChanges(1 << 20));
    EXPECT_EQ(0u, Side(0).history->WordAt(0));  // a side without a user feeds 0 words
}

TEST_F(PlayerSideTest, AHumanSideWithoutMovementRequestsIdleAndMashingSpeedsAHeldFighterUp) {
    Body body;
    Side(0).SetDelegate(&body);
    application::InputUserRef user = MakeUser(0);
    Side(0).SetOperator(user.Get(), false);
    Frame();
    // The input step's idle, then the rules step's idle and neutral (id -1 here) of locked controls.
    EXPECT_EQ((std::vector<int32_t>{kIdleId, kIdleId, -1}), body.requests);
    body.stateKind = PlayerController::kMashStateKind;
    Side(0).mashRecovery = true;
    for (int i = 0; i < 12; ++i) {
        user->currentBits = i % 2 == 0 ? kRightDeviceBit : 0;
        Frame();
    }
    EXPECT_FLOAT_EQ(2.2f, body.rate);  // six presses: 12 direction changes
    for (int i = 0; i < 60; ++i) {
        user->currentBits = i % 2 == 0 ? kRightDeviceBit : 0;
        Frame();
    }
    EXPECT_FLOAT_EQ(PlayerController::kMashRateLimit, body.rate);
}

TEST_F(PlayerSideTest, ReplayKeysAreMirroredWhenTheFacingDiffers) {
    services.mode = "replay";
    // The opponent stands to the left: the input is mirrored now.
    Side(1).position = {-100, 0, 0};
    Side(0).keyReplayQueue = {{0x01, false}, {0x01, true}};
    class ReplayServices final : public application::PlayerSideServices {
    public:
        bool IsSceneMode(std::string_view name) const override { return name == "replay"; }
        bool IsReplayPlaying() const override { return true; }
    } replay;
    application::PlayerSideServices::Install(&replay);
    Side(0).UpdateInput();
    EXPECT_EQ(0x10u, Side(0).history->WordAt(0));
    Side(0).UpdateInput();
    EXPECT_EQ(0x01u, Side(0).history->WordAt(0));
    EXPECT_TRUE(Side(0).keyReplayQueue.empty());
    application::PlayerSideServices::Install(&services);
}

// The training recording stops at key_recode_limit_frame entries in both queues.
TEST_F(PlayerSideTest, TrainingRecordingStopsAtItsLimit) {
    services.running.insert("training_scene");
    Side(1).SetOperator(nullptr, true);
    Side(1).ResetRoundState();
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("key_record");
    const size_t limit = static_cast<size_t>(application::GamePlayerParams().keyRecordLimitFrame);
    Frames(static_cast<int>(limit) + 5);
    fighter_test::TrainingDummyOptions::GameOpponents().SetTrainingKeyRecord("");
    EXPECT_EQ(limit, Side(1).recordedKeys.size());
    EXPECT_EQ(limit, Side(1).keyReplayQueue.size());
}

TEST_F(PlayerSideTest, RoundStartPlacesBothFightersAndNamesTheirSoundSwitch) {
    Body left, right;
    Side(0).SetDelegate(&left);
    Side(1).SetDelegate(&right);
    Side(0).LoadCommandTable(10, 0, false);
    Side(1).LoadCommandTable(3, 0, false);
    Side(0).PlaceAvatarAtRoundStart();
    Side(1).PlaceAvatarAtRoundStart();
    EXPECT_EQ("character=f_0A", left.sound);
    EXPECT_EQ("character=f_03", right.sound);
    EXPECT_FALSE(left.left);
    EXPECT_TRUE(right.left);
    EXPECT_EQ(-right.position.x, left.position.x);
    // Standing on one spot the facing decides the mirroring; otherwise where the opponent is.
    EXPECT_TRUE(Side(1).IsInputMirrored());
    Side(0).position = {-50, 0, 0};
    EXPECT_FALSE(Side(0).IsInputMirrored());
    right.stateKind = PlayerController::kNoMirrorStateKind;
    Side(1).position = {-100, 0, 0};
    EXPECT_TRUE(Side(1).IsInputMirrored());
}

// ---- User bindings ----

TEST_F(PlayerSideTest, UsersBindOnceFromTheFirstCreditLineWithUsersAndNeverAgain) {
    // The port may have bound users in an earlier test; a fresh binding needs a fresh port, so
    // this test reads what the port binds when it has not yet.
    if (port.AreUsersBound()) GTEST_SKIP() << "the port's users were bound before";
    Frame();
    EXPECT_FALSE(port.AreUsersBound());
    application::InputUserRef first = MakeUser(kRightDeviceBit);
    services.users = {first};
    Frame();
    EXPECT_TRUE(port.AreUsersBound());
    EXPECT_EQ(first.Get(), port.UserOperations(0).User());
    EXPECT_EQ(nullptr, port.UserOperations(1).User());

    application::InputUserRef second = MakeUser(0);
    services.users = {first, second};
    Frame();
    EXPECT_EQ(nullptr, port.UserOperations(1).User());
    services.users = {second, first};
    Frame();
    EXPECT_EQ(first.Get(), port.UserOperations(0).User());
    // A side whose controller has no user of its own plays with the port's user of its side.
    EXPECT_EQ(kRightWord, Side(0).history->WordAt(0));
    EXPECT_EQ(0u, Side(1).history->WordAt(0));
    // One the rules bound to nobody plays nothing, until the next set-up.
    Side(0).SetInputUser(nullptr);
    Frame();
    EXPECT_EQ(0u, Side(0).history->WordAt(0));
    Side(0).SetOperator(nullptr, false);
    Frame();
    EXPECT_EQ(kRightWord, Side(0).history->WordAt(0));
}

// ---- Fighter bindings ----

struct BindingCase {
    int32_t kind;
    bool placed;
    vorlin::Vec3 expected;
};

TEST_F(PlayerSideTest, BindingsPlaceTheHeldFighterByKind) {
    const BindingCase cases[] = {
        {0, true, {90, 5, 2}}, {1, true, {90, 1, 1}}, {2, true, {1, 5, 1}},
        {3, false, {1, 1, 1}}, {5, false, {1, 1, 1}}, {7, false, {1, 1, 1}},
    };
    for (const BindingCase& row : cases) {
        Body held, holder;
        held.position = {1, 1, 1};
        holder.position = {100, 10, 4};
        Side(0).SetDelegate(&held);
        Side(1).SetDelegate(&holder);
        Side(0).binding = {row.kind, {10, 5, 2}};
        Side(1).binding = {};
        port.ResolveBindings();
        EXPECT_EQ(row.expected.x, held.position.x) << row.kind;
        EXPECT_EQ(row.expected.y, held.position.y) << row.kind;
        EXPECT_EQ(row.expected.z, held.position.z) << row.kind;
    }
}

TEST_F(PlayerSideTest, AHoldFollowsTheHoldersOffsetAndItsReleaseIsPostedOnBothFighters) {
    Body victim, holder;
    victim.position = {0, 0, 0};
    holder.position = {100, 0, 0};
    holder.left = true;
    Side(0).SetDelegate(&victim);
    Side(1).SetDelegate(&holder);
    Side(1).binding = {BindingRecord::kHeld, {30, 20, 0}};
    Side(0).binding = {BindingRecord::kHolding, {5, 0, 0}};
    port.ResolveBindings();
    EXPECT_TRUE(Side(0).bound);
    EXPECT_EQ(100 - 30 - 5, victim.position.x);
    EXPECT_EQ(20, victim.position.y);
    EXPECT_TRUE(victim.requests.empty());

    Side(1).binding = {};
    port.ResolveBindings();
    EXPECT_FALSE(Side(0).bound);
    EXPECT_EQ((std::vector<int32_t>{kJointId, kVictimLockId}), victim.requests);
    EXPECT_EQ(std::vector<int32_t>{kJointId}, holder.requests);
}

TEST_F(PlayerSideTest, TwoHoldsReleasedInOneFramePostFourJointReleases) {
    Body a, b;
    Side(0).SetDelegate(&a);
    Side(1).SetDelegate(&b);
    Side(0).bound = Side(1).bound = true;
    port.ResolveBindings();
    EXPECT_EQ(std::vector<int32_t>(2, kJointId), a.requests);
    EXPECT_EQ(std::vector<int32_t>(2, kJointId), b.requests);
}

TEST_F(PlayerSideTest, ABoundPairIsShiftedOntoTheStageTogether) {
    Body left, right;
    left.position = {700, 0, 0};
    right.position = {780, 0, 0};
    Side(0).SetDelegate(&left);
    Side(1).SetDelegate(&right);
    Side(0).binding = {1, {-100, 0, 0}};  // x := 880
    port.ResolveBindings();
    EXPECT_EQ(789.0f, left.position.x);
    EXPECT_EQ(689.0f, right.position.x);
    EXPECT_EQ(std::vector<int32_t>{kStageEdgeId}, left.requests);
    EXPECT_EQ(std::vector<int32_t>{kStageEdgeId}, right.requests);

    left.requests.clear();
    Side(0).binding = {1, {-100, 0, 0}};
    right.position = {600, 0, 0};  // x := 700: no correction, no edge hit
    port.ResolveBindings();
    EXPECT_TRUE(left.requests.empty());
}

TEST_F(PlayerSideTest, NearAttacksAreNearUpToTheDistanceItself) {
    Side(1).position = {50, 0, 0};
    const float near = Side(0).NearDistance();
    EXPECT_EQ(1, port.ClassifyNearAttack(0, {50 - near, 0, 0}));
    EXPECT_EQ(2, port.ClassifyNearAttack(0, {50 - near - 1, 0, 0}));
    EXPECT_EQ(0.0f, port.GetOpponentOffset(2, {3, 3, 3}).x);
}

// ---- Round handicaps ----

TEST_F(PlayerSideTest, VersusHandicapsFillTheGaugesOnTheFirstRoundOnly) {
    services.mode = "versus";
    for (int side = 0; side < 2; ++side) {
        Side(side).powerGauge.stockLimit = 2;
        Side(side).versusHandicap = side + 1;
    }
    port.ApplyRoundHandicaps();
    EXPECT_EQ(50.0f, Side(0).hdGauge.value);
    EXPECT_EQ(1.0f, Side(0).powerGauge.Shown());  // one stock's worth: the bar full
    EXPECT_EQ(100.0f, Side(1).hdGauge.value);
    EXPECT_EQ(2u, Side(1).powerGauge.stocks);
    EXPECT_EQ(100.0f, Side(1).powerGauge.fraction);

    ResetSides();
    services.round = 2;
    Side(0).versusHandicap = 2;
    port.ApplyRoundHandicaps();
    EXPECT_EQ(0.0f, Side(0).hdGauge.value);
    EXPECT_EQ(1.0f, port.AttackRate(0));
}

TEST_F(PlayerSideTest, NegativeVersusHandicapsCostHealthAtRoundStart) {
    services.mode = "versus";
    for (auto [level, health] : {std::pair{-2, 500}, {-1, 750}, {0, 1000}, {1, 1000}}) {
        Side(0).versusHandicap = level;
        Side(0).RestoreHealth();
        EXPECT_EQ(health, Side(0).health.current) << level;
    }
}

}  // namespace
}  // namespace player_side_test
