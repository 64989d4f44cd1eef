// The heart of the service, apart from any transport: sign-in, the P2P relay, ticket checks,
// lobbies, friends look-ups and the abuse limits. A transport hands it what happened on its
// connections (connected, received bytes, disconnected) and a regular tick, and takes back what
// to send and which connections to drop. Every received message is judged by the wire codec
// before anything uses it; nothing a peer sends can make the core assert.
//
// The core has no threads and no clock or generator of its own: the clock, the random source and
// the records are handed in, so the test hub replays a run from a seed and a virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "random_source.h"
#include "service_records.h"
#include "shim/online/test_hub.h"
#include "shim/online/types.h"

namespace shim::online {
namespace service_core {
struct State;
}

// The transport's handle of one connection; never reused while the core knows it.
using ConnectionId = uint64_t;

// The ENet disconnect data the core gives with a dropped connection.
enum class DropReason : uint32_t {
    version = 1,           // the connect data named another protocol version (the transport's own check)
    refused = 2,           // sign-in refused; REFUSED says why
    sign_in_timeout = 3,   // no sign-in within the time allowed after connecting
    too_many_invalid = 4,  // too many invalid messages
    over_limit = 5,        // over an abuse limit for too long
    replaced = 6,          // the account signed in again on another connection
    displaced = 7,         // not signed in while too many others waited to; the oldest went (the transport's own)
    address_full = 8,      // too many connections from one address (the transport's own check)
};

// One thing for the transport to do, in the order given: send bytes, or drop a connection after
// what was queued for it before.
struct Outgoing {
    ConnectionId connection = 0;
    int channel = 0;  // when sending
    std::vector<uint8_t> bytes;
    bool drop = false;
    DropReason reason = DropReason::refused;  // when dropping
};

// One message the core received or sent, for a trace of the service's traffic.
struct TraceLine {
    uint64_t time_ms = 0;  // the core's clock
    ConnectionId connection = 0;
    OnlineId user = 0;         // 0 before sign-in
    bool received = true;      // false: sent by the core
    uint16_t type = 0;         // the envelope's type; 0 when the bytes hold no envelope
    size_t size = 0;           // bytes, envelope included
    std::string_view verdict;  // "accepted", "sent", or why the message went no further
};

class ServiceCore {
public:
    // Milliseconds since 1970 (UTC).
    using Clock = std::function<uint64_t()>;
    // Sees every message received or sent; set before traffic flows.
    using Trace = std::function<void(const TraceLine&)>;

    // Sign-in must finish within this long of connecting.
    static constexpr uint64_t kSignInTimeoutMs = 5000;
    // This many invalid messages drop the peer.
    static constexpr int kInvalidMessagesMax = 32;
    // A user is a member of at most this many lobbies.
    static constexpr int kLobbiesPerUserMax = 4;
    // At most this many users are signed in at once; a further sign-in is refused (service full)
    // unless it replaces the account's own connection.
    static constexpr size_t kSignedInMax = 512;

    ServiceCore(ServiceRecords& records, RandomSource random, Clock clock);
    ~ServiceCore();
    ServiceCore(const ServiceCore&) = delete;
    ServiceCore& operator=(const ServiceCore&) = delete;

    // ---- What happened on the transport ----

    void connected(ConnectionId connection, std::string address);
    void received(ConnectionId connection, int channel, std::span<const uint8_t> bytes);
    // The connection is gone; its user signs out. Nothing is sent to it any more.
    void disconnected(ConnectionId connection);
    // Drops connections that did not sign in in time and forgets what has aged out.
    void tick();

    // ---- What the transport does next ----

    // Everything queued since the last call, in order.
    std::vector<Outgoing> take_output();

    // ---- Inspection ----

    void set_trace(Trace trace);

    // How many invalid messages the core has dropped since it started.
    uint64_t invalid_messages() const;
    // How many users are signed in.
    size_t signed_in_count() const;
    // Whether the connection has signed in.
    bool signed_in(ConnectionId connection) const;
    // A lobby as it stands; empty when there is no such lobby.
    std::optional<test::LobbyView> lobby(OnlineId id) const;

private:
    std::unique_ptr<service_core::State> state_;
};

}  // namespace shim::online
