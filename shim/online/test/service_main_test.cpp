// gravnor-service run as the run command runs it: a child process, its exit codes and stderr, its
// printed port, the ping, the stop on SIGTERM, and a raw ENet client that signs in through the
// codec and the sign-in crypto. Every child is waited for with a deadline and killed past it.
#include <enet/enet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "auth.h"
#include "service_host.h"
#include "service_options.h"
#include "wire.h"

extern char** environ;

namespace shim::online::service_main_test {
namespace {

namespace fs = std::filesystem;

constexpr int kStartMs = 5000;  // the longest a child may take to print its port
constexpr int kExitMs = 5000;   // the longest a one-shot run may take
constexpr int kStopMs = 1000;   // a stop request ends the service within this
constexpr int kReplyMs = 3000;  // the longest the service may take to answer a client
constexpr int kPollStepMs = 10;

// A child process with its stdout and stderr on pipes.
class Child {
public:
    Child(const std::vector<std::string>& args, const fs::path& data_home) {
        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> words = {GRAVNOR_SERVICE_PROGRAM};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::string home = "XDG_DATA_HOME=" + data_home.string();
        std::vector<char*> envp;
        for (char** entry = environ; *entry; ++entry)
            if (std::strncmp(*entry, "XDG_DATA_HOME=", 14) != 0) envp.push_back(*entry);
        envp.push_back(home.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, GRAVNOR_SERVICE_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    bool started() const { return pid_ > 0; }
    void signal(int number) { ::kill(pid_, number); }

    // The exit code within `deadline_ms`; nothing (and the child killed) past it or on a signal.
    std::optional<int> exit_code(int deadline_ms) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
        while (!status_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
            } else if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                status_ = -1;
                return std::nullopt;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
            }
        }
        if (!WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

    // One line of stdout within `deadline_ms`, without its newline; empty when none came.
    std::string stdout_line(int deadline_ms) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
        char c = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
            if (::poll(&ready, 1, kPollStepMs) <= 0) continue;
            if (::read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // What the child wrote on stderr; call after it has exited.
    std::string stderr_text() {
        std::string text;
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<int> status_;
};

// A client that speaks ENet and the codec directly.
class RawClient {
public:
    RawClient() : host_(enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0)) {}
    ~RawClient() {
        if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
        if (host_) enet_host_destroy(host_);
    }

    // Connects with `connect_data`; true once ENet reports the connection.
    bool connect(uint16_t port, uint32_t connect_data = wire::kProtocolConnectData) {
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = port;
        peer_ = enet_host_connect(host_, &address, wire::kChannelCount, connect_data);
        return peer_ && next(ENET_EVENT_TYPE_CONNECT) && (connected_ = true);
    }

    void send(const wire::Message& message) {
        const std::vector<uint8_t> bytes = wire::encode(message);
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        enet_peer_send(peer_, static_cast<uint8_t>(wire::channel_of(message.body)), packet);
        enet_host_flush(host_);
    }

    // The next message from the service, decoded as a client decodes it; nothing when none came
    // in time, it did not decode, or the service disconnected.
    std::optional<wire::Message> receive() {
        ENetEvent event;
        if (!next(ENET_EVENT_TYPE_RECEIVE, &event)) return std::nullopt;
        wire::Decoded decoded = wire::decode(std::span<const uint8_t>(event.packet->data, event.packet->dataLength),
                                             wire::Direction::service_to_client, event.channelID);
        enet_packet_destroy(event.packet);
        EXPECT_TRUE(decoded.message) << decoded.error;
        return decoded.message;
    }

    // The disconnect data the service gave, once it has disconnected this client.
    std::optional<uint32_t> disconnect_data() {
        ENetEvent event;
        if (!next(ENET_EVENT_TYPE_DISCONNECT, &event)) return std::nullopt;
        connected_ = false;
        return event.data;
    }

private:
    // Services the host until an event of `type` comes (true) or another kind ends the wait.
    bool next(ENetEventType type, ENetEvent* out = nullptr) {
        ENetEvent event;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (enet_host_service(host_, &event, kPollStepMs) <= 0) continue;
            if (event.type == type) {
                if (out) *out = event;
                return true;
            }
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            if (event.type == ENET_EVENT_TYPE_DISCONNECT) connected_ = false;
            return false;
        }
        return false;
    }

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
};

class ServiceMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        ASSERT_EQ(enet_initialize(), 0);
    }
    static void TearDownTestSuite() { enet_deinitialize(); }

    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("gravnor-service-test-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Write("boards.txt", "gravnor-boards 1\nboard \"Player Rank\" desc number\n");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }

