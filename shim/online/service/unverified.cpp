// Which unverified connections the service drops: the late ones, then over the cap the requests
// still in their handshake before those that answered it, the oldest first in each.
#include "unverified.h"

#include <algorithm>

namespace shim::online {
namespace {

// The share of the room kept for requests in their handshake: one part in this many, rounded up.
constexpr size_t kHandshakeShareParts = 4;

// Adds the oldest of `group` to `verdicts`, so that `keep` of it are left.
void DropOldest(std::vector<Unverified>& group, size_t keep, std::vector<UnverifiedVerdict>& verdicts) {
    if (group.size() <= keep) return;
    const auto surplus = static_cast<std::ptrdiff_t>(group.size() - keep);
    std::partial_sort(group.begin(), group.begin() + surplus, group.end(),
                      [](const Unverified& a, const Unverified& b) { return a.order < b.order; });
    std::for_each(group.begin(), group.begin() + surplus, [&](const Unverified& one) {
        verdicts.push_back({.slot = one.slot, .why = UnverifiedDrop::over_cap});
    });
}

// The room of `max` that requests in their handshake keep whatever the answered ones hold.
size_t HandshakeShare(size_t max) { return (max + kHandshakeShareParts - 1) / kHandshakeShareParts; }

}  // namespace

// The late ones first; then each group keeps its room, the handshaking ones what the answered
// ones leave (and at least their share), the answered ones the rest.
std::vector<UnverifiedVerdict> unverified_to_drop(std::vector<Unverified> waiting, uint64_t now_ms,
                                                  uint64_t deadline_ms, size_t max) {
    std::vector<UnverifiedVerdict> verdicts;
    std::erase_if(waiting, [&](const Unverified& one) {
        const bool late = now_ms - one.first_seen_ms >= deadline_ms;
        if (late) verdicts.push_back({.slot = one.slot, .why = UnverifiedDrop::late});
        return late;
    });
    if (waiting.size() <= max) return verdicts;
    const auto firstAnswered =
        std::partition(waiting.begin(), waiting.end(), [](const Unverified& one) { return !one.answered; });
    std::vector<Unverified> answered(firstAnswered, waiting.end());
    waiting.erase(firstAnswered, waiting.end());
    const size_t handshakingRoom = std::max(HandshakeShare(max), max - std::min(max, answered.size()));
    const size_t handshakingKept = std::min(waiting.size(), handshakingRoom);
    DropOldest(waiting, handshakingKept, verdicts);
    DropOldest(answered, max - handshakingKept, verdicts);
    return verdicts;
}

}  // namespace shim::online
