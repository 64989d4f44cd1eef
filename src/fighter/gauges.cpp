// One side's gauges.
#include "fighter/gauges.h"

#include <algorithm>
#include <cmath>

namespace application {

// The subtraction runs in 64 bits so an extreme amount cannot overflow. A heal on a knocked-out
// fighter counts from 0, not from -1: healing 50 gives 50.
int32_t HealthGauge::Damage(int32_t amount) {
    int64_t r = int64_t{std::max(current, 0)} - amount;
    r = std::min<int64_t>(r, maximum);
    current = r < 0 ? -1 : static_cast<int32_t>(r);
    return current;
}

float HardinessGauge::Maximum() const {
    return fixedMaximum != 0 ? static_cast<float>(fixedMaximum) : static_cast<float>(baseMaximum) * ratio;
}

// Emptying the gauge only leaves the value at 0; the break itself happens in the next Update. A
// negative amount raises the value and leaves the recovery delay alone.
void HardinessGauge::Damage(int32_t amount) {
    if (blockCounter > 0) return;
    value = std::clamp(value - static_cast<float>(amount), 0.0f, std::max(Maximum(), 0.0f));
    // Counts the full amount, even the part the clamp cut off; only Reset clears it.
    accumulatedDamage += static_cast<float>(amount);
    if (amount > 0) recoveryDelay = recoveryInterval;
}

bool HardinessGauge::Update(bool hold) {
    const float before = std::floor(value);
    if (blockCounter > 0) --blockCounter;
    // The block counter has already run down by here, so a hold stops recovery but not the block.
    // A value below 1 counts as empty and goes on to the refill.
    if (hold && before != 0) return false;
    if (recoveryDelay > 0) {
        --recoveryDelay;
    } else {
        value = std::clamp(value + recoverySpeed, 0.0f, std::max(Maximum(), 0.0f));
    }
    // A gauge whose maximum is below 1 is empty, not broken: it never blocks.
    if (std::floor(value) == 0 && Maximum() >= 1) {
        value = Maximum();
        recoveryDelay = 0;
        blockCounter = blockTime;
    }
    return std::floor(value) != before;
}

void HardinessGauge::Reset() {
    value = Maximum();
    recoveryDelay = 0;
    blockCounter = 0;
    accumulatedDamage = 0;
}

void HDGauge::SetRoundMaximum(float x) {
    const float whole = std::floor(x);
    // The current value is not touched here; the next change that clamps brings it under a lowered
    // ceiling.
    roundMaximum = whole >= 0 ? std::min(whole, cap) : 0;  // NaN reads as 0
}

void HDGauge::Add(float x) {
    if (active || (x >= 0 && lock > 0)) return;
    value = std::clamp(value + x, 0.0f, roundMaximum);
}

// Unlike Add, this ignores the lock.
void HDGauge::AddGain(float x) {
    if (active || x < 0) return;
    value = std::clamp(value + x, 0.0f, roundMaximum);
}

void HDGauge::AddCancel(float x, int32_t lockTime) {
    if (x > 0 && (active || lock > 0)) return;
    value = std::clamp(value + x, 0.0f, roundMaximum);
    if (x >= 0) return;
    if (value <= 0) active = false;
    // A cost that leaves an active gauge above 0 sets no lock.
    if (!active) lock = lockTime;
}

void HDGauge::Tick() {
    if (!active) {
        if (lock > 0) --lock;
        return;
    }
    value = std::clamp(value - consumeSpeed, 0.0f, roundMaximum);
    if (value <= 0) active = false;
}

float HDGauge::Ratio() const { return displayMaximum > 0 ? value / displayMaximum : 0; }

// Each full hundred above the bar becomes a stock while the limit allows; what stays is at most 100.
void PowerGauge::Add(float x) {
    fraction += x;
    if (!(fraction >= 0)) fraction = 0;
    if (fraction <= kStock) return;
    // The ceiling less one keeps an exact multiple as a full bar: 250 gives 2 stocks and 50, 200
    // gives 1 stock and 100.
    const float spare = std::ceil(fraction / kStock) - 1;
    const uint32_t room = stockLimit > stocks ? stockLimit - stocks : 0;
    // Comparing as floats first keeps a huge spare out of the integer cast.
    const uint32_t taken = spare >= static_cast<float>(room) ? room : static_cast<uint32_t>(spare);
    stocks += taken;
    fraction = std::min(fraction - static_cast<float>(taken) * kStock, kStock);
}

void PowerGauge::Consume(float x) {
    if (!(x > 0)) return;
    // Works in stocks, borrowing whole ones when the bar falls short: bar 50 with 2 stocks, less
    // 1, gives -0.5, so one stock goes and 50 stays.
    const float a = fraction / kStock - x;
    const float whole = std::floor(a);
    const float rest = a - whole;
    const float taken = -whole;
    if (taken > static_cast<float>(stocks)) {
        stocks = 0;
        fraction = 0;
    } else {
        stocks -= static_cast<uint32_t>(taken);
        fraction = rest * kStock;
    }
}

int32_t ScaleComboDamage(int32_t damage, uint32_t comboHits, int32_t mode, const ComboDamageRates& rates) {
    constexpr int32_t kUnscaled = 1;
    if (mode == kUnscaled || damage <= 0) return damage;
    const float limit = mode == 2 ? rates.limit2 : mode == 3 ? rates.limit3 : rates.limit;
    const auto d = static_cast<float>(damage);
    // With adjust 0.1 and limit 0.1, damage 100 after 3 hits gives 70; after 20 hits this is -100
    // and the limit share holds it at 10.
    const float reduced = d - static_cast<float>(comboHits) * d * rates.adjust;
    return static_cast<int32_t>(std::trunc(std::max(reduced, std::max(d * limit, kComboDamageFloor))));
}

}  // namespace application
