// Where the online code takes its random bytes: nonces, ticket ids, key-exchange keys and serials
// all come from a source handed in, so that the game draws them from the system and a test service
// replays them from a seed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace shim::online {

// Fills the whole span with random bytes.
using RandomSource = std::function<void(std::span<uint8_t>)>;

// The system's cryptographic generator (libsodium's random bytes); the crypto library must have
// been started (sodium_init).
RandomSource system_random_source();

// A deterministic source: the same seed gives the same bytes, in the same order of calls.
RandomSource seeded_random_source(uint64_t seed);

}  // namespace shim::online
