// The gauge records and the controllers' gauge step, setters and between-battle recovery.
#include "fighter/gauges.h"

#include <gtest/gtest.h>

#include <cmath>

#include "player_side_fixture.h"

namespace {

using application::HardinessGauge;
using application::HDGauge;
using application::HealthGauge;
using application::PowerGauge;

TEST(HealthGauge, DamageLeavesZeroAliveAndGoesToMinusOneBelow) {
    struct Case {
        int32_t current, amount, after;
    };
    for (const Case& row : std::initializer_list<Case>{
             {100, 100, 0}, {100, 101, -1}, {0, 1, -1}, {-1, 0, 0}, {900, -500, 1000}, {5, INT32_MIN, 1000}}) {
        HealthGauge health;
        health.current = row.current;
        EXPECT_EQ(row.after, health.Damage(row.amount)) << row.current << " - " << row.amount;
    }
}

TEST(HardinessGauge, AnEmptiedGaugeRefillsAndThenBlocksForItsBlockTime) {
    HardinessGauge stun;
    stun.blockTime = 3;
    stun.Damage(100);
    EXPECT_EQ(0.0f, stun.value);
    EXPECT_EQ(60, stun.recoveryDelay);
    EXPECT_TRUE(stun.Update(false));
    EXPECT_EQ(100.0f, stun.value);
    for (int frame = 0; frame < 2; ++frame) {
        stun.Damage(40);
        EXPECT_EQ(100.0f, stun.value) << frame;  // blocked
        stun.Update(false);
    }
    stun.Update(false);
    stun.Damage(40);
    EXPECT_EQ(60.0f, stun.value);
}

TEST(HardinessGauge, RecoveryWaitsForItsIntervalAndNotWhileHeld) {
    HardinessGauge guard;
    guard.recoveryInterval = 2;
    guard.Damage(10);
    EXPECT_FALSE(guard.Update(false));
    EXPECT_FALSE(guard.Update(false));
    EXPECT_FALSE(guard.Update(true));  // held: no recovery
    EXPECT_EQ(90.0f, guard.value);
    guard.Update(false);
    EXPECT_EQ(90.5f, guard.value);
    EXPECT_TRUE(guard.Update(false));  // 91: the integer part changed
}

// A gauge whose maximum is 0 (its ratio set to 0) stays empty but never counts as broken.
TEST(HardinessGauge, AZeroMaximumNeverLeavesTheGaugeBlockedForEver) {
    HardinessGauge guard;
    guard.blockTime = 60;
    guard.ratio = 0;
    guard.Reset();
    for (int frame = 0; frame < 5; ++frame) guard.Update(false);
    EXPECT_EQ(0, guard.blockCounter);
    guard.ratio = 1;
    guard.Damage(10);
    EXPECT_EQ(0.0f, guard.value);  // clamped: the value was 0
    for (int frame = 0; frame < 61; ++frame) guard.Update(false);
    EXPECT_GT(guard.value, 0.0f);
}

TEST(HDGauge, AnActiveGaugeIsDrainedOnlyByItsTickAndByCancels) {
    HDGauge hd;
    hd.value = 50;
    hd.active = true;
    hd.Add(-20);
    hd.AddGain(20);
    EXPECT_EQ(50.0f, hd.value);
    hd.consumeSpeed = 30;
    hd.Tick();
    EXPECT_EQ(20.0f, hd.value);
    hd.AddCancel(-25, 60);
    EXPECT_EQ(0.0f, hd.value);
    EXPECT_FALSE(hd.active);
    EXPECT_EQ(60, hd.lock);
    hd.Add(10);  // locked: no gain
    EXPECT_EQ(0.0f, hd.value);
    hd.Tick();
    EXPECT_EQ(59, hd.lock);
    hd.SetRoundMaximum(250.7f);
    EXPECT_EQ(100.0f, hd.roundMaximum);
    hd.SetRoundMaximum(40.9f);
    EXPECT_EQ(40.0f, hd.roundMaximum);
    hd.SetRoundMaximum(std::nanf(""));
    EXPECT_EQ(0.0f, hd.roundMaximum);
    EXPECT_EQ(0.0f, HDGauge{.displayMaximum = 0}.Ratio());
}

TEST(PowerGauge, AddAndConsumeFollowTheirTable) {
    struct Case {
        float fraction;
        uint32_t stocks, limit;
        float add, consume;
        float fractionAfter;
        uint32_t stocksAfter;
    };
    const Case cases[] = {
        {0, 0, 1, 250, 0, 100, 1},                // one stock, the bar full
        {0, 0, 3, 250, 0, 50, 2},                 // two stocks and half a bar
        {50, 2, 3, 0, 1, 50, 1},                  // consume one stock
        {50, 2, 3, 0, 3, 0, 0},                   // more than the gauge holds empties it
        {30, 1, 3, -500, 0, 0, 1},                // the bar never drops below 0
        {0, 0, 1000000, 1e30f, 0, 100, 1000000},  // a huge gain stops at the limit at once
        {20, 1, 3, 0, -1, 20, 1},                 // nothing to consume
    };
    for (const Case& row : cases) {
        PowerGauge power{row.fraction, row.stocks, row.limit};
        power.Add(row.add);
        power.Consume(row.consume);
        EXPECT_FLOAT_EQ(row.fractionAfter, power.fraction) << row.fraction << " + " << row.add << " - " << row.consume;
        EXPECT_EQ(row.stocksAfter, power.stocks) << row.fraction << " + " << row.add << " - " << row.consume;
    }
}

}  // namespace

