// The service's rule for connections that hold one of its ENet slots without having signed in
// ("unverified"), so that forged connect requests cannot take what signed-in players need: each
// is dropped at the sign-in deadline, counted from when the service first saw it (the handshake
// included), and when more than the cap wait at once, the oldest go first. A newcomer is always
// the newest, so no flood can keep it out for longer than the cap's worth of newer requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace shim::online {

// One unverified connection as the service sees it.
struct Unverified {
    size_t slot = 0;             // the caller's handle of it
    uint64_t first_seen_ms = 0;  // when the service first saw it
    uint64_t order = 0;          // its place among all first seen (a later one has a greater order)
};

// Why an unverified connection is dropped.
enum class UnverifiedDrop { late, over_cap };

struct UnverifiedVerdict {
    size_t slot = 0;
    UnverifiedDrop why = UnverifiedDrop::late;
    bool operator==(const UnverifiedVerdict&) const = default;
};

// The connections of `waiting` to drop at `now_ms`: every one first seen `deadline_ms` ago or
// earlier, then, while more than `max` are left, the oldest.
std::vector<UnverifiedVerdict> unverified_to_drop(std::vector<Unverified> waiting, uint64_t now_ms,
                                                  uint64_t deadline_ms, size_t max);

}  // namespace shim::online
