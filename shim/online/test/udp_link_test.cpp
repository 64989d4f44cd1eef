// The udp link against a real gravnor-service: signing in and relaying through it on every
// channel, the service's reason when it drops the link, staying down and resuming, coming back
// after the service restarts, closing while no service answers, an I/O thread that sleeps while
// nothing happens, and datagrams too big for ENet that leave both ends up.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "links.h"
#include "service_core.h"
#include "service_options.h"
#include "service_process.h"
#include "shim/online/client.h"
#include "transport_enet.h"
#include "wire.h"
#include "wait_until.h"

namespace shim::online::udp_link_test {
namespace {

namespace fs = std::filesystem;
using namespace service_process;
using Clock = std::chrono::steady_clock;

// An idle link is watched for at least a second and until its client has seen this many ticks; the
// CPU its threads take then is at most this share of the time watched (a thread that spins takes
// all of it, and a busy machine only lengthens the watch).
constexpr auto kIdleWatch = std::chrono::seconds(1);
constexpr int kIdleTicksMin = 5;
constexpr double kIdleCpuShareMax = 0.1;
// The test's own looks at an idle link are this far apart, so as to take next to no CPU.
constexpr auto kIdleLook = std::chrono::milliseconds(50);
// A close ends the link's thread within this on a quiet machine (stretched by the build's and the
// runner's factors): it does not wait out a connection's timeouts.
constexpr auto kClose = std::chrono::seconds(1);
// A new connection after a lost one comes after the retry time; the stuck deadline more is
// allowed, a bound for a failure only (the wait ends as soon as the link is up).
const int kReconnectSlackMs = kReplyMs;
// Datagrams too big for ENet sent at each end of a link.
constexpr uint64_t kOversizedSent = 20;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Watches an idle link for kIdleWatch and until `ticks` has reached kIdleTicksMin: the process's
// CPU time then stays under kIdleCpuShareMax of the time watched.
void WatchIdle(const std::function<int()>& ticks) {
    const auto started = Clock::now();
    const double cpu_before = ProcessCpuSeconds();
    gravnor_test::WaitUntil(
        "the idle link's ticks", [&] { return ticks() >= kIdleTicksMin && Clock::now() - started >= kIdleWatch; },
        [] { std::this_thread::sleep_for(kIdleLook); }, [&] { return std::to_string(ticks()) + " ticks"; });
    const double watched = std::chrono::duration<double>(Clock::now() - started).count();
    EXPECT_LT(ProcessCpuSeconds() - cpu_before, watched * kIdleCpuShareMax);
}

// What a link told its client, in order, with waits for what a test expects next.
class Recorder final : public LinkEvents {
public:
    void link_up() override {
        record([&] { ++ups_; });
    }
    void link_received(int channel, std::span<const uint8_t> bytes) override {
        wire::Decoded decoded = wire::decode(bytes, wire::Direction::service_to_client, channel);
        record([&] {
            EXPECT_TRUE(decoded.message) << decoded.error;
            if (decoded.message) messages_.push_back({channel, std::move(*decoded.message)});
        });
    }
    void link_down(uint32_t disconnect_data) override {
        record([&] { downs_.push_back(disconnect_data); });
    }
    void link_tick() override {
        record([&] { ++ticks_; });
    }

