// Which unverified connections the service drops: the late ones, then the oldest over the cap.
#include "unverified.h"

#include <algorithm>

namespace shim::online {

// The late ones first; then the rest are ordered so that the oldest stand at the front.
std::vector<UnverifiedVerdict> unverified_to_drop(std::vector<Unverified> waiting, uint64_t now_ms,
                                                  uint64_t deadline_ms, size_t max) {
    std::vector<UnverifiedVerdict> verdicts;
    std::erase_if(waiting, [&](const Unverified& one) {
        const bool late = now_ms - one.first_seen_ms >= deadline_ms;
        if (late) verdicts.push_back({.slot = one.slot, .why = UnverifiedDrop::late});
        return late;
    });
    if (waiting.size() <= max) return verdicts;
    const auto surplus = static_cast<std::ptrdiff_t>(waiting.size() - max);
    std::partial_sort(waiting.begin(), waiting.begin() + surplus, waiting.end(),
                      [](const Unverified& a, const Unverified& b) { return a.order < b.order; });
    std::for_each(waiting.begin(), waiting.begin() + surplus, [&](const Unverified& one) {
        verdicts.push_back({.slot = one.slot, .why = UnverifiedDrop::over_cap});
    });
    return verdicts;
}

}  // namespace shim::online
