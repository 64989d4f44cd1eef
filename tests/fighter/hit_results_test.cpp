// Hit results on a player side: chip damage, combo scaling by mode (a heal stays a heal), no
// damage after a knock-out nor below 0 in training, hit stop, slow motion and guard stop, the
// guard stance the lever holds, the combo count's limit, dizziness, an own attack connecting (the
// trial and tutorial steps it passes, the statistics by its hit rank), the online points of the
// damage dealt, and the training counter hit.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/match/battle_profile.h"
#include "fighter/collision_engine.h"
#include "fighter/game_params.h"
#include "fighter/hit_results.h"
#include "fighter/training_input.h"
#include "player_side_fixture.h"

namespace player_side_test {
namespace {

using application::CollisionResult;
using application::EngineEvent;
using application::HitResults;
namespace hit_flag = application::hit_flag;

// A fighter body that records what hit handling asks of it.
class Fighter final : public AnimDelegateBase {
public:
    vorlin::Vec3 Position() const override { return position; }
    void SetPosition(const vorlin::Vec3& to) override { position = to; }
    // Ids are kept in the order they are asked for, so a test can check the first request alone or
    // the whole sequence.
    void PostEvent(int32_t id) override { requests.push_back(id); }
    int ActionCategory() const override { return stateKind; }
    int32_t CurrentEvent() const override { return currentEvent; }
    // Stored apart from the side's own hitStopFrames, so a test can tell whether a result stopped
    // the fighter object or the side.
    void SetHitStopFrames(int32_t frames) override { guardStop = frames; }
    void PostGuardOverride() override { ++guardChanges; }
    // Keeps the highest level raised so far: a guarded attack (1) after a hit (2) would still read
    // 2. A test that wants to see level 1 needs a fighter that has not hit yet.
    void RaiseAttackResult(int32_t level) override { connectLevel = std::max(connectLevel, level); }
    void SetHoldImmune(bool on) override { frozen = on; }

    vorlin::Vec3 position{0, 0, 0};
    int stateKind = 0;
    int32_t currentEvent = 0;
    std::vector<int32_t> requests;
    int32_t guardStop = 0;
    int guardChanges = 0;
    int32_t connectLevel = 0;
    bool frozen = false;
};

// Event ids the tests give the reactions they look for.
constexpr std::pair<EngineEvent, int32_t> kReactionIds[] = {
    {EngineEvent::kGuarded, 201},          {EngineEvent::kGuardCrash, 202},  {EngineEvent::kDizzy, 203},
    {EngineEvent::kHeavyGuard, 204},       {EngineEvent::kCrouchHeavyGuard, 205},
    {EngineEvent::kHeadDamage, 206},       {EngineEvent::kCounterDamage, 207},
    {EngineEvent::kReflect, 208},
};
// Resolved at run time, because the reactions get their ids only when SetUp writes them; a
// constant built from this before SetUp would hold another value.
int32_t Id(EngineEvent event) { return application::EngineEventId(event); }

// The training dummy's options the tests switch on.
class DummyOptions final : public application::TrainingDummySettings {
public:
    bool IsActionOptionSet() const override { return actionSet; }
    // The whole name must match, so only the one option a test stores in counterHit is on.
    bool IsCounterHitOption(std::string_view name) const override { return name == counterHit; }
    bool actionSet = false;
    std::string counterHit;
};

// Both sides get a recording fighter. Apply feeds a result to side 1, which makes side 0 the
// opponent; the tests of an own attack call ApplyHitResult directly with the side that struck.
class HitResultsTest : public PlayerSideTest {
protected:
    void SetUp() override {
        PlayerSideTest::SetUp();
        // Written after the base set-up, so these ids stand whatever the base puts into the table.
        // The table is global, so every test writes it afresh.
        for (auto [event, id] : kReactionIds) application::EngineEventIds[static_cast<size_t>(event)] = id;
        // The sides keep plain pointers into the fixture, so the fighters have to be members: they
        // then outlive the test body and are still there during TearDown.
        for (int side = 0; side < 2; ++side) Side(side).SetDelegate(&fighters[side]);
    }
    void TearDown() override {
        // The slot is global and may still point at options that lived on a test's stack, so it is
        // emptied before the next test can read it.
        application::TrainingDummySettings::Slot().Install(nullptr);
        EndTutorial();
        PlayerSideTest::TearDown();
    }
    // Side 1 takes the result.
    void Apply(const CollisionResult& r) { HitResults::ApplyHitResult(Side(1), r); }