namespace player_side_test {
namespace {

// While a combo runs against the side its stun gauge does not recover; the guard gauge does.
TEST_F(PlayerSideTest, TheStunGaugeWaitsDuringACombo) {
    PlayerController& victim = Side(0);
    victim.stunGauge.value = 50;
    victim.guardGauge.value = 50;
    victim.comboCount = 3;
    victim.UpdateGauges();
    EXPECT_EQ(50.0f, victim.stunGauge.value);
    EXPECT_EQ(50.5f, victim.guardGauge.value);
    victim.comboCount = 0;
    victim.UpdateGauges();
    EXPECT_EQ(50.5f, victim.stunGauge.value);
}

TEST_F(PlayerSideTest, AComboEndScoresTheAttackerAndFinishesAfterItsDelay) {
    services.gameStates[1] = 1;
    EventLog log;
    PlayerController& victim = Side(0);
    victim.comboCount = 4;
    victim.comboEndHitCount = 4;
    victim.UpdateGauges();
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 400}}), services.scores);
    EXPECT_EQ(0u, victim.comboCount);
    // The combo-end step counts as the first of the 30 frames.
    for (uint32_t frame = 2; frame < PlayerController::kComboFinishDelay; ++frame) victim.UpdateGauges();
    EXPECT_TRUE(log.names.empty());
    victim.UpdateGauges();
    EXPECT_EQ(std::vector<std::string>{"Player2ComboFinish"}, log.names);

    services.gameStates[0] = 1;  // both play: the battle score counts
    victim.comboCount = victim.comboEndHitCount = 2;
    victim.UpdateGauges();
    EXPECT_EQ((std::vector<std::pair<int, uint32_t>>{{1, 200}}), services.battleScores);
}

TEST_F(PlayerSideTest, AKnockedOutSideIsSeenByThePort) {
    Side(1).health.current = -1;
    Side(1).UpdateGauges();
    EXPECT_TRUE(port.IsKOSeen());
}

