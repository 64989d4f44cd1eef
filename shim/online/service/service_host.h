// The ENet side of `gravnor-service`: the listening host that hands each connection's events to the
// service core and sends what the core answers, and the client-side ping that asks whether a
// service answers at an address. The host blocks in ENet with a short timeout, so a stop request
// or the idle time is seen within a fraction of a second; it never spins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service_core.h"
#include "service_options.h"
#include "transport_enet.h"

struct _ENetHost;

namespace shim::online {

// The ENet host's limits.
inline constexpr size_t kServicePeersMax = 512;
inline constexpr size_t kServicePeersPerAddressMax = 32;
inline constexpr size_t kServicePacketMax = 1'048'704;
inline constexpr size_t kServiceWaitingDataMax = 4 * 1024 * 1024;
// How long a ping waits for the service to accept its connection.
inline constexpr uint32_t kPingTimeoutMs = 1000;

// Whether a service at `address` accepts a connection with the protocol's connect data within
// `timeout_ms`. ENet must have been initialised.
bool ping_service(const ServiceAddress& address, uint32_t timeout_ms = kPingTimeoutMs);

class ServiceHost {
public:
    // Asked between waits; true ends serve().
    using StopRequested = std::function<bool()>;

    // Binds the host at `address` (port 0: any free port) for `core`. Null with a message naming
    // the address when it cannot bind. ENet must have been initialised; `faults` (may be null)
    // delays and loses relayed traffic.
    static std::unique_ptr<ServiceHost> listen(const ServiceAddress& address, ServiceCore& core,
                                               const ServiceFaults* faults, std::string* error);
    ~ServiceHost();
    ServiceHost(const ServiceHost&) = delete;
    ServiceHost& operator=(const ServiceHost&) = delete;

    // The port bound.
    uint16_t port() const;

    // Serves until `stop` says so or, when `exit_when_idle_s` is not 0, until no peer has been
    // connected for that long.
    void serve(const StopRequested& stop, uint32_t exit_when_idle_s);

private:
    struct State;
    explicit ServiceHost(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace shim::online