    // A service on a free loopback port; its port, or 0 when it printed none.
    uint16_t StartService(std::optional<Child>& child, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--listen",
                                         "127.0.0.1:0",
                                         "--print-port",
                                         "--defs",
                                         (folder_ / "boards.txt").string(),
                                         "--db",
                                         (folder_ / "records.db").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        child.emplace(args, folder_);
        const std::string line = child->stdout_line(kStartMs);
        return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
    }

    // Connects and signs in as `name` with a new key; true on WELCOME.
    bool SignIn(RawClient& client, uint16_t port, const std::string& name, uint32_t serial) {
        SecretKey key{};
        PublicKey public_key{};
        crypto_sign_keypair(public_key.data(), key.data());
        const OnlineId user = make_user_id(serial);
        if (!client.connect(port)) return false;
        client.send({.body = wire::Hello{.user = user, .name = name, .region = 0, .account_key = public_key}});
        const std::optional<wire::Message> challenge = client.receive();
        if (!challenge || !std::holds_alternative<wire::Challenge>(challenge->body)) return false;
        const Nonce client_nonce = make_nonce(random_);
        const Nonce service_nonce = std::get<wire::Challenge>(challenge->body).service_nonce;
        client.send({.body = wire::Prove{.client_nonce = client_nonce,
                                         .client_exchange_key = make_kx_key_pair(random_).public_key,
                                         .signature = sign_in_proof(key, service_nonce, client_nonce, user)}});
        const std::optional<wire::Message> welcome = client.receive();
        return welcome && std::holds_alternative<wire::Welcome>(welcome->body);
    }

    fs::path folder_;
    RandomSource random_ = seeded_random_source(59);
};

// A loopback port with nothing on it (bound once by ENet, then given back).
uint16_t ClosedPort() {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
    const uint16_t port = host ? host->address.port : 0;
    if (host) enet_host_destroy(host);
    return port;
}

TEST_F(ServiceMainTest, OneShotRunsExitWithTheirCodesAndSayWhy) {
    Write("bad-boards.txt", "gravnor-boards 1\nboard \"Rank\" sideways number\n");
    Write("damaged.db", std::string(4096, 'x'));
    // A port held by another socket, that the service cannot bind.
    ENetAddress held_address{};
    enet_address_set_host(&held_address, "127.0.0.1");
    ENetHost* holder = enet_host_create(&held_address, 1, 1, 0, 0);
    ASSERT_NE(holder, nullptr);
    const std::string held = "127.0.0.1:" + std::to_string(holder->address.port);
    const std::string defs = (folder_ / "boards.txt").string();
    const std::string db = (folder_ / "records.db").string();

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string says;  // on stderr
    };
    const Case cases[] = {
        {"unknown option", {"--bogus"}, kExitBadArguments, "unknown option '--bogus'"},
        {"no defs", {"--db", db}, kExitBadArguments, "--defs is needed"},
        {"bad defs line",
         {"--defs", (folder_ / "bad-boards.txt").string(), "--db", db},
         kExitBadArguments,
         "bad-boards.txt:2:"},
        {"missing defs file", {"--defs", (folder_ / "none.txt").string(), "--db", db}, kExitBadArguments, "none.txt"},
        {"damaged records", {"--defs", defs, "--db", (folder_ / "damaged.db").string()}, kExitDatabase, "damaged.db"},
        {"forget an unknown account", {"--forget-account", "nobody", "--db", db}, kExitBadArguments, "nobody"},
        {"port in use", {"--listen", held, "--defs", defs, "--db", db}, kExitCannotBind, held},
        {"ping with nothing there", {"--ping", "127.0.0.1:" + std::to_string(ClosedPort())}, 1, ""},
        {"help", {"--help"}, kExitNormal, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(c.args, folder_);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.exit_code(kExitMs), c.code);
        const std::string said = child.stderr_text();
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    enet_host_destroy(holder);
}

