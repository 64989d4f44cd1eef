// One fuzzing step over the match session's packet handling, shared by the seeded replay test and
// the libFuzzer target. A pair of sessions on the test hub (the room's owner and its guest) is put
// in a stage of its game (fresh, connected, exchanging blocks, playing the lockstep); the bytes
// then become a run of packets sent on the session's channel, from each side's peer and from a
// stranger who is on the service but not in the room, with frames stepped between them.
//
// Promises checked: nothing crashes; the lockstep's frames stay inside its ring; every packet a
// session drops is also counted as received. A run of the stranger's packets alone changes nothing
// a player can observe of either session (their counts aside): each of those packets is counted,
// each that is not a delay probe is dropped, and the lockstep goes on playing the words both
// players fed it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "online/online_steam_match.h"

namespace peer_fuzz {

struct Outcome {
    std::string broken;  // the first broken promise; empty when none
    bool strangerOnly = false;
    // What the two sessions counted during the run, added together.
    application::PeerPacketCounts counts;
};

// Runs one input against the process's pair of sessions, made on first use and made afresh every
// few hundred inputs and after a broken promise.
Outcome SendAndStep(std::span<const uint8_t> bytes);

}  // namespace peer_fuzz