TEST_F(PlayerSideTest, SettersPostTheirEventsUnderTheSidesNames) {
    EventLog log;
    Side(1).SetQuarterHealth();
    EXPECT_EQ(250, Side(1).health.current);
    Side(0).DrainHealth();
    Side(0).SetGuardGaugePercent(50);
    EXPECT_EQ(50.0f, Side(0).guardGauge.value);
    Side(0).SetGaugeLidCount(2);
    Side(0).SetGaugeLidCount(5);  // already shut: no second event
    EXPECT_EQ((std::vector<std::string>{"eventP2HpChanged", "eventP1HpChanged", "eventP1GuardChanged",
                                        "eventP1PowerLidAnimationChange", "eventP1CCLidAnimationChange"}),
              log.names);
    Side(0).PostUIEvent("eventP1HpChangd");  // unbound: nothing
    Side(1).PostMessageAnimation(2);
    Side(1).PostMessageAnimation(6);
    EXPECT_EQ("Player1MessageAnimationStart", log.names[5]);
    EXPECT_EQ("Player2MessageAnimationStart", log.names[6]);
    EXPECT_EQ(7u, log.names.size());
    EXPECT_EQ("ChangePlayer1ComboAnimation", Side(1).BoundUIEvent(application::ui_event::kComboAnimation));
    EXPECT_EQ("eventTrainingScoreBoardSetScore", Side(0).BoundUIEvent(application::ui_event::kTrainingScoreBoard));
}

TEST_F(PlayerSideTest, HDAndStunSettersKeepTheirRanges) {
    Side(0).SetHDGaugePercent(150);
    EXPECT_EQ(100.0f, Side(0).hdGauge.value);
    EXPECT_FLOAT_EQ(1.5f, Side(0).trainingHDRatio);
    Side(0).SetHDGaugePercentF(-20);
    EXPECT_EQ(0.0f, Side(0).hdGauge.value);
    Side(0).SetStunValue(-5);
    EXPECT_EQ(0, Side(0).stunGauge.fixedMaximum);
    EXPECT_EQ(100.0f, Side(0).stunGauge.value);
    Side(0).SetStunValue(30);
    EXPECT_EQ(30.0f, Side(0).stunGauge.value);
}

TEST_F(PlayerSideTest, TrainingGaugesResetToTheirSettings) {
    PlayerController& side = Side(0);
    side.powerGauge.stockLimit = 2;
    side.health.current = 10;
    side.trainingPower = 150;
    side.trainingHDRatio = 1.7f;
    side.hdGauge.active = true;
    side.ResetTrainingGauges();
    EXPECT_EQ(1000, side.health.current);
    EXPECT_EQ(1u, side.powerGauge.stocks);
    EXPECT_EQ(50.0f, side.powerGauge.fraction);
    EXPECT_FALSE(side.powerPin);
    EXPECT_EQ(100.0f, side.hdGauge.value);
    EXPECT_FALSE(side.hdGauge.active);

    side.FillPowerGauge();  // the setting becomes "full"
    side.powerGauge = {0, 0, 2};
    side.ResetTrainingGauges();
    EXPECT_TRUE(side.powerPin);
    EXPECT_EQ(2u, side.powerGauge.stocks);
    side.UpdateGauges();  // the pin refills every step
    EXPECT_EQ(100.0f, side.powerGauge.fraction);
}

// The health regained between battles by the share of the round time left.
TEST_F(PlayerSideTest, RecoverHealthAfterBattleByTheTimeLeft) {
    struct Case {
        int32_t timeLeft, roundTime, health, after;
    };
    const Case cases[] = {
        {0, 60, 500, 500},    // no time left: nothing
        {60, 60, 500, 850},   // 100%: value 1
        {42, 60, 500, 850},   // 70%: not below rate 1: value 1
        {41, 60, 500, 750},   // 68%: value 2
        {29, 60, 500, 650},   // 48%: value 3
        {17, 60, 500, 600},   // 28%: value 4
        {17, 0, 500, 850},    // untimed: always value 1
        {60, 60, 900, 1000},  // never above the maximum
        {60, 60, -1, -1},     // a knocked-out fighter regains nothing
    };
    testing::internal::CaptureStderr();
    for (const Case& row : cases) {
        services.roundTimeCount = row.timeLeft;
        services.ownerRoundTime = row.roundTime;
        Side(0).health.current = row.health;
        Side(0).RecoverHealthAfterBattle();
        EXPECT_EQ(row.after, Side(0).health.current) << row.timeLeft << "/" << row.roundTime << " from " << row.health;
    }
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace player_side_test