TEST_F(ServiceMainTest, ServesOnThePrintedPortAnswersPingsAndStopsOnSigterm) {
    std::optional<Child> service;
    const uint16_t port = StartService(service);
    ASSERT_NE(port, 0);

    Child ping({"--ping", "127.0.0.1:" + std::to_string(port)}, folder_);
    EXPECT_EQ(ping.exit_code(kExitMs), kExitNormal) << ping.stderr_text();

    service->signal(SIGTERM);
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal) << service->stderr_text();
}

TEST_F(ServiceMainTest, ExitsWhenIdleAndWarnsOfFaults) {
    std::optional<Child> service;
    ASSERT_NE(StartService(service, {"--exit-when-idle", "1", "--faults", "100,20,10,7"}), 0);
    EXPECT_EQ(service->exit_code(kExitMs), kExitNormal);
    EXPECT_NE(service->stderr_text().find("warning: faults on relayed traffic"), std::string::npos);
}

TEST_F(ServiceMainTest, ARawClientSignsInAndAnotherVersionIsTurnedAway) {
    std::optional<Child> service;
    const uint16_t port = StartService(service);
    ASSERT_NE(port, 0);

    RawClient stranger;
    ASSERT_TRUE(stranger.connect(port, wire::kProtocolConnectData + 1));
    EXPECT_EQ(stranger.disconnect_data(), static_cast<uint32_t>(DropReason::version));

    RawClient client;
    ASSERT_TRUE(SignIn(client, port, "alice", 42));

    service->signal(SIGINT);
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal);
}

TEST_F(ServiceMainTest, FaultsLoseOnlyUnreliableRelayedPacketsAndKeepReliableOnesInOrder) {
    std::optional<Child> service;
    const uint16_t port = StartService(service, {"--faults", "1000,10,40,3"});
    ASSERT_NE(port, 0);
    RawClient sender, receiver;
    ASSERT_TRUE(SignIn(sender, port, "sender", 1));
    ASSERT_TRUE(SignIn(receiver, port, "receiver", 2));

    constexpr uint8_t kEach = 8;
    for (wire::SendMode mode :
         {wire::SendMode::unreliable, wire::SendMode::unreliable_no_delay, wire::SendMode::reliable})
        for (uint8_t i = 0; i < kEach; ++i)
            sender.send({.body = wire::Relay{.target = make_user_id(2), .channel = 0, .mode = mode, .payload = {i}}});
    for (uint8_t i = 0; i < kEach; ++i) {
        SCOPED_TRACE(i);
        const std::optional<wire::Message> got = receiver.receive();
        ASSERT_TRUE(got && std::holds_alternative<wire::RelayIn>(got->body));
        const auto& relayed = std::get<wire::RelayIn>(got->body);
        EXPECT_EQ(relayed.mode, wire::SendMode::reliable) << "an unreliable packet came through a loss of 1000";
        EXPECT_EQ(relayed.payload, std::vector<uint8_t>{i});
        EXPECT_EQ(relayed.sender, make_user_id(1));
    }
    service->signal(SIGTERM);
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal);
}

}  // namespace
}  // namespace shim::online::service_main_test
