// The ENet side of `gravnor-service`: the listening host that hands each connection's events to the
// service core and sends what the core answers, and the client-side ping that asks whether a
// service answers at an address. The host blocks on its socket with a short timeout, so a stop
// request or the idle time is seen within a fraction of a second; it never spins.
//
// Connections that have not signed in ("unverified", unverified.h) have slots of their own beside
// the signed-in players' and are held to the sign-in deadline and a cap (requests still in ENet's
// handshake before those that answered it, the oldest first), so that forged connect requests lock
// nobody out. Datagrams the host cannot use are dropped and counted. What was dropped is told
// through the warning hook at most once each kDroppedTellMs, and at stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service_core.h"
#include "service_options.h"
#include "transport_enet.h"

namespace shim::online {

// The ENet host's limits: connections from one address (unverified ones aside: their address
// may be forged), packets and data waiting to be sent.
inline constexpr size_t kServicePeersPerAddressMax = 32;
inline constexpr size_t kServicePacketMax = 1'048'704;
inline constexpr size_t kServiceWaitingDataMax = 4 * 1024 * 1024;
// How long a ping waits for the service to accept its connection.
inline constexpr uint32_t kPingTimeoutMs = 1000;
// How often at most the host tells what it dropped.
inline constexpr uint64_t kDroppedTellMs = 10'000;

// Whether a service at `address` accepts a connection with the protocol's connect data within
// `timeout_ms`. ENet must have been initialised.
bool ping_service(const ServiceAddress& address, uint32_t timeout_ms = kPingTimeoutMs);

class ServiceHost {
public:
    // Asked between waits; true ends serve().
    using StopRequested = std::function<bool()>;
    // Given one line that says what the host dropped.
    using Warning = std::function<void(const std::string&)>;

    // Binds the host at `address` (port 0: any free port) for `core`, with room for
    // `unverified_max` unverified connections (1..kUnverifiedMaxLimit) beside the signed-in
    // players. Null with a message naming the address when it cannot bind. ENet must have been
    // initialised; `faults` (may be null) delays and loses relayed traffic.
    static std::unique_ptr<ServiceHost> listen(const ServiceAddress& address, ServiceCore& core,
                                               const ServiceFaults* faults, size_t unverified_max, std::string* error);
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // The port bound.
    uint16_t port() const;
    void set_warning(Warning warning);

    // Serves until `stop` says so or, when `exit_when_idle_s` is not 0, until no peer has been
    // connected for that long.
    void serve(const StopRequested& stop, uint32_t exit_when_idle_s);

private:
    struct State;
    explicit ServiceHost(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace shim::online
