// The service's rule for connections that hold one of its ENet slots without having signed in
// ("unverified"), so that forged connect requests cannot take what signed-in players need: each
// is dropped at the sign-in deadline, counted from when the service first saw it (the handshake
// included), and when more than the cap wait at once, the oldest go first. A connection that has
// answered ENet's handshake has shown that its address is its own, which a forged request never
// does: over the cap, requests still in their handshake go before it, so a flood of forged
// requests, however fast, cannot push out a player who is signing in. A share of the room is kept
// for requests in their handshake all the same, so that connections which answered it and then
// stay silent cannot keep every newcomer from beginning one.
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
    bool answered = false;       // it answered ENet's handshake (its address is its own)
};

// Why an unverified connection is dropped.
enum class UnverifiedDrop { late, over_cap };

struct UnverifiedVerdict {
    size_t slot = 0;
    UnverifiedDrop why = UnverifiedDrop::late;
    bool operator==(const UnverifiedVerdict&) const = default;
};

// The connections of `waiting` to drop at `now_ms`: every one first seen `deadline_ms` ago or
// earlier; then, while more than `max` are left, requests still in their handshake, the oldest
// first, down to the room the answered ones leave (and never below a quarter of `max`, rounded
// up, their share); then the oldest answered ones.
std::vector<UnverifiedVerdict> unverified_to_drop(std::vector<Unverified> waiting, uint64_t now_ms,
                                                  uint64_t deadline_ms, size_t max);

}  // namespace shim::online
