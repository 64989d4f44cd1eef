// The online record of one fighter of a side for one match: the points it earned and ten action
// counters (how often it was chosen, fought, won by knock-out or perfect, finished specially, ...).
// The battle side fills the records and the online services read them when a match is recorded;
// the record stands with the saved data (whose progress record keeps the fighters' points) so that
// both reach it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "base/debug_log.h"

namespace application {

// The value plus the amount, saturated to the unsigned 32-bit range: a negative amount counts as
// 0 and one above the range as its top.
inline uint64_t SaturatingAddU32(uint64_t value, int64_t amount) {
    const auto added = static_cast<uint64_t>(std::clamp<int64_t>(amount, 0, UINT32_MAX));
    return std::min<uint64_t>(std::min<uint64_t>(value, UINT32_MAX) + added, UINT32_MAX);
}

struct OnlinePlayAvatarPoint {
    static constexpr int32_t kActionKindCount = 10;
    // The kind that counts nothing.
    static constexpr int32_t kNoActionKind = 10;
    static constexpr uint32_t kActionCountLimit = 99'999'999;

    // The points gain the amount, saturated.
    void AddPoints(int64_t amount) { points = SaturatingAddU32(points, amount); }
    // The counter of the kind (0 to 9) gains the count, capped, with a line in the general log,
    // and answers its new value; a count of 0 only answers it, and any other kind answers 0.
    uint32_t AddActionCount(int32_t kind, uint32_t count) {
        if (kind < 0 || kind >= kActionKindCount) return 0;
        uint32_t& counter = actionCounts[static_cast<size_t>(kind)];
        if (count == 0) return counter;
        const uint64_t capped = std::min<uint64_t>(count, kActionCountLimit);
        counter = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{counter} + capped, kActionCountLimit));
        vorlin::DebugLog(vorlin::kLogGeneral) << "OnlinePlayAvatarPoint::AddActionCount " << std::to_string(kind) << " "
                                              << std::to_string(count) << " to " << std::to_string(counter) << "\n";
        return counter;
    }

    uint64_t points = 0;
    std::array<uint32_t, kActionKindCount> actionCounts{};
};
static_assert(sizeof(OnlinePlayAvatarPoint) == 48, "a fighter's entry of the online record is 48 bytes");

}  // namespace application
