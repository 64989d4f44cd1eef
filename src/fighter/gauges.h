// One side's gauges: health, the two hardiness gauges (guard and stun) that break when emptied
// and refill, the HD gauge whose active state is the drive mode, and the power gauge (a bar of
// 0 to 100 with stocks). Each operation changes its record in place and keeps it in range.
#pragma once

#include <cstdint>

namespace application {

// A fighter is knocked out when current is below 0; 0 is still alive.
struct HealthGauge {
    static constexpr int32_t kFull = 1000;

    int32_t current = kFull;
    int32_t maximum = kFull;

    // From max(current, 0) the amount is taken (a negative amount heals up to the maximum); a
    // result below 0 is -1. Answers the new current.
    int32_t Damage(int32_t amount);
};

struct HardinessGauge {
    int32_t recoveryDelay = 0;      // frames before recovery resumes after damage
    int32_t recoveryInterval = 60;  // given to the recovery delay by each damage
    int32_t blockCounter = 0;       // while above 0 damage is ignored
    int32_t blockTime = 0;          // given to the block counter when the gauge breaks
    int32_t baseMaximum = 100;
    float value = 100;
    float recoverySpeed = 0.5f;
    float accumulatedDamage = 0;
    float ratio = 1;
    int32_t fixedMaximum = 0;  // when not 0 it is the maximum

    float Maximum() const;
    // Ignored while blocked; otherwise the value drops (not below 0) and recovery waits.
    void Damage(int32_t amount);
    // One frame: recovery (none while held and not broken); an emptied gauge refills at once and
    // blocks damage for the block time. True when the value's integer part changed.
    bool Update(bool hold);
    // Value full; delay, block counter and accumulated damage 0.
    void Reset();
};

struct HDGauge {
    float cap = 100;
    float displayMaximum = 100;
    float roundMaximum = 100;
    float value = 0;
    float consumeSpeed = 0.5f;  // drained per frame while active
    int32_t lock = 0;           // frames during which gains are refused
    bool active = false;

    // The round's ceiling: floor(x) within 0..cap.
    void SetRoundMaximum(float x);
    // Nothing while active, nor a gain while locked.
    void Add(float x);
    // Gains only, and none while active.
    void AddGain(float x);
    // A cancel's change; a cost that empties the gauge ends the active state, and after a cost
    // an inactive gauge is locked for the lock time.
    void AddCancel(float x, int32_t lockTime);
    // One frame: an inactive gauge's lock runs down; an active one drains and ends when empty.
    void Tick();
    // value / display maximum; 0 without a positive display maximum.
    float Ratio() const;
};

struct PowerGauge {
    static constexpr float kStock = 100;

    float fraction = 0;  // 0..100
    uint32_t stocks = 0;
    uint32_t stockLimit = 0;

    // The bar fills into stocks up to the limit and never exceeds 100 nor drops below 0.
    void Add(float x);
    void AddStocks(int64_t n) { Add(static_cast<float>(n) * kStock); }
    // Adds (stock limit + 1) stocks: the gauge fills whatever it held.
    void Fill() { AddStocks(int64_t{stockLimit} + 1); }
    // Takes x stocks' worth; more than the gauge holds empties it.
    void Consume(float x);
    // fraction / 100 + stocks, as the UI shows it.
    float Shown() const { return fraction / kStock + static_cast<float>(stocks); }
};

// The combo damage rates of the game parameters: the share taken off per hit already in the
// combo, and the least share a hit keeps in the first, second and third damage modes.
struct ComboDamageRates {
    float adjust = 0;
    float limit = 0;
    float limit2 = 0;
    float limit3 = 0;
};

// The least damage of a hit that combo scaling reduces.
inline constexpr float kComboDamageFloor = 4.0f;

// A hit's damage after combo scaling: mode 1 leaves it; any other mode takes the adjust share
// off per hit already in the combo, keeping at least the mode's limit share (2 and 3 their own,
// others the first) and at least kComboDamageFloor. No damage, and a heal (negative damage),
// stay as they are.
int32_t ScaleComboDamage(int32_t damage, uint32_t comboHits, int32_t mode, const ComboDamageRates& rates);

}  // namespace application
