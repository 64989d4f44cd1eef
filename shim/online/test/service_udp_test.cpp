// gravnor-service over UDP on the loopback, as clients and attackers meet it: sign-in and each
// refusal, random datagrams and invalid messages that leave it serving, a relay flood throttled
// and then dropped, a restart on the same records that keeps accounts, boards and entries, and a
// game's client started before the service.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "service_core.h"
#include "service_options.h"
#include "service_process.h"
#include "shim/online/client.h"
#include "wire.h"

namespace shim::online::service_udp_test {
namespace {

namespace fs = std::filesystem;
using namespace service_process;
using Clock = std::chrono::steady_clock;

constexpr int kRandomDatagrams = 10'000;
constexpr size_t kDatagramMax = 1400;
constexpr int kInvalidMessages = 2'000;
// The relay limit of one sender: packets a second and the burst it may send at once.
constexpr int kRelayPacketsPerSecond = 2000;
constexpr int kRelayBurst = 4000;
// The flood: more than the burst at once, then twice the limit until the service drops it.
constexpr int kFloodBurst = 6000;
constexpr int kFloodStepMs = 10;
constexpr int kFloodPerStep = 2 * kRelayPacketsPerSecond * kFloodStepMs / 1000;
// A flood that kept this rate on average stayed over the limit without a pause.
constexpr double kSustainedFloodRate = 1.8 * kRelayPacketsPerSecond;
// The service drops a sender over the limit for 10 s on end; a loaded machine may serve the flood
// slower than the limit for a while, so the flood may take several tries at those 10 s.
constexpr auto kFloodDropDeadline = std::chrono::seconds(40);
constexpr uint32_t kQuietMs = 1000;  // no traffic for this long: everything that was coming came
// A client started before its service signs in within this of the service coming up.
constexpr auto kLateServiceSignIn = std::chrono::seconds(5);
constexpr int kFrameMs = 16;

bool IsWelcome(const std::optional<wire::Message>& answer) {
    return answer && std::holds_alternative<wire::Welcome>(answer->body);
}

std::optional<wire::RefusedReason> RefusedWith(const std::optional<wire::Message>& answer) {
    if (!answer || !std::holds_alternative<wire::Refused>(answer->body)) return std::nullopt;
    return std::get<wire::Refused>(answer->body).reason;
}

// Whether a signed-in client is served: a lobby is made for it (its state comes first).
bool Served(RawClient& client) {
    client.send({.request_id = 1, .body = wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}});
    const std::optional<wire::Message> state = client.receive();
    const std::optional<wire::Message> answer = client.receive();
    return state && std::holds_alternative<wire::LobbyState>(state->body) && answer &&
           std::holds_alternative<wire::LobbyCreated>(answer->body) &&
           std::get<wire::LobbyCreated>(answer->body).result == Result::ok;
}

class ServiceUdpTest : public ServiceFolderTest {
protected:
    uint16_t Start(std::optional<Child>& service, const std::string& listen = "127.0.0.1:0") {
        return start_service(service, folder_, listen);
    }

