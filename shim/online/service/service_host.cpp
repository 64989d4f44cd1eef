// The service's ENet host: connections in, the core's answers out, relayed traffic held back and
// lost on purpose when the operator asked for faults.
#include "service_host.h"

#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

#include "random_source.h"
#include "wire.h"

namespace shim::online {
namespace {

// The longest the host waits in ENet before it ticks the core and asks whether to stop.
constexpr uint32_t kServeWaitMs = 100;
// How long a ping waits at most in one ENet call.
constexpr uint32_t kPingWaitMs = 50;
constexpr uint32_t kPermille = 1000;
constexpr uint64_t kMsPerSecond = 1000;

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

std::string AddressText(const ServiceAddress& address) { return address.host + ":" + std::to_string(address.port); }

// Resolves HOST:PORT for ENet; false when the host is no address or known name.
bool ToEnetAddress(const ServiceAddress& address, ENetAddress* out) {
    out->port = address.port;
    return enet_address_set_host(out, address.host.c_str()) == 0;
}

// "a.b.c.d:port" of a connected peer.
std::string PeerAddressText(const ENetAddress& address) {
    char ip[64] = {};
    if (enet_address_get_host_ip(&address, ip, sizeof ip) != 0) return "?:" + std::to_string(address.port);
    return std::string(ip) + ":" + std::to_string(address.port);
}

// The channels whose packets ENet delivers reliably (the rest go unsequenced).
bool ReliableChannel(int channel) { return channel != wire::kRelayUnreliableChannel; }

bool RelayedChannel(int channel) {
    return channel == wire::kRelayReliableChannel || channel == wire::kRelayUnreliableChannel;
}

void* ToPeerData(ConnectionId id) { return reinterpret_cast<void*>(static_cast<uintptr_t>(id)); }
ConnectionId FromPeerData(const void* data) { return static_cast<ConnectionId>(reinterpret_cast<uintptr_t>(data)); }

}  // namespace

// ---- State --------------------------------------------------------------------------------------

struct ServiceHost::State {
    // One connection the core knows, until ENet reports it gone.
    struct Peer {
        ENetPeer* enet = nullptr;
        bool dropped = false;  // the core dropped it: nothing more goes either way
    };
    // A relayed packet held back by the faults.
    struct Held {
        ConnectionId connection = 0;
        int channel = 0;
        std::vector<uint8_t> bytes;
    };

    State(ENetHost* host_, ServiceCore& core_, const ServiceFaults* faults_)
        : host(host_), core(core_), faults(faults_ ? std::optional(*faults_) : std::nullopt) {
        if (faults) random = seeded_random_source(faults->seed);
    }
    ~State() { enet_host_destroy(host); }

    void handle(const ENetEvent& event);
    void send_output();
    void send_now(ConnectionId connection, int channel, const std::vector<uint8_t>& bytes);
    void send_relayed(ConnectionId connection, int channel, std::vector<uint8_t> bytes);
    void release_held(uint64_t now_ms, std::optional<ConnectionId> only = std::nullopt);
    uint32_t draw(uint32_t bound);
    uint32_t wait_ms(uint64_t now_ms) const;

