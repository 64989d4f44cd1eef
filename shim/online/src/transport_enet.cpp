// The udp link: a client's connection to gravnor-service over ENet. One I/O thread owns the ENet
// host and its one peer; other threads hand it messages through a locked queue and wake it with an
// eventfd. The thread sleeps in poll() on the host's socket and the eventfd until traffic, a
// wake-up, its tick or the next resend ENet has scheduled is due, so an idle link costs nothing.
//
// Connecting: an attempt makes a fresh host and connects with the protocol's connect data. An
// attempt that is not accepted within Client::kSignInRetryMs is given up and the next begins at
// once; one that ENet gives up on sooner is tried again when that time has passed since it began.
// A connection that is lost is tried again Client::kSignInRetryMs later. Every link_up is followed
// by exactly one link_down, and a failed attempt reports link_down(0) too.
//
// A datagram the link cannot use (larger than ENet's receive buffer, from anyone) is dropped and
// counted; only the service's disconnect, ENet's peer timeout or a failed socket end a connection.
#include "transport_enet.h"

#include <enet/enet.h>
#include <enet/time.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "links.h"
#include "shim/online/client.h"
#include "wire.h"

namespace shim::online {
namespace {

// The shortest wait while a resend ENet scheduled is overdue: the thread never spins on it.
constexpr uint64_t kResendWaitFloorMs = 1;

uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t SystemMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// The ENet delivery of a channel: relayed unreliable packets go unsequenced, the rest reliably.
uint32_t PacketFlags(int channel) {
    return channel == wire::kRelayUnreliableChannel ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
}

// ENet needs nothing to start on this platform, but the call is its contract; made once.
bool EnetReady() {
    static const bool ready = enet_initialize() == 0;
    return ready;
}

// How soon ENet must be serviced to resend what the peer has not acknowledged; nothing when
// nothing waits for an acknowledgement.
std::optional<uint64_t> ResendWaitMs(const ENetPeer& peer) {
    if (enet_list_empty(&peer.sentReliableCommands)) return std::nullopt;
    const enet_uint32 now = enet_time_get();
    if (ENET_TIME_GREATER_EQUAL(now, peer.nextTimeout)) return kResendWaitFloorMs;
    return std::max<uint64_t>(ENET_TIME_DIFFERENCE(peer.nextTimeout, now), kResendWaitFloorMs);
}

// Whether errno after a failed ENet call names a failure of the socket; the rest (nothing, or a
// send that would have blocked) leave it usable.
bool SocketFailed(int error) { return error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR; }

// The local port a socket is bound to; 0 before it has one.
uint16_t LocalPort(ENetSocket socket) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) return 0;
    return ntohs(local.sin_port);
}

// ---- The link -----------------------------------------------------------------------------------

class UdpLink final : public Link {
public:
    explicit UdpLink(const ServiceAddress& address) : address_(address), wake_fd_(::eventfd(0, EFD_CLOEXEC)) {}
    ~UdpLink() override {
        close();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    void open(LinkEvents& events) override;
    void send(int channel, std::vector<uint8_t> bytes) override;
    size_t waiting_bytes() const override;
    void stay_down() override;
    void resume() override;
    void poll() override {}  // the I/O thread hands everything over as it arrives
    void close() override;
    uint64_t now_ms() const override { return SystemMs(); }
    uint64_t monotonic_ms() const override { return SteadyMs(); }

    // Its port and count, as the I/O thread last stored them.
    UdpLinkStatus status() const {
        return {.port = port_.load(std::memory_order_relaxed),
                .unusable_datagrams = unusable_.load(std::memory_order_relaxed)};
    }

private:
    enum class Phase { waiting, connecting, up };
    struct Outgoing {
        int channel = 0;
        std::vector<uint8_t> bytes;
    };

    void wake();
    // The I/O thread and its steps.
    void run();
    void sleep_until_due(uint64_t now);
    void exchange();
    void handle(ENetEvent& event);
    void begin_attempt(uint64_t now);
    void go_down(uint32_t disconnect_data);
    void disconnect_on_close();

    const ServiceAddress address_;
    LinkEvents* events_ = nullptr;
    std::thread thread_;
    int wake_fd_ = -1;

    // Shared with the callers' threads.
    mutable std::mutex mutex_;
    bool up_ = false;  // whether send queues (set by the I/O thread)
    std::deque<Outgoing> outbox_;
    size_t outboxBytes_ = 0;
    std::atomic<size_t> enetWaiting_ = 0;  // bytes of the commands ENet has not sent yet
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> stay_down_ = false;
    std::atomic<bool> resumed_ = false;  // since the I/O thread last looked
    std::atomic<uint16_t> port_ = 0;
    std::atomic<uint64_t> unusable_ = 0;

    // The I/O thread's own.
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    Phase phase_ = Phase::waiting;
    uint64_t attempt_started_ms_ = 0;
    uint64_t next_attempt_ms_ = 0;
    uint64_t next_tick_ms_ = 0;
};

// Starts the I/O thread, which begins connecting at once.
void UdpLink::open(LinkEvents& events) {
    if (thread_.joinable() || stopping_) return;
    events_ = &events;
    next_attempt_ms_ = next_tick_ms_ = SteadyMs();
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "online-io");
}

