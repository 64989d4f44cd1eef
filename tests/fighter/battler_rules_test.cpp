// The controllers' rules step and command judgement: delayed events, the knock-out (and the debug
// score reset it makes), hit stop, the guard action in the input's frame of reference, push-back on
// the stage, the costs and conditions a matched command must meet, and the training dummy's
// own back steps and dashes and its refusal to walk forward while it guards.
#include <gtest/gtest.h>

#include <functional>

#include "battle/match/battle_profile.h"
#include "debug/cheat_flags.h"
#include "fighter/player_port.h"
#include "fighter/rules_step.h"
#include "player_side_fixture.h"
#include "training_dummy_fixture.h"

namespace player_side_test {
namespace {

using application::CommandEntryRecord;
using application::EngineEvent;

// Arbitrary but distinct ids. SetUp writes those from 110 to 119 into the engine's event table, so
// a recorded number points back to exactly one event.
constexpr int32_t kGuardActionId = 110;
constexpr int32_t kGuardActionEndId = 111;
constexpr int32_t kChipKOId = 112;
constexpr int32_t kHeavyKOId = 113;
constexpr int32_t kKnockedOutId = 114;
constexpr int32_t kNeutralId = 115;
constexpr int32_t kModeId = 116;
constexpr int32_t kWalkForwardId = 117;
constexpr int32_t kBackStepId = 118;
constexpr int32_t kDashId = 119;
// Not entered in the event table, so a request for it can only come from the delayed event or
// command entry that a test made with it.
constexpr int32_t kPunchId = 200;

// A fighter that records requests and holds, with a state kind and a pending category change.
class RulesBody final : public AnimDelegateBase {
public:
    bool IsMirrored() const override { return left; }
    vorlin::Vec3 Position() const override { return position; }
    void SetPosition(const vorlin::Vec3& to) override { position = to; }
    // Requests are only recorded, in order, and no action starts. The category therefore stays
    // what the test set, and a rule that still applies on the next step asks again.
    void PostEvent(int32_t id) override { requests.push_back(id); }
    // Counts the held frames, so a test can tell a frame that hit stop froze from one that played.
    void HoldHitStop() override { ++holds; }
    int ActionCategory() const override { return stateKind; }
    bool IsTransitionPending() const override { return pending; }

    vorlin::Vec3 position{0, 0, 0};
    bool left = false;
    // Returned as the action category. The cancel cases set it to 3; the other tests leave it at
    // 0.
    int stateKind = 0;
    bool pending = false;
    int holds = 0;
    std::vector<int32_t> requests;
};

// Binds each side to a recording body, so a test sets fields on a side, runs a rules step or a
// command, and reads the outcome as event ids. Side 0 is the one under test; side 1 serves as the
// opponent, whose position, health and received events matter to some rules.
class BattlerRulesTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        // The table is shared program state rather than part of the sides, so it is filled before
        // each test instead of relying on what an earlier one left there.
        for (auto [event, id] : {std::pair{EngineEvent::kGuardAction, kGuardActionId},
                                 {EngineEvent::kGuardActionEnd, kGuardActionEndId},
                                 {EngineEvent::kChipKO, kChipKOId},
                                 {EngineEvent::kHeavyAttackKO, kHeavyKOId},
                                 {EngineEvent::kKnockedOut, kKnockedOutId},
                                 {EngineEvent::kNeutral, kNeutralId},
                                 {EngineEvent::kModeActivate, kModeId},
                                 {EngineEvent::kWalkForward, kWalkForwardId},
                                 {EngineEvent::kNormalBS, kBackStepId},
                                 {EngineEvent::kDash, kDashId}}) {
            application::EngineEventIds[static_cast<size_t>(event)] = id;
        }
        Side(0).SetDelegate(&self);
        Side(1).SetDelegate(&other);
        // Controls are unlocked for the length of a test; TearDown locks them again before the
        // base fixture is taken down.
        port.SetControlsLocked(false);
    }
    void TearDown() override {
        port.SetControlsLocked(true);
        PlayerSideTest::TearDown();
    }
    // The requests of side 0 since the last call, guard-action ends left out.
    std::vector<int32_t> Requests() {
        std::vector<int32_t> seen;
        // Guard-action ends are dropped so that tests can compare whole lists, whether or not a
        // step also ended a guard action.
        for (int32_t id : self.requests)
            if (id != kGuardActionEndId) seen.push_back(id);
        // Emptying the record makes each call cover only the steps since the one before. The
        // opponent's record is not touched here and keeps growing through a test.
        self.requests.clear();
        return seen;
    }

