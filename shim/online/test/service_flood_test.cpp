// gravnor-service against connections that never sign in: a flood of forged connect requests from
// many loopback addresses (the players' own among them) while two players sign in, meet in a lobby
// and relay packets both ways; a player whose connection has answered the handshake signing in
// through such a flood sent as fast as the machine sends; connections that do not sign in giving
// way to newer ones, the oldest first; one address's share of connections; and the socket's
// buffers made the largest the system allows, so that a flood fills them later.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "service_core.h"
#include "service_host.h"
#include "service_options.h"
#include "service_process.h"
#include "socket_buffers.h"
#include "wire.h"

namespace shim::online::service_flood_test {
namespace {

using namespace service_process;
using Clock = std::chrono::steady_clock;

// The forgers' addresses: 127.0.0.1 (the players' own) up to 127.0.0.<kForgingAddresses>.
constexpr int kForgingAddresses = 24;
// At first each address sends more than its share of connections, and all of them together more
// than there are players' slots; then each sends one request a step for as long as the players play.
constexpr int kOpeningPerAddress = 40;
// The pause between two rounds on a quiet machine's release build; stretched by the build's and
// the runner's factors (wait_until.h), as the service's own work is, so that a sanitized service
// meets a flood as heavy for its pace.
constexpr auto kQuietFloodStep = std::chrono::milliseconds(10);
constexpr int kRelayedEachWay = 50;
// The cap of the test that watches connections give way.
constexpr int kSmallCap = 4;
// The fast flood: threads that send forged connect requests without a pause, from the forging
// addresses shared among them, up to a bound that ends it however long a sign-in takes; the
// requests it sends before the player proves its sign-in (the unverified room filled many times).
constexpr int kFastFloodThreads = 2;
constexpr uint64_t kFastFloodBound = 100'000'000;
constexpr uint64_t kFastFloodOpening = 20'000;

// Forged connect requests from every forging address, each with an id of its own: an opening burst
// at once, then one from each address every flood step on a thread of its own until destroyed.
class Flood {
public:
    explicit Flood(uint16_t port) : port_(port) {
        for (int i = 1; i <= kForgingAddresses; ++i)
            senders_.push_back(std::make_unique<DatagramSender>(("127.0.0." + std::to_string(i)).c_str()));
        for (int round = 0; round < kOpeningPerAddress; ++round) send_round();
        const auto step =
            std::chrono::duration_cast<std::chrono::microseconds>(kQuietFloodStep * gravnor_test::TimeScale());
        thread_ = std::thread([this, step] {
            while (!stop_) {
                send_round();
                std::this_thread::sleep_for(step);
            }
        });
    }
    ~Flood() {
        stop_ = true;
        thread_.join();
    }

private:
    void send_round() {
        for (auto& sender : senders_) sender->send(port_, forged_connect(++connect_id_));
    }

