// The ENet settings that a client's link and the service share, and the udp link's timing. The
// link itself is made by make_udp_link (links.h).
#pragma once

#include <cstdint>

namespace shim::online {

// The peer timeout on both ends of a connection: limit, minimum and maximum (ms).
inline constexpr uint32_t kPeerTimeoutLimit = 32;
inline constexpr uint32_t kPeerTimeoutMinimumMs = 5000;
inline constexpr uint32_t kPeerTimeoutMaximumMs = 15000;

// The udp link ticks its client at least this often, connected or not.
inline constexpr uint64_t kLinkTickMs = 100;
// How long close waits for the service to acknowledge the disconnect before it lets go.
inline constexpr uint64_t kLinkCloseWaitMs = 500;

}  // namespace shim::online