// Queues a message while a connection is up; the I/O thread sends it at its next wake-up.
void UdpLink::send(int channel, std::vector<uint8_t> bytes) {
    if (channel < 0 || channel >= wire::kChannelCount) return;
    {
        std::lock_guard lock(mutex_);
        if (!up_) return;
        outboxBytes_ += bytes.size();
        outbox_.push_back({channel, std::move(bytes)});
    }
    wake();
}

// What the callers queued and what ENet holds unsent.
size_t UdpLink::waiting_bytes() const {
    std::lock_guard lock(mutex_);
    return outboxBytes_ + enetWaiting_.load(std::memory_order_relaxed);
}

void UdpLink::stay_down() {
    stay_down_ = true;
    wake();
}

// Connects again at once.
void UdpLink::resume() {
    resumed_ = true;
    stay_down_ = false;
    wake();
}

// Disconnects and joins the I/O thread; no events come after this returns.
void UdpLink::close() {
    stopping_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
}

void UdpLink::wake() {
    const uint64_t one = 1;
    if (wake_fd_ < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

// ---- The I/O thread -----------------------------------------------------------------------------

// Each round: sleep until something is due, send the queued messages and take ENet's events, then
// drop or begin a connection as the schedule and stay_down say, and tick the client.
void UdpLink::run() {
    while (!stopping_) {
        sleep_until_due(SteadyMs());
        if (stopping_) break;
        exchange();
        const uint64_t now = SteadyMs();
        if (stay_down_ && phase_ != Phase::waiting) {
            if (peer_) enet_peer_disconnect_now(peer_, 0);
            go_down(0);
        } else if (phase_ == Phase::connecting && now - attempt_started_ms_ >= Client::kSignInRetryMs) {
            go_down(0);
        }
        if (resumed_.exchange(false)) next_attempt_ms_ = now;
        if (!stay_down_ && phase_ == Phase::waiting && now >= next_attempt_ms_) begin_attempt(now);
        if (now >= next_tick_ms_) {
            next_tick_ms_ = now + kLinkTickMs;
            events_->link_tick();
        }
    }
    disconnect_on_close();
}

// Blocks on the host's socket and the wake-up until the next tick, attempt or resend is due.
void UdpLink::sleep_until_due(uint64_t now) {
    uint64_t due = next_tick_ms_;
    if (phase_ == Phase::waiting && !stay_down_) due = std::min(due, next_attempt_ms_);
    if (phase_ == Phase::connecting) due = std::min(due, attempt_started_ms_ + Client::kSignInRetryMs);
    if (peer_)
        if (const std::optional<uint64_t> resend = ResendWaitMs(*peer_)) due = std::min(due, now + *resend);
    const int timeout = due <= now ? 0 : static_cast<int>(due - now);

    pollfd fds[2] = {{.fd = wake_fd_, .events = POLLIN, .revents = 0},
                     {.fd = host_ ? static_cast<int>(host_->socket) : -1, .events = POLLIN, .revents = 0}};
    ::poll(fds, 2, timeout);
    if (fds[0].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }
}

// Sends what the callers queued, then services the host until it has no event left.
void UdpLink::exchange() {
    if (!host_) return;
    std::deque<Outgoing> sending;
    {
        std::lock_guard lock(mutex_);
        sending.swap(outbox_);
        outboxBytes_ = 0;
    }
    for (Outgoing& out : sending) {
        ENetPacket* packet = enet_packet_create(out.bytes.data(), out.bytes.size(), PacketFlags(out.channel));
        if (packet && enet_peer_send(peer_, static_cast<enet_uint8>(out.channel), packet) != 0)
            enet_packet_destroy(packet);
    }
    // One service sends and receives; the events it queued are then taken without another
    // receive, which would only find the socket empty, and the acknowledgements of what came go
    // out at once.
    ENetEvent event;
    uint64_t unusable = 0;
    int got = service_enet(host_, &event, 0, unusable);
    unusable_.fetch_add(unusable, std::memory_order_relaxed);
    while (host_ && got > 0) {
        handle(event);
        if (host_) got = enet_host_check_events(host_, &event);
    }
    if (got < 0) go_down(0);
    if (!host_) return;
    if (port_.load(std::memory_order_relaxed) == 0) port_.store(LocalPort(host_->socket), std::memory_order_relaxed);
    if (peer_ && !enet_list_empty(&peer_->acknowledgements)) enet_host_flush(host_);
    size_t unsent = 0;
    if (peer_) {
        for (ENetListIterator node = enet_list_begin(&peer_->outgoingCommands);
             node != enet_list_end(&peer_->outgoingCommands); node = enet_list_next(node))
            unsent += reinterpret_cast<const ENetOutgoingCommand*>(node)->fragmentLength;
    }
    enetWaiting_.store(unsent, std::memory_order_relaxed);
}

void UdpLink::handle(ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            phase_ = Phase::up;
            {
                std::lock_guard lock(mutex_);
                up_ = true;
            }
            events_->link_up();
            return;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            if (phase_ == Phase::up)
                events_->link_received(event.channelID,
                                       std::span<const uint8_t>(event.packet->data, event.packet->dataLength));
            enet_packet_destroy(event.packet);
            return;
        case ENET_EVENT_TYPE_DISCONNECT:
            peer_ = nullptr;
            go_down(event.data);
            return;
        case ENET_EVENT_TYPE_NONE:
            return;
    }
}

// A new host connecting to the service; a failure to begin counts as a failed attempt.
void UdpLink::begin_attempt(uint64_t now) {
    phase_ = Phase::connecting;
    attempt_started_ms_ = now;
    ENetAddress target{};
    target.port = address_.port;
    if (EnetReady() && enet_address_set_host(&target, address_.host.c_str()) == 0)
        host_ = enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0);
    if (host_) peer_ = enet_host_connect(host_, &target, wire::kChannelCount, wire::kProtocolConnectData);
    if (!peer_) {
        go_down(0);
        return;
    }
    enet_peer_timeout(peer_, kPeerTimeoutLimit, kPeerTimeoutMinimumMs, kPeerTimeoutMaximumMs);
}

