// The service's ENet host: connections in, the core's answers out, relayed traffic held back and
// lost on purpose when the operator asked for faults; unverified connections held to their
// deadline and cap, and unusable datagrams dropped, with a count of both told now and then.
#include "service_host.h"

#include <enet/enet.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <unordered_map>

#include "random_source.h"
#include "socket_buffers.h"
#include "unverified.h"
#include "wire.h"

namespace shim::online {
namespace {

// The longest the host waits for traffic before it ticks the core and asks whether to stop.
constexpr uint32_t kServeWaitMs = 100;
// How long a ping waits at most in one ENet call.
constexpr uint32_t kPingWaitMs = 50;
constexpr uint32_t kPermille = 1000;
constexpr uint64_t kMsPerSecond = 1000;

// ENet's slots: the signed-in players', the unverified connections' and room for the connect
// requests of one service call beyond those, since the host holds the unverified to their cap
// only between calls.
size_t EnetSlots(size_t unverified_max) {
    return ServiceCore::kSignedInMax + unverified_max + kEnetDatagramsPerService;
}
static_assert(ServiceCore::kSignedInMax + kUnverifiedMaxLimit + kEnetDatagramsPerService <=
                  ENET_PROTOCOL_MAXIMUM_PEER_ID,
              "ENet numbers its peers below ENET_PROTOCOL_MAXIMUM_PEER_ID");

// What the host drops and tells of, with the words that tell it.
enum Dropped { kUnusableDatagrams, kUnverifiedLate, kUnverifiedOverCap, kDroppedKinds };
constexpr const char* kDroppedText[kDroppedKinds] = {
    "datagrams it could not use (larger than ENet's receive buffer)",
    "connections that had not signed in by the deadline",
    "connections that had not signed in, to make room for newer ones",
};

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
    // What the host knows of the connection in one of ENet's slots, from when it first saw it.
    struct Slot {
        uint32_t connect_id = 0;     // ENet's id of the connection, new with each connect request
        uint64_t first_seen_ms = 0;  // 0: nothing seen there
        uint64_t order = 0;
        bool signed_in = false;
    };
    // A relayed packet held back by the faults.
    struct Held {
        ConnectionId connection = 0;
        int channel = 0;
        std::vector<uint8_t> bytes;
    };

    State(ENetHost* host_, ServiceCore& core_, const ServiceFaults* faults_, size_t unverified_max_)
        : host(host_),
          core(core_),
          faults(faults_ ? std::optional(*faults_) : std::nullopt),
          unverified_max(unverified_max_),
          slots(host_->peerCount) {
        if (faults) random = seeded_random_source(faults->seed);
    }
    ~State() { enet_host_destroy(host); }

    void wait_for_traffic(uint32_t timeout_ms) const;
    void handle(const ENetEvent& event);
    void forget(ConnectionId id);
    size_t connected_from(enet_uint32 address) const;
    void hold_unverified(uint64_t now_ms);
    void drop_unverified(size_t slot, DropReason reason);
    void tell_dropped();
    void send_output();
    void send_now(ConnectionId connection, int channel, const std::vector<uint8_t>& bytes);
    void send_relayed(ConnectionId connection, int channel, std::vector<uint8_t> bytes);
    void release_held(uint64_t now_ms, std::optional<ConnectionId> only = std::nullopt);
    uint32_t draw(uint32_t bound);
    uint32_t wait_ms(uint64_t now_ms) const;