    Fighter fighters[2];
};

// The least a struck side needs: kStruck, the damage and extra flags. Hit stop, stun, reaction and
// the rest keep their defaults until a test sets them.
CollisionResult Struck(int32_t damage, uint32_t flags = 0) {
    CollisionResult r;
    r.flags = hit_flag::kStruck | flags;
    r.damage = damage;
    return r;
}

TEST_F(HitResultsTest, ChipDamageLowersHealthCountsNoComboAndGainsAsABodyHit) {
    CollisionResult r = Struck(5, hit_flag::kChip);
    // The gauge gains are worked out from this total, not from the 5 damage, so the two values
    // differ on purpose.
    r.attackTotal = 30;
    // Both gauges are read before the hit, since the checks below compare the gain and not the
    // final value.
    const float power = Side(1).powerGauge.Shown();
    const float hd = Side(1).hdGauge.value;
    Apply(r);
    EXPECT_EQ(Side(1).health.current, 995);
    EXPECT_EQ(Side(1).comboCount, 0u);
    EXPECT_TRUE(Side(1).chipKO);
    const application::PlayerParams& params = application::GamePlayerParams();
    // The power rate is divided by 100 while the hd rate below is used as it is; the two
    // parameters are on different scales.
    EXPECT_FLOAT_EQ(Side(1).powerGauge.Shown() - power, 30 * params.skillPowerUpBodyHit / 100);
    EXPECT_FLOAT_EQ(Side(1).hdGauge.value - hd, 30 * params.ccPowerUpBodyHit);
}

// The stage's crowd hears an exciting hit once a classed attack lands past the second hit of a combo.
TEST_F(HitResultsTest, AClassedHitPastTheSecondOfAComboIsAnExcitingHitForTheAudience) {
    struct Ear final : application::BattleAudienceDispatcher::Listener {
        void Notify(int32_t code) override { codes.push_back(code); }
        std::vector<int32_t> codes;
    } ear;
    ear.LinkAudience();
    CollisionResult r = Struck(10);
    r.attackClass = 1;
    // The count goes 1, 2, 3, and only the third hit is past the second, so three hits give one
    // code.
    for (int hit = 0; hit < 3; ++hit) Apply(r);
    EXPECT_EQ(ear.codes, std::vector<int32_t>{application::BattleAudienceDispatcher::kExcitingHit});
    // This fourth hit is also past the second of the combo, so the class alone keeps the crowd
    // silent.
    r.attackClass = 0;
    Apply(r);
    EXPECT_EQ(ear.codes.size(), 1u) << "an attack of class 0 never excites the crowd";
}

TEST_F(HitResultsTest, ComboScalingByModeKeepsAFloorOfFourAndLeavesHealsAlone) {
    // The expected values fit 0.1 taken off per combo hit, with 0.2, 0.3 and 0.4 as the smallest
    // share left in modes 0, 2 and 3. Mode 1 does not scale.
    const application::ComboDamageRates rates{0.1f, 0.2f, 0.3f, 0.4f};
    // Worked rows: 100 in combo 5 keeps half, 50. In combo 9 only 10 would be left, so the share
    // of the mode decides: 20, 30 or 40. In mode 0 a damage of 2 is raised to 4, while 0 and -50
    // come back unchanged; mode 1 leaves even the 2 alone.
    const struct {
        int32_t damage;
        uint32_t combo;
        int32_t mode;
        int32_t scaled;
    } cases[] = {
        {2, 0, 1, 2},    {2, 0, 0, 4},     {100, 5, 0, 50},   {100, 9, 0, 20},   {100, 9, 2, 30},
        {100, 9, 3, 40}, {100, 9, 1, 100}, {-50, 3, 0, -50}, {-50, 3, 1, -50}, {0, 3, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(application::ScaleComboDamage(c.damage, c.combo, c.mode, rates), c.scaled)
            << c.damage << " in combo " << c.combo << " mode " << c.mode;
    }
}

TEST_F(HitResultsTest, AScriptedHealHealsAStandingFighterOnly) {
    Side(1).health.current = 500;
    // A running combo would bring in scaling and its least damage of 4, so the heal is tested
    // where it could go wrong.
    Side(1).comboCount = 3;
    HitResults::ApplyDamage(Side(1), -50, false, false, 0, false, -1);
    EXPECT_EQ(Side(1).health.current, 550) << "not 4 damage";
    // 990 + 50 would be 1040; health stops at its full 1000.
    Side(1).health.current = 990;
    HitResults::ApplyDamage(Side(1), -50, false, false, 0, false, -1);
    EXPECT_EQ(Side(1).health.current, 1000);
    // Below 0 means knocked out. Health of exactly 0 is another case, the one training damage
    // stops at.
    Side(1).health.current = -1;
    HitResults::ApplyDamage(Side(1), -50, false, false, 0, false, -1);
    EXPECT_EQ(Side(1).health.current, -1) << "a knocked-out fighter stays down";
}

TEST_F(HitResultsTest, AfterAKnockOutNoDamageLands) {
    port.SetKOSeen(true);
    Apply(Struck(100));
    // Side 0 is damaged through ApplyDamage directly, so the rule is shown to hold there too and
    // not only on the way through a whole result.
    HitResults::ApplyDamage(Side(0), 100, false, true, 1, false, -1);
    EXPECT_EQ(Side(1).health.current, 1000);
    EXPECT_EQ(Side(0).health.current, 1000);
    EXPECT_EQ(Side(1).hit.lastDamage, 100) << "the bookkeeping still runs";
}

TEST_F(HitResultsTest, TrainingDamageStopsAtZero) {
    services.running.insert("training_scene");
    // 50 - 100 would be -50, a knock-out; in the training scene the health is held at 0 instead.
    Side(1).health.current = 50;
    Apply(Struck(100));
    EXPECT_EQ(Side(1).health.current, 0);
}

TEST_F(HitResultsTest, HitStopHoldsTheStruckSideAndAGuardStopsTheFighterObject) {
    CollisionResult hit = Struck(10);
    hit.hitStop = 10;
    // The two stops go to different places: hitStop becomes the side's hitStopFrames,
    // struckHitStop becomes pushBackHold.
    hit.struckHitStop = 6;
    Apply(hit);
    EXPECT_EQ(Side(1).hitStopFrames, 10);
    EXPECT_EQ(Side(1).hitStopSubCounter, 1) << "a struck side plays the first frame";
    EXPECT_EQ(Side(1).pushBackHold, 6);

    // Cleared so that the 0 checked after the guard shows that the guard wrote nothing here, and
    // is not the rest of the first hit.
    Side(1).hitStopFrames = Side(1).hitStopSubCounter = 0;
    CollisionResult guard = Struck(0, hit_flag::kGuarded);
    guard.hitStop = 8;
    Apply(guard);
    EXPECT_EQ(Side(1).hitStopFrames, 0);
    EXPECT_EQ(fighters[1].guardStop, 8);

    CollisionResult slow = Struck(10);
    slow.hitSlow = 20;
    slow.hitStop = 10;
    // The frames already spent in hit stop are added to the slow motion: 20 + 3 = 23. The hitStop
    // of 10 in the same result is dropped.
    Side(1).framesInHitStop = 3;
    Apply(slow);
    EXPECT_EQ(application::SlowMotion::Instance().FramesLeft(), 23);
    EXPECT_EQ(Side(1).hitStopFrames, 0) << "slow motion instead of hit stop";
    EXPECT_EQ(Side(1).pushBackHold, 0);
}

TEST_F(HitResultsTest, AGuardReactionTakesTheStanceTheLeverHolds) {
    // Each row gives the reaction the result asks for, the lever held, the reaction that should be
    // requested, and whether the guard had to be turned. A guard reaction follows the lever in
    // both directions; when it already fits, no guard change is posted.
    const struct {
        const char* what;
        EngineEvent reaction;
        application::BattleInputWord lever;
        EngineEvent requested;
        int guardChanges;
    } cases[] = {
        {"standing guard while down-back is held", EngineEvent::kHeavyGuard, 0x40, EngineEvent::kCrouchHeavyGuard, 1},
        {"standing guard while back is held", EngineEvent::kHeavyGuard, 0x08, EngineEvent::kHeavyGuard, 0},
        {"crouching guard while standing", EngineEvent::kCrouchHeavyGuard, 0, EngineEvent::kHeavyGuard, 1},
        {"a damage reaction is not turned", EngineEvent::kHeadDamage, 0x40, EngineEvent::kHeadDamage, 0},
    };
    for (const auto& c : cases) {
        fighters[1].requests.clear();
        fighters[1].guardChanges = 0;
        // The history is not cleared between rows. Each row pushes its own word, 0 for a free
        // lever included, so the newest entry is the one that counts.
        Side(1).history->Push(c.lever);
        CollisionResult r = Struck(0, hit_flag::kGuarded);
        r.reaction = Id(c.reaction);
        Apply(r);
        // Asserted, because front() on an empty vector is undefined.
        ASSERT_FALSE(fighters[1].requests.empty()) << c.what;
        EXPECT_EQ(fighters[1].requests.front(), Id(c.requested)) << c.what;
        EXPECT_EQ(fighters[1].guardChanges, c.guardChanges) << c.what;
        // The side remembers the reaction after the turn, not the one the result carried.
        EXPECT_EQ(Side(1).hit.lastReaction, Id(c.requested)) << c.what;
    }
}

TEST_F(HitResultsTest, TheComboCountStopsAt99AndAReflectIsNoComboHit) {
    Apply(Struck(10));
    EXPECT_EQ(Side(1).comboCount, 1u);
    CollisionResult reflect = Struck(10);
    // Same damage as the counted hit before, so only the reaction keeps the count at 1.
    reflect.reaction = Id(EngineEvent::kReflect);
    Apply(reflect);
    EXPECT_EQ(Side(1).comboCount, 1u);
    // Set to the limit directly; one more combo hit would make 100. The shown count is not set
    // here, so its 99 comes from the call.
    Side(1).comboCount = 99;
    Apply(Struck(0, hit_flag::kComboHit));
    EXPECT_EQ(Side(1).comboCount, 99u);
    EXPECT_EQ(Side(1).shownComboCount, 99u);
}

TEST_F(HitResultsTest, StunThatEmptiesTheGaugeQueuesDizzinessAndShowsTheBanner) {
    EventLog log;
    // The stun equals what is left in the gauge, so reaching exactly 0 already counts as empty.
    Side(1).stunGauge.value = 10;
    // Hit stop is running beforehand so that the check for 0 proves dizziness clears it.
    Side(1).hitStopFrames = 5;
    CollisionResult r = Struck(10);
    r.stun = 10;
    Apply(r);
    ASSERT_EQ(Side(1).delayedEvents.size(), 1u);
    EXPECT_EQ(Side(1).delayedEvents[0].eventId, Id(EngineEvent::kDizzy));
    // Dizziness is not posted at once but waits in the delayed events with one frame to go.
    EXPECT_EQ(Side(1).delayedEvents[0].framesLeft, 1);
    EXPECT_EQ(Side(1).hitStopFrames, 0);
    const auto banner = std::find(log.names.begin(), log.names.end(), "Player2MessageAnimationStart");
    // Asserted before the position is used: names and arguments run in parallel, and an index
    // taken from end() would read past the arguments. Side 1 shows up as Player2 in the event
    // name.
    ASSERT_NE(banner, log.names.end());
    EXPECT_EQ(application::UIValueNumber(log.arguments[static_cast<size_t>(banner - log.names.begin())].data(), 1, 0),
              6);
}

TEST_F(HitResultsTest, GuardDamageThatEmptiesTheGuardGaugeCrushesTheGuard) {
    Side(1).guardGauge.value = 15;
    CollisionResult r = Struck(0, hit_flag::kGuarded | hit_flag::kNoGaugeGain);
    // Two guarded hits are needed: 15 - 10 leaves 5 and no reaction, and the second takes the
    // gauge past empty and requests the crash.
    r.guardCrash = 10;
    // A total that would normally fill the power gauge, so its 0 below is due to kNoGaugeGain.
    r.attackTotal = 50;
    Apply(r);
    EXPECT_FLOAT_EQ(Side(1).guardGauge.value, 5);
    EXPECT_TRUE(fighters[1].requests.empty());
    EXPECT_FLOAT_EQ(Side(1).powerGauge.Shown(), 0) << "GaugeParam stops the gains";
    Apply(r);
    EXPECT_EQ(fighters[1].requests, std::vector<int32_t>{Id(EngineEvent::kGuardCrash)});
    Side(1).guardPin = true;
    // Refilled to 15, so an unpinned gauge would drop to 5 and the pin is what keeps it.
    Side(1).guardGauge.value = 15;
    Apply(r);
    EXPECT_FLOAT_EQ(Side(1).guardGauge.value, 15) << "a pinned guard gauge takes nothing";
}

TEST_F(HitResultsTest, AnOwnAttackThatConnectsTakesTheSideIndexAndRequestsHitOrGuarded) {
    CollisionResult hit;
    hit.flags = hit_flag::kConnected | hit_flag::kDealtDamage;
    HitResults::ApplyHitResult(Side(1), hit);
    EXPECT_EQ(port.SideIndex(), 1);
    EXPECT_EQ(fighters[1].requests, std::vector<int32_t>{kHitId});
    // A clean hit raises level 2 and a guarded attack level 1. The second half uses side 0, whose
    // fighter still stands at level 0, because the recorder only keeps the highest.
    EXPECT_EQ(fighters[1].connectLevel, 2);

    CollisionResult guarded;
    guarded.flags = hit_flag::kConnected | hit_flag::kMetGuard;
    HitResults::ApplyHitResult(Side(0), guarded);
    EXPECT_EQ(port.SideIndex(), 0);
    EXPECT_EQ(fighters[0].requests, std::vector<int32_t>{Id(EngineEvent::kGuarded)});
    EXPECT_EQ(fighters[0].connectLevel, 1);
}

// The attacker's view of a contact, the counterpart of Struck: it goes to the side whose attack
// landed, and the flags say whether it dealt damage or met a guard.
CollisionResult Connected(uint32_t flags) {
    CollisionResult r;
    r.flags = hit_flag::kConnected | flags;
    return r;
}

// A body attack that hits passes a trial or tutorial step that wants a hit of the fighter's current
// action; a guarded one passes nothing. The own-throw flag is the tutorial step's kind.
TEST_F(HitResultsTest, ABodyHitPassesTheTrialAndTutorialStepsOfTheCurrentAction) {
    // Attack actions lie strictly between 46 and 89.
    application::EngineEventIds[static_cast<size_t>(EngineEvent::kBackRoll)] = 50;
    application::EngineEventIds[static_cast<size_t>(EngineEvent::kTurnAround)] = 90;
    services.running.insert("trial_battle_bg_scene");
    application::TutorialProgress::SetRunning(true);
    PlayerController& player = Side(0);
    // Two steps for each list, actions 60 and then 61, both inside the attack range. The adds are
    // asserted because the positions checked below mean nothing if a step was refused. Only the
    // second tutorial step asks for the own-throw kind.
    ASSERT_TRUE(player.AddTrialEntry(60, true, 0, false));
    ASSERT_TRUE(player.AddTrialEntry(61, true, 1, false));
    ASSERT_TRUE(player.AddTutorialCommand(0, 60, 0, false));
    ASSERT_TRUE(player.AddTutorialCommand(1, 61, 0, true));
    player.tutorial.countsHits = true;
    // One hit is enough for a step, so a single result moves the tutorial on.
    player.tutorial.targetCount = 1;
    fighters[0].currentEvent = 60;

    HitResults::ApplyHitResult(player, Connected(hit_flag::kMetGuard));
    EXPECT_EQ(player.trial.position, 0) << "a guarded attack";
    EXPECT_EQ(player.tutorialPosition, 0) << "a guarded attack";
    HitResults::ApplyHitResult(player, Connected(hit_flag::kDealtDamage));
    EXPECT_EQ(player.trial.position, 1);
    EXPECT_EQ(player.tutorialPosition, 1);

    // No action change runs in this test, so the arming it would bring is done by hand.
    player.trial.hitArmed = true;  // as the next action starts
    fighters[0].currentEvent = 61;
    HitResults::ApplyHitResult(player, Connected(hit_flag::kDealtDamage));
    EXPECT_EQ(player.tutorialPosition, 1) << "the step wants the own-throw kind";
    HitResults::ApplyHitResult(player, Connected(hit_flag::kDealtDamage | hit_flag::kLastHitThrow));
    EXPECT_EQ(player.trial.position, 2);
    EXPECT_EQ(player.tutorialPosition, 2);
}

// A connected attack counts into the trophy counter of its hit command rank (cancel ranks 6 to 10
// with 1 to 5), or of its attack kind when the command has no hit rank.
TEST_F(HitResultsTest, ConnectedAttacksCountByTheirHitCommandRank) {
    // Side 0 belongs to the primary user; no scene runs.
    class PrimarySide0 final : public application::PlayerSideServices {
    public:
        // Takes the place of the fixture's services for as long as it lives and puts them back in
        // its destructor, so they return even if the test leaves early.
        explicit PrimarySide0(application::PlayerSideServices& restore) : restore_(restore) { Install(this); }
        ~PrimarySide0() override { Install(&restore_); }
        bool IsSceneMode(std::string_view) const override { return false; }
        bool IsSceneRunning(std::string_view) const override { return false; }
        int SideUserDevice(int side) const override { return side == 0 ? 0 : -1; }
        int PrimaryUserIndex() const override { return 0; }

    private:
        application::PlayerSideServices& restore_;
    } primary(services);
    // Ranks 1 to 5 count in counter rank - 1 and ranks 6 to 10 in rank - 6: 3 gives 2, 7 gives 1,
    // 10 gives 4. Rank 0 falls back to the attack kind, so kind 2 gives 1. Rank 11 counts nowhere
    // and does not fall back, or kind 1 would show in counter 0.
    const struct {
        int32_t attackKind;
        int32_t hitRank;
        int counter;  // -1 none
    } cases[] = {
        {1, 3, 2}, {2, 0, 1}, {0, 7, 1}, {4, 10, 4}, {1, 11, -1}, {0, 0, -1},
    };
    auto& counters = application::BattleProfile::Instance().trophyCounters;
    // The profile outlives the test, so its counters are copied here and put back at the end.
    const auto saved = counters;
    for (const auto& c : cases) {
        // Cleared for each row, so the loop over all five counters also catches a hit counted in a
        // second place.
        counters = {};
        Side(0).currentAttackKind = c.attackKind;
        Side(0).currentAttackIds = {c.hitRank, 0, 60};
        Side(0).hit.attackStartMark = true;
        HitResults::ApplyHitResult(Side(0), Connected(hit_flag::kDealtDamage));
        for (int counter = 0; counter < 5; ++counter)
            EXPECT_EQ(counters[static_cast<size_t>(counter)], counter == c.counter ? 1 : 0)
                << "kind " << c.attackKind << " rank " << c.hitRank << " counter " << counter;
    }
    counters = saved;
}

// The damage a side takes earns the opponent's fighter at the front of its team as many online
// points; no points without a fighter at the front, nor for a hit this side's own throw voids.
TEST_F(HitResultsTest, DamageTakenEarnsTheOpponentsFrontFighterOnlinePoints) {
    application::BattleProfile& profile = application::BattleProfile::Instance();
    // A copy, not a reference: the record is changed through team below and has to be put back
    // whole.
    const application::BattleProfile::SideRecord saved = profile.Side(0);
    application::TeamRecord& team = profile.Side(0).team;
    team.members[0].fighterId = 5;
    team.count = 1;
    team.frontIndex = 0;
    profile.Side(0).avatarPoints.clear();

    // Side 1 takes the 100, so the points go to side 0.
    Apply(Struck(100));
    EXPECT_EQ(profile.FrontAvatarPoint(0).points, 100u);
    Apply(Struck(100, hit_flag::kLastHitThrow));
    EXPECT_EQ(profile.FrontAvatarPoint(0).points, 100u) << "a voided hit";
    // With a count of 1 the only valid index is 0, so index 1 stands for a team with nobody left
    // at the front.
    team.frontIndex = 1;  // the only member retired
    Apply(Struck(100));
    EXPECT_EQ(profile.Side(0).avatarPoints.size(), 1u) << "no record for a missing front fighter";
    profile.Side(0) = saved;
}

TEST_F(HitResultsTest, TheTrainingCounterHitOptionTurnsTheFirstHitIntoACounterHit) {
    DummyOptions options;
    options.actionSet = true;
    options.counterHit = "ONE_ATTACK";
    application::TrainingDummySettings::Slot().Install(&options);
    services.running.insert("training_scene");
    Side(1).SetOperator(nullptr, true);
    CollisionResult r = Struck(100);
    r.reaction = Id(EngineEvent::kHeadDamage);
    Apply(r);
    // The order matters: the reaction of the result is requested first and the counter reaction
    // follows it.
    EXPECT_EQ(fighters[1].requests,
              (std::vector<int32_t>{Id(EngineEvent::kHeadDamage), Id(EngineEvent::kCounterDamage)}));
    // 100 becomes 125, and 1000 - 125 = 875.
    EXPECT_EQ(Side(1).health.current, 875) << "a quarter more damage";

    fighters[1].requests.clear();
    // The same result again, but side 1 is now in a combo, so the option no longer applies.
    Apply(r);
    EXPECT_EQ(fighters[1].requests, std::vector<int32_t>{Id(EngineEvent::kHeadDamage)}) << "only the first hit";
}

}  // namespace
}  // namespace player_side_test
