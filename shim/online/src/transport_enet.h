// The ENet settings that a client's link and the service share, the udp link's timing, and the
// one ENet service call both ends make, which outlasts datagrams the host cannot use. The link
// itself is made by make_udp_link (links.h).
#pragma once

#include <enet/enet.h>

#include <cstdint>

#include "service_link.h"

namespace shim::online {

// The peer timeout on both ends of a connection: limit, minimum and maximum (ms). An end waits at
// least as long as a match waits for a silent player before it counts the other end gone, so that a
// game its machine starved for a few seconds keeps its match and its service.
inline constexpr uint32_t kPeerTimeoutLimit = 32;
inline constexpr uint32_t kPeerTimeoutMinimumMs = 10000;
inline constexpr uint32_t kPeerTimeoutMaximumMs = 15000;

// The udp link ticks its client at least this often, connected or not.
inline constexpr uint64_t kLinkTickMs = 100;
// How long close waits for the service to acknowledge the disconnect before it lets go.
inline constexpr uint64_t kLinkCloseWaitMs = 500;

// ENet reads at most this many datagrams in one service call (its own receive loop's bound).
inline constexpr int kEnetDatagramsPerService = 256;

// One ENet service call that outlasts datagrams the host cannot use. ENet reads a datagram larger
// than its receive buffer (ENET_PROTOCOL_MAXIMUM_MTU bytes), lets it go and answers -1, as it does
// when its socket fails; the cut-short read sets no errno, so errno, cleared before the call,
// tells the two apart. Each unusable datagram is added to `unusable` and the service is asked
// again without waiting, at most kEnetDatagramsPerService times in a row. ENet's answer: > 0 an
// event, 0 none (also after that many unusable datagrams), < 0 the socket failed.
int service_enet(ENetHost* host, ENetEvent* event, uint32_t timeout_ms, uint64_t& unusable);

// What a udp link shows of itself, for diagnostics and tests.
struct UdpLinkStatus {
    uint16_t port = 0;                // the local port of its current connection; 0 while it has none
    uint64_t unusable_datagrams = 0;  // datagrams it read and dropped, unusable (see service_enet)
};
// The status of a link made by make_udp_link; all zero for a link of another kind.
UdpLinkStatus udp_link_status(const Link& link);

}  // namespace shim::online