    // The sides are given plain pointers to these bodies, which live as members so that they last
    // through TearDown.
    RulesBody self;
    RulesBody other;
};

TEST(DelayedEventsTest, AnEventQueuedWithNFramesIsDueOnStepNPlusOne) {
    // The first call takes 8 and 9, whose counts are zero or below, in queue order, and uses up
    // the one frame of 7. The second call takes 7 and leaves the queue empty.
    std::vector<application::DelayedEvent> events{{7, 1}, {8, 0}, {9, -4}};
    EXPECT_EQ(application::TakeDueEvents(events), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(application::TakeDueEvents(events), (std::vector<int32_t>{7}));
    EXPECT_TRUE(events.empty());
}

TEST_F(BattlerRulesTest, ADelayedEventIsRequestedOnTheSecondRulesStepAndARoundResetDropsIt) {
    Side(0).QueueDelayedEvent(kPunchId, 1);
    Side(0).UpdateRules();
    EXPECT_TRUE(Requests().empty());
    Side(0).UpdateRules();
    EXPECT_EQ(Requests(), std::vector<int32_t>{kPunchId});
    // Queued again with the same delay. Two steps were enough to request it above, so silence
    // after two steps here shows that the reset removed it and did not merely postpone it.
    Side(0).QueueDelayedEvent(kPunchId, 1);
    Side(0).ResetRoundState();
    Side(0).UpdateRules();
    Side(0).UpdateRules();
    EXPECT_TRUE(Requests().empty());
}

TEST_F(BattlerRulesTest, ZeroHealthIsNoKnockOutButBelowZeroKnocksOutEveryFrame) {
    // The limit is strict: a fighter at exactly 0 fights on, and -1 is the first value that counts
    // as knocked out.
    Side(0).health.current = 0;
    Side(0).UpdateRules();
    EXPECT_TRUE(Requests().empty());
    Side(0).health.current = -1;
    // Nothing latches the knock-out, so both steps request it. Code that reacts to these events
    // must cope with repeats.
    for (int frame = 0; frame < 2; ++frame) {
        Side(0).UpdateRules();
        EXPECT_EQ(Requests(), std::vector<int32_t>{kHeavyKOId});
    }
    // One event per knocked-out step, two in all. This must be checked before the next step,
    // because the opponent's record is not cleared in between.
    EXPECT_EQ(other.requests, (std::vector<int32_t>{kKnockedOutId, kKnockedOutId}));
    // The flag swaps the heavy knock-out for the chip one; the two are not requested together.
    Side(0).chipKO = true;
    Side(0).UpdateRules();
    EXPECT_EQ(Requests(), std::vector<int32_t>{kChipKOId});
}

// With the developer's debug text on, a knock-out starts the opponent's total score again.
TEST_F(BattlerRulesTest, AKnockOutUnderTheDebugTextSwitchClearsTheOpponentsTotalScore) {
    application::BattleProfile& profile = application::BattleProfile::Instance();
    // The profile is a single shared instance, so both scores are kept here and put back at the
    // end for the tests that follow.
    const uint32_t saved[2] = {profile.Side(0).totalScore, profile.Side(1).totalScore};
    profile.Side(0).totalScore = 300;
    profile.Side(1).totalScore = 500;
    Side(0).health.current = -1;
    Side(0).UpdateRules();
    EXPECT_EQ(profile.Side(1).totalScore, 500u) << "the switch is off";
    // The switch is shared too, so it is on for just one step. Health is still -1, and since a
    // knock-out counts on every step, this second one is enough to trigger the reset.
    application::CheatFlags::Instance().Set(0, 0, true);
    Side(0).UpdateRules();
    application::CheatFlags::Instance().Set(0, 0, false);
    EXPECT_EQ(profile.Side(1).totalScore, 0u);
    EXPECT_EQ(profile.Side(0).totalScore, 300u) << "the knocked-out side keeps its score";
    profile.Side(0).totalScore = saved[0];
    profile.Side(1).totalScore = saved[1];
}

TEST_F(BattlerRulesTest, HitStopWithASubCounterPlaysItsFirstFramesAndHoldsTheRest) {
    // Of the 3 frames, the sub-counter lets the first 1 play and the other 2 are held, which gives
    // 0 holds after the first step and 2 after the third.
    Side(0).hitStopFrames = 3;
    Side(0).hitStopSubCounter = 1;
    Side(0).guardAction = true;  // cleared only on frames that play
    Side(0).UpdateRules();
    EXPECT_EQ(self.holds, 0);
    EXPECT_FALSE(Side(0).guardAction);
    // Raised again as a probe: it is still set after two more steps, so the held frames skipped
    // the part of the step that clears it.
    Side(0).guardAction = true;
    Side(0).UpdateRules();
    Side(0).UpdateRules();
    EXPECT_EQ(self.holds, 2);
    EXPECT_TRUE(Side(0).guardAction);
    // Counts the whole hit stop, the played frame included: 1 + 2 = 3.
    EXPECT_EQ(Side(0).framesInHitStop, 3);
    Side(0).UpdateRules();  // the hit stop is over: its length is kept, then cleared by the insensitive body
    EXPECT_EQ(Side(0).framesInHitStop, 0);
    EXPECT_EQ(Side(0).longestHitStop, 0u);
}

TEST_F(BattlerRulesTest, TheGuardActionNeedsTheFlagAndTheLeverBackInTheInputsFrame) {
    struct Case {
        bool flag;
        bool mirrored;  // the opponent stands to the left
        application::BattleInputWord word;
        bool expected;
    };
    // With the opponent to the right, 0x08 is the lever held back and 0x80 is not; with the
    // opponent to the left the two swap. The last row has the right lever but no flag, so the
    // lever alone is not enough.
    const Case cases[] = {
        {true, false, 0x08, true},  {true, false, 0x80, false}, {true, true, 0x80, true},
        {true, true, 0x08, false},  {false, false, 0x08, false},
    };
    for (const Case& c : cases) {
        Side(0).position = {0, 0, 0};
        // The side's facing comes from where the two sides stand. The body's own mirror flag stays
        // false in every case.
        Side(1).position = {c.mirrored ? -100.0f : 100.0f, 0, 0};
        Side(0).history->Push(c.word);
        // Set anew for each case because the step uses the flag up, whether or not a guard action
        // came of it.
        Side(0).guardAction = c.flag;
        Side(0).UpdateRules();
        const std::vector<int32_t> expected = c.expected ? std::vector<int32_t>{kGuardActionId} : std::vector<int32_t>{};
        EXPECT_EQ(Requests(), expected) << c.flag << c.mirrored << c.word;
        EXPECT_FALSE(Side(0).guardAction);
    }
}

TEST_F(BattlerRulesTest, PushBackMovesTheFighterWithinTheStageAndDecays) {
    // Close to the edge on purpose: 780 + 20 would be 800, but the step stops the fighter at 789.
    self.position = {780, 0, 0};
    Side(0).pushBackVelocity = 20;
    Side(0).UpdateRules();
    EXPECT_FLOAT_EQ(self.position.x, 789);
    EXPECT_LT(Side(0).pushBackVelocity, 20);
    Side(0).pushBackHold = 1;
    Side(0).pushBackVelocity = -20;
    // Back to the middle, so the stage edge cannot be the reason why the fighter stays put; only
    // the hold is left to explain it.
    self.position.x = 0;
    Side(0).UpdateRules();
    EXPECT_FLOAT_EQ(self.position.x, 0);  // held this frame
}

TEST_F(BattlerRulesTest, ACommandIsPerformedOnlyWhenItsCostsAndConditionsAllowIt) {
    struct Case {
        const char* what;
        CommandEntryRecord entry;
        // Runs after the reset and just before the command, so each case changes only the state it
        // names.
        std::function<void()> arrange;
        bool performed;
    };
    const auto entry = [](int32_t power, int32_t hd, int32_t rank, int32_t condition) {
        CommandEntryRecord record;
        record.event = kPunchId;
        record.needPower = power;
        record.needCounterPower = hd;
        record.commandRank = rank;
        record.condition = condition;
        return record;
    };
    // The stock row shows that a full stock pays for a power cost of 100 even with an empty bar.
    // The lever rows share condition 5, which passes at -1 and fails at 1.
    const Case cases[] = {
        {"plain", entry(0, 0, 0, 0), [] {}, true},
        {"one stock, empty bar", entry(100, 0, 0, 0), [this] { Side(0).powerGauge.stocks = 1; }, true},
        {"no stock", entry(100, 0, 0, 0), [] {}, false},
        {"opponent knocked out", entry(0, 0, 0, 0), [this] { Side(1).health.current = -1; }, false},
        {"cancel needs 50 HD", entry(0, 10, 6, 0), [this] {
             self.stateKind = 3;
             // The cancel takes 50 on top of the entry's own cost of 10, so 60 is needed and 59
             // falls one short.
             Side(0).hdGauge.value = 59;
         }, false},
        {"cancel with 60 HD", entry(0, 10, 6, 0), [this] {
             self.stateKind = 3;
             Side(0).hdGauge.value = 60;
         }, true},
        {"lid refuses ranked commands", entry(0, 0, 1, 0), [this] { Side(0).gaugeLidCount = 5; }, false},
        {"lever back condition", entry(0, 0, 0, 5), [this] { Side(0).leverValue = -1; }, true},
        {"lever back condition unmet", entry(0, 0, 0, 5), [this] { Side(0).leverValue = 1; }, false},
        {"style condition", entry(0, 0, 0, 9), [] {}, false},
    };
    for (const Case& c : cases) {
        // Drops what the previous case arranged on the sides. The delegates are bound again
        // afterwards, and the body's category and record, which belong to this fixture, are
        // cleared by hand.
        ResetSides();
        Side(0).SetDelegate(&self);
        Side(1).SetDelegate(&other);
        self.stateKind = 0;
        self.requests.clear();
        c.arrange();
        Side(0).OnCommand(c.entry);
        EXPECT_EQ(Requests(), c.performed ? std::vector<int32_t>{kPunchId} : std::vector<int32_t>{}) << c.what;
    }
}

TEST_F(BattlerRulesTest, ModeActivationIsRefusedWhileTheHDGaugeIsActive) {
    CommandEntryRecord mode;
    mode.event = kModeId;
    // The same entry is sent with the gauge active and then inactive, so the refusal can be laid
    // to this flag alone.
    Side(0).hdGauge.active = true;
    Side(0).OnCommand(mode);
    EXPECT_TRUE(Requests().empty());
    Side(0).hdGauge.active = false;
    Side(0).OnCommand(mode);
    EXPECT_EQ(Requests(), std::vector<int32_t>{kModeId});
}

// The training dummy acting on its own never walks forward under a guard option; the player
// steering it, or a key record, lifts the filter, and other guard options do not set it.
TEST_F(BattlerRulesTest, TheTrainingDummyDoesNotWalkForwardUnderAGuardOption) {
    // The last three rows keep the guard option that blocks walking in the first row and change
    // only the action or the key record, so each shows one way of lifting the filter.
    const struct {
        const char* what;
        const char* guard;
        const char* action;
        const char* keyRecord;
        bool walks;
    } cases[] = {
        {"guard", "GUARD", "STAND", "", false},
        {"guard then jump", "ONE_GUARD_JUMP", "STAND", "", false},
        {"guard crush only", "CRASH", "STAND", "", true},
        {"the player steers", "GUARD", "PLAYER", "", true},
        {"a key record runs", "GUARD", "STAND", "key_replay", true},
        {"the dummy acts as the computer", "GUARD", "CPU", "", true},
    };
    services.running.insert("training_scene");
    // The second argument makes this the computer's side.
    Side(0).SetOperator(nullptr, true);
    CommandEntryRecord walk;
    walk.event = kWalkForwardId;
    for (const auto& c : cases) {
        fighter_test::TrainingDummyOptions options{{"ACTION", c.action}, {"GUARD", c.guard}};
        options.Factory().SetTrainingKeyRecord(c.keyRecord);
        Side(0).OnCommand(walk);
        EXPECT_EQ(Requests(), c.walks ? std::vector<int32_t>{kWalkForwardId} : std::vector<int32_t>{}) << c.what;
    }
}

// The dummy set to back-step or dash does so on every rules step, but only as the computer's
// side in the training scene and while no key record runs.
TEST_F(BattlerRulesTest, TheTrainingDummyBackStepsOrDashesOnEveryRulesStep) {
    // The last three rows repeat the back step that works in the first row with one condition
    // changed each: a key record, the scene, or who runs the side.
    const struct {
        const char* what;
        const char* action;
        bool computer;
        bool training;
        const char* keyRecord;
        std::vector<int32_t> requests;
    } cases[] = {
        {"back step", "B_STEP", true, true, "", {kBackStepId}},
        {"dash", "DASH", true, true, "", {kDashId}},
        {"stand", "STAND", true, true, "", {}},
        {"a key record runs", "B_STEP", true, true, "key_record", {}},
        {"outside the training scene", "B_STEP", true, false, "", {}},
        {"a person's side", "B_STEP", false, true, "", {}},
    };
    application::AIFactory& opponents = fighter_test::TrainingDummyOptions::Factory();
    for (const auto& c : cases) {
        fighter_test::TrainingDummyOptions options{{"ACTION", c.action}};
        opponents.SetTrainingKeyRecord(c.keyRecord);
        opponents.SetSceneFlags(c.training, false);
        Side(0).SetOperator(nullptr, c.computer);
        // Two steps, with the record emptied between them, show that the request is made anew each
        // time and not just once when the option is set.
        for (int step = 0; step < 2; ++step) {
            Side(0).UpdateRules();
            EXPECT_EQ(Requests(), c.requests) << c.what << ", step " << step;
        }
    }
    // The last case leaves the training flag on, so it is turned off here. The key record needs no
    // such care, as that case already set it to empty.
    opponents.SetSceneFlags(false, false);
}

TEST_F(BattlerRulesTest, DebugLinesAreMadeOnlyWhileTheDebugTextSwitchIsOn) {
    application::CheatFlags& flags = application::CheatFlags::Instance();
    Side(0).comboCount = 7;
    Side(0).DrawDebugText();
    EXPECT_TRUE(Side(0).DebugText().empty());
    flags.Set(0, 0, true);
    Side(0).DrawDebugText();
    flags.Set(0, 0, false);
    EXPECT_NE(Side(0).DebugText().find("combo:7"), std::string::npos) << Side(0).DebugText();
    // Drawing with the switch off also removes the text of the previous draw, so no stale lines
    // stay behind.
    Side(0).DrawDebugText();
    EXPECT_TRUE(Side(0).DebugText().empty());
}

TEST(CancelRankTest, AttackKindsOneToFiveMapToSixToTen) {
    // Kinds 1 and 5 are raised by 5, to 6 and 10. Zero stays 0, and values already in the upper
    // range, 6 and 10, pass through unchanged instead of being raised twice.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 6}, {5, 10}, {6, 6}, {10, 10}};
    for (auto [kind, rank] : cases) EXPECT_EQ(application::CancelRankOfAttackKind(kind), rank) << kind;
}

}  // namespace
}  // namespace player_side_test