    const uint16_t port_;
    std::vector<std::unique_ptr<DatagramSender>> senders_;
    uint32_t connect_id_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

// Forged connect requests from every forging address, each with an id of its own, sent by
// kFastFloodThreads threads as fast as they go until destroyed or `bound` requests have gone.
class FastFlood {
public:
    FastFlood(uint16_t port, uint64_t bound) : port_(port), bound_(bound) {
        for (int thread = 0; thread < kFastFloodThreads; ++thread)
            threads_.emplace_back([this, thread] { run(thread); });
    }
    ~FastFlood() {
        stop_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

    uint64_t sent() const { return sent_.load(std::memory_order_relaxed); }

private:
    void run(int thread) {
        std::vector<std::unique_ptr<DatagramSender>> senders;
        for (int i = 1 + thread; i <= kForgingAddresses; i += kFastFloodThreads)
            senders.push_back(std::make_unique<DatagramSender>(("127.0.0." + std::to_string(i)).c_str()));
        while (!stop_) {
            for (auto& sender : senders) {
                const uint64_t id = sent_.fetch_add(1, std::memory_order_relaxed) + 1;
                if (id > bound_) return;
                sender->send(port_, forged_connect(static_cast<uint32_t>(id)));
            }
        }
    }

    const uint16_t port_;
    const uint64_t bound_;
    std::atomic<uint64_t> sent_ = 0;
    std::atomic<bool> stop_ = false;
    std::vector<std::thread> threads_;
};

// Pumps the client until `done` accepts a message; false past the deadline or on a disconnect.
bool PumpUntil(RawClient& client, const std::function<bool(const wire::Message&)>& done) {
    bool seen = false;
    for (auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMs); !seen && Clock::now() < deadline;) {
        if (client.pump(kPollStepMs, [&](const wire::Message& message) { seen = seen || done(message); })) return false;
    }
    return seen;
}

template <class T>
const T* BodyOf(const wire::Message& message) {
    return std::get_if<T>(&message.body);
}

// `count` reliable relays from one signed-in client to another, all of which arrive.
bool RelaysArrive(RawClient& from, RawClient& to, OnlineId target, int count) {
    const wire::Message packet{
        .body = wire::Relay{.target = target, .channel = 0, .mode = SendMode::reliable, .payload = {7}}};
    for (int i = 0; i < count; ++i) from.send(packet);
    int arrived = 0;
    return PumpUntil(to, [&](const wire::Message& message) {
        from.pump(0, [](const wire::Message&) {});
        return BodyOf<wire::RelayIn>(message) && ++arrived == count;
    });
}

// Whether a connection is still served before sign-in: HELLO gets its CHALLENGE.
bool AnswersHello(RawClient& client, const Identity& identity) {
    const std::optional<wire::Message> answer = say_hello(client, identity);
    return answer && BodyOf<wire::Challenge>(*answer);
}

// Signs in as the game's client does when its connection goes before the welcome: again, on a
// fresh connection, until the stuck deadline. A flood may displace a connection that has not
// signed in yet (the service cannot tell a forger from a player there, and on a busy machine a
// sign-in can take longer than the flood needs to fill the cap); it must not keep a player out.
std::unique_ptr<RawClient> SignInThroughFlood(uint16_t port, const Identity& identity, const RandomSource& random) {
    std::unique_ptr<RawClient> client;
    int attempts = 0;
    const bool signedIn = gravnor_test::WaitUntil(
        identity.name + " signed in through the flood",
        [&] {
            ++attempts;
            client = std::make_unique<RawClient>();
            return signs_in(*client, port, identity, random);
        },
        [] {}, [&] { return std::to_string(attempts) + " attempts refused"; });
    return signedIn ? std::move(client) : nullptr;
}

class ServiceFloodTest : public ServiceFolderTest {
protected:
    RandomSource random_ = seeded_random_source(61);
};

TEST_F(ServiceFloodTest, ForgedConnectRequestsFromManyAddressesLockNoPlayerOut) {
    std::optional<Child> service;
    const uint16_t port = start_service(service, folder_);
    ASSERT_NE(port, 0);
    {
        Flood flood(port);
        const Identity alice_id = make_identity("alice", 1), bob_id = make_identity("bob", 2);
        const std::unique_ptr<RawClient> alicesClient = SignInThroughFlood(port, alice_id, random_);
        const std::unique_ptr<RawClient> bobsClient = SignInThroughFlood(port, bob_id, random_);
        ASSERT_TRUE(alicesClient && bobsClient);
        RawClient& alice = *alicesClient;
        RawClient& bob = *bobsClient;

        // A lobby: alice makes it, bob joins, alice hears him enter.
        alice.send(
            {.request_id = 1, .body = wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}});
        OnlineId lobby = 0;
        ASSERT_TRUE(PumpUntil(alice, [&](const wire::Message& message) {
            const auto* created = BodyOf<wire::LobbyCreated>(message);
            if (created && created->result == Result::ok) lobby = created->lobby;
            return created != nullptr;
        }));
        ASSERT_NE(lobby, 0u);
        bob.send({.request_id = 2, .body = wire::LobbyJoin{.lobby = lobby}});
        ASSERT_TRUE(PumpUntil(bob, [](const wire::Message& message) {
            const auto* joined = BodyOf<wire::LobbyJoined>(message);
            return joined && joined->response == EnterResponse::success;
        }));
        EXPECT_TRUE(PumpUntil(alice, [&](const wire::Message& message) {
            const auto* member = BodyOf<wire::LobbyMember>(message);
            return member && member->changed == bob_id.user;
        }));

        // P2P traffic both ways.
        EXPECT_TRUE(RelaysArrive(alice, bob, bob_id.user, kRelayedEachWay));
        EXPECT_TRUE(RelaysArrive(bob, alice, alice_id.user, kRelayedEachWay));
    }
    service->signal(SIGTERM);
    ASSERT_EQ(service->exit_code(kStopMs), kExitNormal);
    EXPECT_GT(dropped_count(service->stderr_text(), "connections that had not signed in"), 0u);
}

// A player whose connection has answered ENet's handshake holds its place while forged requests
// outrun the room for unverified connections many times over, and signs in through them. The
// rate the flood reached is printed, for the README's figure.
TEST_F(ServiceFloodTest, APlayerSigningInHoldsItsPlaceThroughAFastFloodOfConnectRequests) {
    std::optional<Child> service;
    const uint16_t port = start_service(service, folder_);
    ASSERT_NE(port, 0);
    const Identity carol = make_identity("carol", 3);
    RawClient client;
    ASSERT_TRUE(client.connect(port));
    const std::optional<wire::Message> challenge = say_hello(client, carol);
    ASSERT_TRUE(challenge && BodyOf<wire::Challenge>(*challenge));
    {
        const auto started = Clock::now();
        FastFlood flood(port, kFastFloodBound);
        ASSERT_TRUE(gravnor_test::WaitUntil("the flood's opening", [&] { return flood.sent() >= kFastFloodOpening; }));
        const std::optional<wire::Message> answer = prove(client, carol, *BodyOf<wire::Challenge>(*challenge), random_);
        const uint64_t sent = flood.sent();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        ASSERT_TRUE(answer && BodyOf<wire::Welcome>(*answer));
        EXPECT_LT(sent, kFastFloodBound) << "the flood ended before the player signed in";
        std::printf("signed in through a flood of %llu forged connect requests in %.3f s (%.0f a second)\n",
                    static_cast<unsigned long long>(sent), seconds, static_cast<double>(sent) / seconds);
    }
    service->signal(SIGTERM);
    ASSERT_EQ(service->exit_code(kStopMs), kExitNormal);
}

TEST_F(ServiceFloodTest, ConnectionsThatDoNotSignInGiveWayToNewerOnesOldestFirst) {
    std::optional<Child> service;
    const uint16_t port =
        start_service(service, folder_, "127.0.0.1:0", {"--unverified-max", std::to_string(kSmallCap)});
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < kSmallCap; ++i) {
        idle.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(idle.back()->connect(port));
        idle.back()->pump(0, [](const wire::Message&) {});  // sends its acknowledgement of the handshake
    }
    // A newcomer signs in; the oldest connection that had not gives way to it.
    RawClient newcomer;
    ASSERT_TRUE(signs_in(newcomer, port, make_identity("newcomer", 1), random_));
    EXPECT_EQ(idle[0]->disconnect_data(), static_cast<uint32_t>(DropReason::displaced));
    for (int i = 1; i < kSmallCap; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(AnswersHello(*idle[i], make_identity("idle" + std::to_string(i), static_cast<uint32_t>(10 + i))));
    }
}

TEST_F(ServiceFloodTest, OneAddressHoldsAtMostItsShareOfConnections) {
    std::optional<Child> service;
    const uint16_t port = start_service(service, folder_);
    ASSERT_NE(port, 0);
    std::vector<std::unique_ptr<RawClient>> players;
    for (uint32_t i = 1; i <= kServicePeersPerAddressMax; ++i) {
        players.push_back(std::make_unique<RawClient>());
        ASSERT_TRUE(signs_in(*players.back(), port, make_identity("player" + std::to_string(i), i), random_)) << i;
    }
    RawClient one_too_many;
    ASSERT_TRUE(one_too_many.connect(port));
    EXPECT_EQ(one_too_many.disconnect_data(), static_cast<uint32_t>(DropReason::address_full));
}

// The largest size the system allows for a socket's buffer, as the file at `path` says.
int SystemBufferMax(const char* path) {
    int size = 0;
    std::ifstream(path) >> size;
    return size;
}

// A socket's buffer as the kernel reports it: twice the size set, the rest kept for its books.
int SocketBuffer(ENetSocket socket, int option) {
    int size = 0;
    socklen_t length = sizeof size;
    EXPECT_EQ(::getsockopt(socket, SOL_SOCKET, option, &size, &length), 0);
    return size;
}

TEST_F(ServiceFloodTest, TheServiceSocketHasTheLargestBuffersTheSystemAllows) {
    ENetAddress address{.host = ENET_HOST_ANY, .port = 0};
    ASSERT_EQ(enet_address_set_host(&address, "127.0.0.1"), 0);
    ENetHost* host = enet_host_create(&address, 1, wire::kChannelCount, 0, 0);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(use_largest_socket_buffers(host->socket), "");
    EXPECT_EQ(SocketBuffer(host->socket, SO_RCVBUF), 2 * SystemBufferMax(kReceiveBufferMaxPath));
    EXPECT_EQ(SocketBuffer(host->socket, SO_SNDBUF), 2 * SystemBufferMax(kSendBufferMaxPath));
    enet_host_destroy(host);
}

}  // namespace
}  // namespace shim::online::service_flood_test
