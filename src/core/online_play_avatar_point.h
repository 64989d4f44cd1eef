// The online record of one fighter of a side for one match: the points it earned and ten action
// counters (how often it was chosen, fought, won by knock-out or perfect, finished specially, ...).
// The battle side fills the records and the online services read them when a match is recorded;
// the record stands in this layer so that both reach it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/debug_log.h"

namespace application {

// The value plus the amount, saturated to the unsigned 32-bit range.
inline uint64_t SaturatingAddU32(uint64_t value, uint64_t amount) {
    return std::min<uint64_t>(value + amount, UINT32_MAX);
}

struct OnlinePlayAvatarPoint {
    static constexpr int32_t kActionKindCount = 10;
    static constexpr uint32_t kActionCountLimit = 99'999'999;

    // The points gain the amount, saturated.
    void AddPoints(uint32_t amount) { points = SaturatingAddU32(points, amount); }
    // The counter of the kind (0 to 9; any other kind counts nothing) gains the amount, capped,
    // with a line in the online log.
    void AddActionCount(int32_t kind, uint32_t amount) {
        if (kind < 0 || kind >= kActionKindCount) return;
        uint32_t& counter = actionCounts[static_cast<size_t>(kind)];
        counter = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{counter} + amount, kActionCountLimit));
        vorlin::DebugLog(vorlin::kLogOnline) << "OnlinePlayAvatarPoint::AddActionCount " << std::to_string(kind) << " "
                                             << std::to_string(amount) << " to " << std::to_string(counter) << "\n";
    }

    uint64_t points = 0;
    std::array<uint32_t, kActionKindCount> actionCounts{};
};

}  // namespace application