    ENetHost* host;
    ServiceCore& core;
    std::optional<ServiceFaults> faults;
    RandomSource random;
    std::unordered_map<ConnectionId, Peer> peers;
    ConnectionId last_id = 0;
    // Held packets by the time they are due; equal times keep their order.
    std::multimap<uint64_t, Held> held;
    // When each connection's last held reliable packet is due: a later one never overtakes it.
    std::unordered_map<ConnectionId, uint64_t> reliable_due;
};

// A connection with the protocol's connect data goes to the core; any other is turned away.
void ServiceHost::State::handle(const ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            if (event.data != wire::kProtocolConnectData) {
                event.peer->data = nullptr;
                enet_peer_disconnect(event.peer, static_cast<uint32_t>(DropReason::version));
                return;
            }
            const ConnectionId id = ++last_id;
            event.peer->data = ToPeerData(id);
            enet_peer_timeout(event.peer, kPeerTimeoutLimit, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);
            peers[id] = Peer{.enet = event.peer};
            core.connected(id, PeerAddressText(event.peer->address));
            return;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
            const ConnectionId id = FromPeerData(event.peer->data);
            auto found = peers.find(id);
            if (found != peers.end() && !found->second.dropped)
                core.received(id, event.channelID,
                              std::span<const uint8_t>(event.packet->data, event.packet->dataLength));
            enet_packet_destroy(event.packet);
            return;
        }
        case ENET_EVENT_TYPE_DISCONNECT: {
            const ConnectionId id = FromPeerData(event.peer->data);
            event.peer->data = nullptr;
            if (id == 0) return;
            peers.erase(id);
            reliable_due.erase(id);
            std::erase_if(held, [id](const auto& entry) { return entry.second.connection == id; });
            core.disconnected(id);
            return;
        }
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

// Does what the core asked, in order; a drop first sends what was held for that connection.
void ServiceHost::State::send_output() {
    for (Outgoing& out : core.take_output()) {
        auto found = peers.find(out.connection);
        if (found == peers.end() || found->second.dropped) continue;
        if (out.drop) {
            release_held(UINT64_MAX, out.connection);
            found->second.dropped = true;
            enet_peer_disconnect_later(found->second.enet, static_cast<uint32_t>(out.reason));
        } else if (faults && RelayedChannel(out.channel)) {
            send_relayed(out.connection, out.channel, std::move(out.bytes));
        } else {
            send_now(out.connection, out.channel, out.bytes);
        }
    }
}

void ServiceHost::State::send_now(ConnectionId connection, int channel, const std::vector<uint8_t>& bytes) {
    auto found = peers.find(connection);
    if (found == peers.end()) return;
    const uint32_t flags = ReliableChannel(channel) ? ENET_PACKET_FLAG_RELIABLE : ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    if (packet && enet_peer_send(found->second.enet, static_cast<uint8_t>(channel), packet) != 0)
        enet_packet_destroy(packet);
}

// Loses an unreliable relayed packet with the faults' odds, and holds every other one for the
// delay and a drawn jitter; a reliable one is never due before the one held before it.
void ServiceHost::State::send_relayed(ConnectionId connection, int channel, std::vector<uint8_t> bytes) {
    const bool reliable = ReliableChannel(channel);
    if (!reliable && draw(kPermille) < faults->loss_permille) return;
    uint64_t due = SteadyMs() + faults->delay_ms + draw(faults->jitter_ms + 1);
    if (reliable) {
        uint64_t& last = reliable_due[connection];
        due = std::max(due, last);
        last = due;
    }
    held.emplace(due, Held{.connection = connection, .channel = channel, .bytes = std::move(bytes)});
}

// Sends the held packets due by `now_ms` (of one connection only, when given).
void ServiceHost::State::release_held(uint64_t now_ms, std::optional<ConnectionId> only) {
    for (auto it = held.begin(); it != held.end() && it->first <= now_ms;) {
        if (only && it->second.connection != *only) {
            ++it;
            continue;
        }
        send_now(it->second.connection, it->second.channel, it->second.bytes);
        it = held.erase(it);
    }
}

// A number in 0 .. bound-1 from the faults' seeded source.
uint32_t ServiceHost::State::draw(uint32_t bound) {
    if (bound <= 1) return 0;
    uint32_t value = 0;
    random(std::span(reinterpret_cast<uint8_t*>(&value), sizeof value));
    return value % bound;
}

// How long to wait in ENet: the usual wait, or less when a held packet falls due sooner.
uint32_t ServiceHost::State::wait_ms(uint64_t now_ms) const {
    if (held.empty()) return kServeWaitMs;
    const uint64_t due = held.begin()->first;
    return due <= now_ms ? 0 : static_cast<uint32_t>(std::min<uint64_t>(due - now_ms, kServeWaitMs));
}

// ---- Host ---------------------------------------------------------------------------------------

std::unique_ptr<ServiceHost> ServiceHost::listen(const ServiceAddress& address, ServiceCore& core,
                                                 const ServiceFaults* faults, std::string* error) {
    ENetAddress bind_address{};
    if (!ToEnetAddress(address, &bind_address)) {
        *error = "cannot listen on " + AddressText(address) + ": unknown host";
        return nullptr;
    }
    ENetHost* host = enet_host_create(&bind_address, kServicePeersMax, wire::kChannelCount, 0, 0);
    if (!host) {
        *error = "cannot listen on " + AddressText(address) + ": the address is in use or not this machine's";
        return nullptr;
    }
    host->duplicatePeers = kServicePeersPerAddressMax;
    host->maximumPacketSize = kServicePacketMax;
    host->maximumWaitingData = kServiceWaitingDataMax;
    return std::unique_ptr<ServiceHost>(new ServiceHost(std::make_unique<State>(host, core, faults)));
}

ServiceHost::ServiceHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServiceHost::~ServiceHost() = default;

uint16_t ServiceHost::port() const { return state_->host->address.port; }

// Each round: wait in ENet for events, hand them to the core, tick it, send its output and what
// held packets fell due; then stop when asked or idle too long. A stop says goodbye to every peer.
void ServiceHost::serve(const StopRequested& stop, uint32_t exit_when_idle_s) {
    State& state = *state_;
    uint64_t idle_since = SteadyMs();
    while (!stop()) {
        ENetEvent event;
        int got = enet_host_service(state.host, &event, state.wait_ms(SteadyMs()));
        while (got > 0) {
            state.handle(event);
            got = enet_host_check_events(state.host, &event);
        }
        state.core.tick();
        state.send_output();
        const uint64_t now = SteadyMs();
        state.release_held(now);
        enet_host_flush(state.host);
        if (!state.peers.empty()) idle_since = now;
        if (exit_when_idle_s != 0 && now - idle_since >= exit_when_idle_s * kMsPerSecond) return;
    }
    // Tells the clients still connected that the service is gone, so that they notice at once
    // rather than after the peer timeout.
    for (auto& [id, peer] : state.peers) enet_peer_disconnect_now(peer.enet, 0);
}

// ---- Ping ---------------------------------------------------------------------------------------

bool ping_service(const ServiceAddress& address, uint32_t timeout_ms) {
    ENetAddress target{};
    if (!ToEnetAddress(address, &target)) return false;
    ENetHost* host = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    if (!host) return false;
    ENetPeer* peer = enet_host_connect(host, &target, wire::kChannelCount, wire::kProtocolConnectData);
    bool accepted = false;
    const uint64_t deadline = SteadyMs() + timeout_ms;
    for (uint64_t now = SteadyMs(); peer && !accepted && now < deadline; now = SteadyMs()) {
        ENetEvent event;
        const int got =
            enet_host_service(host, &event, static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kPingWaitMs)));
        if (got > 0 && event.type == ENET_EVENT_TYPE_CONNECT) accepted = true;
        if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) break;
    }
    if (accepted) enet_peer_disconnect_now(peer, 0);
    enet_host_destroy(host);
    return accepted;
}

}  // namespace shim::online