    ENetHost* host;
    ServiceCore& core;
    std::optional<ServiceFaults> faults;
    const size_t unverified_max;
    std::vector<Slot> slots;  // by ENet peer
    uint64_t slots_seen = 0;  // unverified connections seen so far
    std::array<uint64_t, kDroppedKinds> dropped{};
    std::array<uint64_t, kDroppedKinds> told{};
    Warning warning;
    std::string buffers_kept;  // why the socket kept ENet's buffers, told when serving starts; empty if it did not
    RandomSource random;
    std::unordered_map<ConnectionId, Peer> peers;
    ConnectionId last_id = 0;
    // Held packets by the time they are due; equal times keep their order.
    std::multimap<uint64_t, Held> held;
    // When each connection's last held reliable packet is due: a later one never overtakes it.
    std::unordered_map<ConnectionId, uint64_t> reliable_due;
};

// Blocks until a datagram waits or `timeout_ms` has passed. (ENet's own wait would go on taking
// datagrams until the time is up, so connect requests could fill every slot before the host held
// the unverified to their cap again; this way each service call takes one batch.)
void ServiceHost::State::wait_for_traffic(uint32_t timeout_ms) const {
    pollfd socket{.fd = static_cast<int>(host->socket), .events = POLLIN, .revents = 0};
    ::poll(&socket, 1, static_cast<int>(timeout_ms));
}

// A connection with the protocol's connect data goes to the core, unless its address has too many
// connections already; any other is turned away.
void ServiceHost::State::handle(const ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            event.peer->data = nullptr;
            if (event.data != wire::kProtocolConnectData) {
                enet_peer_disconnect(event.peer, static_cast<uint32_t>(DropReason::version));
                return;
            }
            if (connected_from(event.peer->address.host) >= kServicePeersPerAddressMax) {
                enet_peer_disconnect(event.peer, static_cast<uint32_t>(DropReason::address_full));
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
            if (id != 0) forget(id);
            return;
        }
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

// The connection is gone: the core and the held packets forget it.
void ServiceHost::State::forget(ConnectionId id) {
    peers.erase(id);
    reliable_due.erase(id);
    std::erase_if(held, [id](const auto& entry) { return entry.second.connection == id; });
    core.disconnected(id);
}

// How many connections the core knows from an address (each answered ENet's handshake there).
size_t ServiceHost::State::connected_from(enet_uint32 address) const {
    return static_cast<size_t>(std::count_if(peers.begin(), peers.end(), [address](const auto& entry) {
        return entry.second.enet->address.host == address;
    }));
}

// Looks at each slot ENet holds for a connection that has not signed in, and drops those that
// unverified_to_drop names; one the core knows has answered ENet's handshake. A slot holding a
// signed-in connection is let be until ENet's state of it changes (a connection signs out only as
// it goes).
void ServiceHost::State::hold_unverified(uint64_t now_ms) {
    std::vector<Unverified> waiting;
    for (size_t i = 0; i < host->peerCount; ++i) {
        const ENetPeer& peer = host->peers[i];
        Slot& slot = slots[i];
        if (peer.state == ENET_PEER_STATE_DISCONNECTED || peer.state == ENET_PEER_STATE_ZOMBIE) {
            slot = Slot{};
            continue;
        }
        const bool same = slot.connect_id == peer.connectID && slot.first_seen_ms != 0;
        if (same && slot.signed_in && peer.state == ENET_PEER_STATE_CONNECTED) continue;
        if (!same) slot = Slot{.connect_id = peer.connectID, .first_seen_ms = now_ms, .order = slots_seen++};
        const ConnectionId id = FromPeerData(peer.data);
        slot.signed_in = peer.state == ENET_PEER_STATE_CONNECTED && id != 0 && core.signed_in(id);
        if (slot.signed_in) continue;
        waiting.push_back(
            Unverified{.slot = i, .first_seen_ms = slot.first_seen_ms, .order = slot.order, .answered = id != 0});
    }
    for (const UnverifiedVerdict& verdict :
         unverified_to_drop(std::move(waiting), now_ms, ServiceCore::kSignInTimeoutMs, unverified_max)) {
        const bool late = verdict.why == UnverifiedDrop::late;
        ++dropped[late ? kUnverifiedLate : kUnverifiedOverCap];
        drop_unverified(verdict.slot, late ? DropReason::sign_in_timeout : DropReason::displaced);
    }
}

// Drops an unverified connection at once: one whose address answered hears why; a connect request
// still in its handshake is let go without a word (its address may be forged).
void ServiceHost::State::drop_unverified(size_t index, DropReason reason) {
    ENetPeer* peer = &host->peers[index];
    slots[index] = Slot{};
    const ConnectionId id = FromPeerData(peer->data);
    peer->data = nullptr;
    if (id != 0) forget(id);
    if (peer->state >= ENET_PEER_STATE_CONNECTION_PENDING)
        enet_peer_disconnect_now(peer, static_cast<uint32_t>(reason));
    else
        enet_peer_reset(peer);
}

// One line for each kind of thing dropped since the last time told.
void ServiceHost::State::tell_dropped() {
    for (size_t kind = 0; kind < kDroppedKinds; ++kind) {
        if (dropped[kind] == told[kind]) continue;
        if (warning)
            warning("dropped " + std::to_string(dropped[kind] - told[kind]) + " " + kDroppedText[kind] + " (" +
                    std::to_string(dropped[kind]) + " since the start)");
        told[kind] = dropped[kind];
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
                                                 const ServiceFaults* faults, size_t unverified_max,
                                                 std::string* error) {
    ENetAddress bind_address{};
    if (!ToEnetAddress(address, &bind_address)) {
        *error = "cannot listen on " + AddressText(address) + ": unknown host";
        return nullptr;
    }
    ENetHost* host = enet_host_create(&bind_address, EnetSlots(unverified_max), wire::kChannelCount, 0, 0);
    if (!host) {
        *error = "cannot listen on " + AddressText(address) + ": the address is in use or not this machine's";
        return nullptr;
    }
    // ENet's own limit of one address counts connect requests too, which anyone can forge; the host
    // counts the connections the core knows instead (connected_from).
    host->duplicatePeers = ENET_PROTOCOL_MAXIMUM_PEER_ID;
    host->maximumPacketSize = kServicePacketMax;
    host->maximumWaitingData = kServiceWaitingDataMax;
    auto state = std::make_unique<State>(host, core, faults, unverified_max);
    state->buffers_kept = use_largest_socket_buffers(host->socket);
    return std::unique_ptr<ServiceHost>(new ServiceHost(std::move(state)));
}

ServiceHost::ServiceHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

ServiceHost::~ServiceHost() = default;

uint16_t ServiceHost::port() const { return state_->host->address.port; }

void ServiceHost::set_warning(Warning warning) { state_->warning = std::move(warning); }

// First tells why the socket kept ENet's buffers, when it did. Each round: wait for traffic, take
// ENet's events and hand them to the core, hold the unverified to their rule, tick the core, send
// its output and what held packets fell due; tell what was dropped now and then; then stop when
// asked or idle too long. A stop tells what was dropped and says goodbye to every peer.
void ServiceHost::serve(const StopRequested& stop, uint32_t exit_when_idle_s) {
    State& state = *state_;
    if (!state.buffers_kept.empty() && state.warning) state.warning(state.buffers_kept);
    uint64_t idle_since = SteadyMs();
    uint64_t told_at = idle_since;
    while (!stop()) {
        state.wait_for_traffic(state.wait_ms(SteadyMs()));
        ENetEvent event;
        int got = service_enet(state.host, &event, 0, state.dropped[kUnusableDatagrams]);
        while (got > 0) {
            state.handle(event);
            got = enet_host_check_events(state.host, &event);
        }
        const uint64_t now = SteadyMs();
        state.hold_unverified(now);
        state.core.tick();
        state.send_output();
        state.release_held(now);
        enet_host_flush(state.host);
        if (now - told_at >= kDroppedTellMs) {
            state.tell_dropped();
            told_at = now;
        }
        if (!state.peers.empty()) idle_since = now;
        if (exit_when_idle_s != 0 && now - idle_since >= exit_when_idle_s * kMsPerSecond) break;
    }
    state.tell_dropped();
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