// Ends the connection or attempt, drops what was queued for it, schedules the next attempt and
// tells the client.
void UdpLink::go_down(uint32_t disconnect_data) {
    const bool attempt = phase_ == Phase::connecting;
    {
        std::lock_guard lock(mutex_);
        up_ = false;
        outbox_.clear();
        outboxBytes_ = 0;
    }
    enetWaiting_.store(0, std::memory_order_relaxed);
    port_.store(0, std::memory_order_relaxed);
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    phase_ = Phase::waiting;
    const uint64_t now = SteadyMs();
    next_attempt_ms_ = (attempt ? attempt_started_ms_ : now) + Client::kSignInRetryMs;
    events_->link_down(disconnect_data);
}

// Says goodbye to the service and waits a little for it to agree, then lets the host go; the
// client hears nothing more.
void UdpLink::disconnect_on_close() {
    if (phase_ == Phase::up) {
        enet_peer_disconnect(peer_, 0);
        const uint64_t deadline = SteadyMs() + kLinkCloseWaitMs;
        ENetEvent event;
        uint64_t unusable = 0;
        for (uint64_t now = SteadyMs(); peer_ && now < deadline; now = SteadyMs()) {
            const int got = service_enet(host_, &event, static_cast<enet_uint32>(deadline - now), unusable);
            if (got < 0) break;
            if (got > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (got > 0 && event.type == ENET_EVENT_TYPE_DISCONNECT) peer_ = nullptr;
        }
    }
    if (peer_) enet_peer_disconnect_now(peer_, 0);
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    peer_ = nullptr;
    phase_ = Phase::waiting;
}

}  // namespace

// Clears errno, asks ENet, and asks again while the answer was a datagram it could not use.
int service_enet(ENetHost* host, ENetEvent* event, uint32_t timeout_ms, uint64_t& unusable) {
    for (int dropped = 0; dropped < kEnetDatagramsPerService; ++dropped) {
        errno = 0;
        const int got = enet_host_service(host, event, dropped == 0 ? timeout_ms : 0);
        if (got >= 0 || SocketFailed(errno)) return got;
        ++unusable;
    }
    return 0;
}

std::unique_ptr<Link> make_udp_link(const ServiceAddress& address) { return std::make_unique<UdpLink>(address); }

UdpLinkStatus udp_link_status(const Link& link) {
    const auto* udp = dynamic_cast<const UdpLink*>(&link);
    return udp ? udp->status() : UdpLinkStatus{};
}

}  // namespace shim::online