    RandomSource random_ = seeded_random_source(59);
};

TEST_F(ServiceUdpTest, SignsInAndRefusesABadProofAndATakenName) {
    std::optional<Child> service;
    const uint16_t port = Start(service);
    ASSERT_NE(port, 0);
    const Identity alice = make_identity("alice", 1);
    RawClient first;
    ASSERT_TRUE(IsWelcome(sign_in(first, port, alice, random_)));

    struct Case {
        const char* what;
        Identity identity;
        bool spoil_proof;
        wire::RefusedReason reason;
    };
    const Case cases[] = {
        {"bad proof", make_identity("bob", 2), true, wire::RefusedReason::bad_proof},
        {"name taken by another key", make_identity("alice", 3), false, wire::RefusedReason::name_taken},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client;
        EXPECT_EQ(RefusedWith(sign_in(client, port, c.identity, random_, c.spoil_proof)), c.reason);
        EXPECT_EQ(client.disconnect_data(), static_cast<uint32_t>(DropReason::refused));
    }
    EXPECT_TRUE(Served(first));
}

TEST_F(ServiceUdpTest, RandomDatagramsAndInvalidMessagesLeaveItServingNewClients) {
    std::optional<Child> service;
    const uint16_t port = Start(service);
    ASSERT_NE(port, 0);
    std::mt19937 draw(59);

    // Datagrams of random bytes straight at the port, past ENet's own checks or not.
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> datagram;
    for (int i = 0; i < kRandomDatagrams; ++i) {
        datagram.resize(draw() % (kDatagramMax + 1));
        for (uint8_t& byte : datagram) byte = static_cast<uint8_t>(draw());
        ::sendto(sender, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target);
    }
    ::close(sender);

    // Invalid messages from a signed-in peer: random bytes, and valid ones spoiled by a flag, a
    // trailing byte, a cut or the wrong channel. The service drops the peer for them.
    RawClient attacker;
    ASSERT_TRUE(IsWelcome(sign_in(attacker, port, make_identity("mallory", 9), random_)));
    const std::vector<uint8_t> valid = wire::encode(
        {.request_id = 5, .body = wire::LobbyCreate{.visibility = Visibility::public_lobby, .max_members = 2}});
    for (int sent = 0; sent < kInvalidMessages;) {
        int channel = wire::kControlChannel;
        std::vector<uint8_t> bytes = valid;
        switch (draw() % 5) {
            case 0:
                bytes.resize(draw() % 64);
                for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(draw());
                channel = static_cast<int>(draw() % wire::kChannelCount);
                break;
            case 1:
                bytes[2] = static_cast<uint8_t>(1 + draw() % 255);
                break;
            case 2:
                bytes.push_back(0);
                break;
            case 3:
                bytes.resize(draw() % bytes.size());
                break;
            case 4:
                channel = wire::kBulkChannel;
                break;
        }
        if (wire::decode(bytes, wire::Direction::client_to_service, channel)) continue;
        attacker.send_bytes(channel, bytes);
        ++sent;
    }
    std::optional<uint32_t> dropped;
    for (auto deadline = Clock::now() + std::chrono::milliseconds(kReplyMs); !dropped && Clock::now() < deadline;)
        dropped = attacker.pump(kPollStepMs, [](const wire::Message&) {});
    EXPECT_EQ(dropped, static_cast<uint32_t>(DropReason::too_many_invalid));

    RawClient newcomer;
    ASSERT_TRUE(IsWelcome(sign_in(newcomer, port, make_identity("newcomer", 10), random_)));
    EXPECT_TRUE(Served(newcomer));
}

TEST_F(ServiceUdpTest, ARelayFloodIsThrottledAndASenderOverTheLimitTooLongIsDropped) {
    std::optional<Child> service;
    const uint16_t port = Start(service);
    ASSERT_NE(port, 0);
    const Identity receiver_id = make_identity("receiver", 2);
    RawClient flooder, receiver;
    ASSERT_TRUE(IsWelcome(sign_in(flooder, port, make_identity("flooder", 1), random_)));
    ASSERT_TRUE(IsWelcome(sign_in(receiver, port, receiver_id, random_)));
    const wire::Message packet{
        .body = wire::Relay{.target = receiver_id.user, .channel = 0, .mode = SendMode::reliable, .payload = {1}}};
    int relayed = 0;
    const auto count = [&](const wire::Message& message) {
        if (std::holds_alternative<wire::RelayIn>(message.body)) ++relayed;
    };

    // More than the burst at once: what is over the limit is dropped.
    const auto started = Clock::now();
    for (int i = 0; i < kFloodBurst; ++i) flooder.send(packet);
    // Both keep their connections serviced (the flooder's packets go out as the acknowledgements
    // come back) until the relay has been quiet for a while.
    auto last_relayed = Clock::now();
    for (int before = relayed; Clock::now() - last_relayed < std::chrono::milliseconds(kQuietMs);) {
        flooder.pump(kPollStepMs, count);
        receiver.pump(kPollStepMs, count);
        if (relayed != before) {
            before = relayed;
            last_relayed = Clock::now();
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const int allowed = kRelayBurst + static_cast<int>(kRelayPacketsPerSecond * seconds);
    EXPECT_GE(relayed, kRelayBurst);
    EXPECT_LE(relayed, allowed);
    // Unless the flood went out so slowly (a loaded machine) that the rate let all of it through.
    if (allowed < kFloodBurst) {
        EXPECT_LT(relayed, kFloodBurst);
    }

    // Twice the limit, on and on: the service drops the sender.
    std::optional<uint32_t> dropped;
    int sent = 0;
    const auto floodStarted = Clock::now();
    for (auto deadline = floodStarted + gravnor_test::StuckDeadline(kFloodDropDeadline); !dropped && Clock::now() < deadline;) {
        for (int i = 0; i < kFloodPerStep; ++i) flooder.send(packet);
        sent += kFloodPerStep;
        dropped = flooder.pump(kFloodStepMs, count);
        receiver.pump(0, count);
    }
    // Unless a loaded machine could not keep the flood near twice the limit (the service forgives a
    // sender that falls back under it).
    const double floodRate = sent / std::chrono::duration<double>(Clock::now() - floodStarted).count();
    if (dropped || floodRate >= kSustainedFloodRate) {
        EXPECT_EQ(dropped, static_cast<uint32_t>(DropReason::over_limit)) << "flood rate " << floodRate;
    }
}

// The answer to one request, as the body of the type asked for; nothing when another came.
template <class Reply>
std::optional<Reply> Ask(RawClient& client, uint32_t request_id, wire::Body request) {
    client.send({.request_id = request_id, .body = std::move(request)});
    const std::optional<wire::Message> answer = client.receive();
    if (!answer || answer->request_id != request_id || !std::holds_alternative<Reply>(answer->body))
        return std::nullopt;
    return std::get<Reply>(answer->body);
}

TEST_F(ServiceUdpTest, ARestartOnTheSameRecordsKeepsTheAccountsBoardsAndEntries) {
    const Identity alice = make_identity("alice", 1);
    std::optional<Child> service;
    uint16_t port = Start(service);
    ASSERT_NE(port, 0);
    {
        RawClient client;
        ASSERT_TRUE(IsWelcome(sign_in(client, port, alice, random_)));
        const std::optional<wire::Board> made = Ask<wire::Board>(
            client, 1,
            wire::BoardFind{
                .name = "Made Board", .create = true, .sort = Sort::ascending, .display = Display::seconds});
        ASSERT_TRUE(made && made->board);
        const std::optional<wire::ScoreResult> uploaded = Ask<wire::ScoreResult>(
            client, 2, wire::ScoreUpload{.board = made->board, .method = Method::force, .score = 42, .details = {7}});
        ASSERT_TRUE(uploaded && uploaded->success);
    }
    service->signal(SIGTERM);
    ASSERT_EQ(service->exit_code(kStopMs), kExitNormal);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((folder_ / "records.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* version = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(version, 0), 1);
    sqlite3_finalize(version);
    sqlite3_close(db);

    port = Start(service);
    ASSERT_NE(port, 0);
    RawClient again, impostor;
    EXPECT_TRUE(IsWelcome(sign_in(again, port, alice, random_)));
    EXPECT_EQ(RefusedWith(sign_in(impostor, port, make_identity("alice", 7), random_)),
              wire::RefusedReason::name_taken);
    const std::optional<wire::Board> kept = Ask<wire::Board>(again, 3, wire::BoardFind{.name = "Made Board"});
    ASSERT_TRUE(kept && kept->board);
    EXPECT_EQ(kept->sort, Sort::ascending);
    EXPECT_EQ(kept->entries, 1u);
    const std::optional<wire::Entries> entries = Ask<wire::Entries>(
        again, 4, wire::EntriesGet{.board = kept->board, .range = Range::global, .first = 1, .last = 10});
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->rows.size(), 1u);
    EXPECT_EQ(entries->rows[0].user, alice.user);
    EXPECT_EQ(entries->rows[0].name, "alice");
    EXPECT_EQ(entries->rows[0].score, 42);
    EXPECT_EQ(entries->rows[0].details, std::vector<int32_t>{7});
}

TEST_F(ServiceUdpTest, AGameStartedBeforeItsServiceSignsInSoonAfterTheServiceComesUp) {
    const uint16_t port = closed_port();
    Config config;
    config.data_root = folder_ / "data";
    config.account = "early";
    config.service = "127.0.0.1:" + std::to_string(port);
    config.sign_in_timeout_ms = 0;
    Client client;
    const InitResult started = client.start(config);
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_FALSE(client.signed_in());
    // The client has been trying for a while when the service comes up.
    for (int frame = 0; frame < 100; ++frame) {
        client.run_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }

    std::optional<Child> service;
    ASSERT_EQ(Start(service, "127.0.0.1:" + std::to_string(port)), port);
    const auto deadline = Clock::now() + gravnor_test::StuckDeadline(kLateServiceSignIn);
    while (!client.signed_in() && Clock::now() < deadline) {
        client.run_callbacks();
        std::this_thread::sleep_for(std::chrono::milliseconds(kFrameMs));
    }
    EXPECT_TRUE(client.signed_in());
    client.stop();
}

}  // namespace
}  // namespace shim::online::service_udp_test