    int ups() {
        std::lock_guard lock(mutex_);
        return ups_;
    }
    std::vector<uint32_t> downs() {
        std::lock_guard lock(mutex_);
        return downs_;
    }
    int ticks() {
        std::lock_guard lock(mutex_);
        return ticks_;
    }
    // Waits until `done` holds (asked under the recorder's lock); false past the deadline.
    bool wait(int deadline_ms, const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(deadline_ms), done);
    }
    bool wait_ups(int count, int deadline_ms = kReplyMs) {
        return wait(deadline_ms, [&] { return ups_ >= count; });
    }
    bool wait_downs(size_t count, int deadline_ms = kReplyMs) {
        return wait(deadline_ms, [&] { return downs_.size() >= count; });
    }
    // The first message not taken yet whose body is a T, with its channel; waits for it.
    template <class T>
    std::optional<std::pair<int, T>> take(int deadline_ms = kReplyMs) {
        std::optional<std::pair<int, T>> found;
        wait(deadline_ms, [&] {
            for (auto it = messages_.begin(); it != messages_.end(); ++it)
                if (const T* body = std::get_if<T>(&it->second.body)) {
                    found.emplace(it->first, *body);
                    messages_.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }

    // The first message not taken yet whose body is any of Ts; waits for it.
    template <class... Ts>
    std::optional<wire::Message> take_first_of(int deadline_ms = kReplyMs) {
        std::optional<wire::Message> found;
        wait(deadline_ms, [&] {
            for (auto it = messages_.begin(); it != messages_.end(); ++it)
                if ((std::holds_alternative<Ts>(it->second.body) || ...)) {
                    found = it->second;
                    messages_.erase(it);
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    // Every event comes from the link's one thread, never the test's.
    template <class F>
    void record(F&& what) {
        EXPECT_NE(std::this_thread::get_id(), test_thread_);
        {
            std::lock_guard lock(mutex_);
            what();
        }
        changed_.notify_all();
    }

    const std::thread::id test_thread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::condition_variable changed_;
    int ups_ = 0;
    int ticks_ = 0;
    std::vector<uint32_t> downs_;
    std::vector<std::pair<int, wire::Message>> messages_;
};

void Send(Link& link, const wire::Message& message) {
    link.send(wire::channel_of(message.body), wire::encode(message));
}

// Signs in over a link that is up; the service's last answer (WELCOME or REFUSED).
std::optional<wire::Message> SignInOver(Link& link, Recorder& events, const Identity& identity,
                                        const RandomSource& random, bool spoil_proof = false) {
    Send(link, {.body = wire::Hello{
                    .user = identity.user, .name = identity.name, .region = 0, .account_key = identity.public_key}});
    const auto challenge = events.take<wire::Challenge>();
    if (!challenge) return std::nullopt;
    const Nonce client_nonce = make_nonce(random);
    Signature proof = sign_in_proof(identity.secret_key, challenge->second.service_nonce, client_nonce, identity.user);
    if (spoil_proof) proof[0] ^= 1;
    Send(link, {.body = wire::Prove{.client_nonce = client_nonce,
                                    .client_exchange_key = make_kx_key_pair(random).public_key,
                                    .signature = proof}});
    return events.take_first_of<wire::Welcome, wire::Refused>();
}

class UdpLinkTest : public ServiceFolderTest {
protected:
    static ServiceAddress Loopback(uint16_t port) { return {.host = "127.0.0.1", .port = port}; }

    // Starts a service and signs alice and bob in to it, each on a udp link of its own.
    void StartSignedInPair() {
        port_ = start_service(service_, folder_);
        ASSERT_NE(port_, 0);
        alice_ = make_udp_link(Loopback(port_));
        bob_ = make_udp_link(Loopback(port_));
        alice_->open(alice_events_);
        bob_->open(bob_events_);
        for (auto [link, events, identity] :
             {std::tuple{alice_.get(), &alice_events_, &alice_id_}, std::tuple{bob_.get(), &bob_events_, &bob_id_}}) {
            ASSERT_TRUE(events->wait_ups(1));
            const auto welcome = SignInOver(*link, *events, *identity, random_);
            ASSERT_TRUE(welcome && std::holds_alternative<wire::Welcome>(welcome->body)) << identity->name;
        }
    }

    RandomSource random_ = seeded_random_source(59);
    // The pair's: the service, what each link told, the links (closed before their recorders go).
    std::optional<Child> service_;
    uint16_t port_ = 0;
    const Identity alice_id_ = make_identity("alice", 1);
    const Identity bob_id_ = make_identity("bob", 2);
    Recorder alice_events_, bob_events_;
    std::unique_ptr<Link> alice_, bob_;
};

TEST_F(UdpLinkTest, SignsInAndRelaysOnEveryChannelThenIdlesWithoutSpinning) {
    ASSERT_NO_FATAL_FAILURE(StartSignedInPair());

    // A reliable and an unreliable relay arrive on their own channels; a control request is
    // answered on the control channel.
    for (SendMode mode : {SendMode::reliable, SendMode::unreliable}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::vector<uint8_t> payload = {static_cast<uint8_t>(mode), 7};
        Send(*alice_, {.body = wire::Relay{.target = bob_id_.user, .channel = 3, .mode = mode, .payload = payload}});
        const auto relayed = bob_events_.take<wire::RelayIn>();
        ASSERT_TRUE(relayed);
        EXPECT_EQ(relayed->first,
                  mode == SendMode::reliable ? wire::kRelayReliableChannel : wire::kRelayUnreliableChannel);
        EXPECT_EQ(relayed->second.sender, alice_id_.user);
        EXPECT_EQ(relayed->second.payload, payload);
    }
    Send(*alice_,
         {.request_id = 9, .body = wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}});
    const auto created = alice_events_.take<wire::LobbyCreated>();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->first, wire::kControlChannel);

    // Idle: the clients are ticked, and the two I/O threads sleep between the ticks.
    const int ticks_before = alice_events_.ticks();
    WatchIdle([&] { return alice_events_.ticks() - ticks_before; });

    const auto closing = Clock::now();
    alice_->close();
    EXPECT_LT(Clock::now() - closing, gravnor_test::StuckDeadline(kClose));
    // The service saw alice go: bob's relay to her fails.
    Send(*bob_,
         {.body = wire::Relay{.target = alice_id_.user, .channel = 0, .mode = SendMode::reliable, .payload = {1}}});
    EXPECT_TRUE(bob_events_.take<wire::RelayFailed>());
    EXPECT_TRUE(alice_events_.downs().empty()) << "close tells the client nothing";
}

TEST_F(UdpLinkTest, GivesTheServicesReasonStaysDownWhenToldAndComesBackAfterARestart) {
    const uint16_t port = closed_port();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    std::optional<Child> service;
    ASSERT_EQ(start_service(service, folder_, listen), port);
    Recorder events;
    std::unique_ptr<Link> link = make_udp_link(Loopback(port));
    link->open(events);
    ASSERT_TRUE(events.wait_ups(1));

    // A refused sign-in: the service drops the link with its reason.
    const auto refused = SignInOver(*link, events, make_identity("alice", 1), random_, /*spoil_proof=*/true);
    ASSERT_TRUE(refused && std::holds_alternative<wire::Refused>(refused->body));
    ASSERT_TRUE(events.wait_downs(1));
    EXPECT_EQ(events.downs()[0], static_cast<uint32_t>(DropReason::refused));

    // It connects again by itself, and stays down when told to until resumed.
    ASSERT_TRUE(events.wait_ups(2, Client::kSignInRetryMs + kReconnectSlackMs));
    link->stay_down();
    ASSERT_TRUE(events.wait_downs(2));
    EXPECT_EQ(events.ups(), 2);
    link->resume();
    ASSERT_TRUE(events.wait_ups(3));

    // The service stops and comes back on the same port: the link notices and connects again.
    service->signal(SIGTERM);
    ASSERT_EQ(service->exit_code(kStopMs), kExitNormal);
    ASSERT_TRUE(events.wait_downs(3));
    ASSERT_EQ(start_service(service, folder_, listen), port);
    ASSERT_TRUE(events.wait_ups(4, Client::kSignInRetryMs + kReconnectSlackMs));
    EXPECT_TRUE(SignInOver(*link, events, make_identity("bob", 2), random_));
    link->close();
}

// A datagram too big for ENet, from anyone, at either end of a link is dropped and counted; the
// link stays up and carries the relay both ways.
TEST_F(UdpLinkTest, DatagramsTooBigForENetAreDroppedAndCountedWhileTheLinkStaysUp) {
    ASSERT_NO_FATAL_FAILURE(StartSignedInPair());
    const uint16_t alice_port = udp_link_status(*alice_).port;
    ASSERT_NE(alice_port, 0);
    EXPECT_EQ(udp_link_status(*bob_).unusable_datagrams, 0u);

    // Each datagram at alice is counted before the next goes, so none is lost to a full socket.
    DatagramSender stranger;
    const std::vector<uint8_t> oversized(kOversizedDatagram, 0);
    for (uint64_t sent = 1; sent <= kOversizedSent; ++sent) {
        ASSERT_TRUE(stranger.send(alice_port, oversized));
        ASSERT_TRUE(stranger.send(port_, oversized));
        ASSERT_TRUE(alice_events_.wait(kReplyMs, [&] { return udp_link_status(*alice_).unusable_datagrams >= sent; }));
    }
    EXPECT_EQ(udp_link_status(*alice_).unusable_datagrams, kOversizedSent);

    for (auto [from, from_events, to, to_events, target] :
         {std::tuple{alice_.get(), &alice_events_, bob_.get(), &bob_events_, bob_id_.user},
          std::tuple{bob_.get(), &bob_events_, alice_.get(), &alice_events_, alice_id_.user}}) {
        Send(*from, {.body = wire::Relay{.target = target, .channel = 1, .mode = SendMode::reliable, .payload = {9}}});
        EXPECT_TRUE(to_events->take<wire::RelayIn>());
        EXPECT_TRUE(from_events->downs().empty());
        EXPECT_EQ(from_events->ups(), 1);
    }
    alice_->close();
    bob_->close();

    service_->signal(SIGTERM);
    ASSERT_EQ(service_->exit_code(kStopMs), kExitNormal);
    const uint64_t service_dropped = dropped_count(service_->stderr_text(), "datagrams it could not use");
    EXPECT_GE(service_dropped, 1u);
    EXPECT_LE(service_dropped, kOversizedSent);
}

TEST_F(UdpLinkTest, WhileNoServiceAnswersItTicksSleepsAndClosesWithinASecond) {
    Recorder events;
    std::unique_ptr<Link> link = make_udp_link(Loopback(closed_port()));
    link->open(events);
    link->send(wire::kControlChannel, {1, 2, 3});  // no connection: dropped

    WatchIdle([&] { return events.ticks(); });

    const auto closing = Clock::now();
    link->close();
    EXPECT_LT(Clock::now() - closing, gravnor_test::StuckDeadline(kClose));
    const int ticks = events.ticks();
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kLinkTickMs));
    EXPECT_EQ(events.ticks(), ticks) << "an event came after close";
    EXPECT_EQ(events.ups(), 0);
}

}  // namespace
}  // namespace shim::online::udp_link_test
