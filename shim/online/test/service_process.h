// gravnor-service as its tests meet it: a child process with its output on pipes, waited for with a
// deadline and killed past it; a client that speaks ENet and the codec directly; the sign-in of
// such a client with an account key of the test's own; and datagrams no client sends (too big
// for ENet, or connect requests nobody completes), from any loopback address.
#pragma once

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth.h"
#include "random_source.h"
#include "wire.h"
#include "wait_until.h"

namespace shim::online::service_process {

// A test that runs the service: the crypto and network libraries started for the suite, and a
// fresh folder for each case holding a boards file.
class ServiceFolderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path folder_;
};

// The waits for a child service end as soon as it prints its port, exits, stops or answers; these
// deadlines only end a wait that is stuck (tests/support/wait_until.h).
inline int StuckMs() { return static_cast<int>(gravnor_test::StuckDeadline().count()); }
inline const int kStartMs = StuckMs();  // for a child to print its port
inline const int kExitMs = StuckMs();   // for a one-shot run
inline const int kStopMs = StuckMs();   // for a stop request to end the service
inline const int kReplyMs = StuckMs();  // for the service to answer a client
inline constexpr int kPollStepMs = 10;

// A child gravnor-service with its stdout and stderr on pipes and XDG_DATA_HOME set to
// `data_home`; killed when destroyed if it is still running.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::filesystem::path& data_home);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number);
    // The exit code within `deadline_ms`; nothing (and the child killed) past it or on a signal.
    std::optional<int> exit_code(int deadline_ms);
    // One line of stdout within `deadline_ms`, without its newline; empty when none came.
    std::string stdout_line(int deadline_ms);
    // What the child wrote on stderr; call after it has exited.
    std::string stderr_text();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::optional<int> status_;
};

// Starts a service on `listen` ("127.0.0.1:0" for any free port) with the boards file and
// records file of `folder`, and `extra` options; its port, or 0 when it printed none.
uint16_t start_service(std::optional<Child>& child, const std::filesystem::path& folder,
                       const std::string& listen = "127.0.0.1:0", const std::vector<std::string>& extra = {});

// A loopback port with nothing on it (bound once by ENet, then given back).
uint16_t closed_port();

// A client that speaks ENet and the codec directly, on one thread.
class RawClient {
public:
    RawClient();
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects with `connect_data`; true once ENet reports the connection.
    bool connect(uint16_t port, uint32_t connect_data = wire::kProtocolConnectData);
    // Sends a message on its channel, reliably (unsequenced on the relayed unreliable channel).
    void send(const wire::Message& message);
    // Sends raw bytes on a channel, reliably.
    void send_bytes(int channel, const std::vector<uint8_t>& bytes);
    // The next message from the service, decoded as a client decodes it; nothing when none came
    // in time, it did not decode, or the service disconnected.
    std::optional<wire::Message> receive();
    // The disconnect data the service gave, once it has disconnected this client.
    std::optional<uint32_t> disconnect_data();
    // Services the host, waiting up to `wait_ms` for the first event, and hands every message that
    // came to `on_message`; the disconnect data once the service has disconnected this client.
    std::optional<uint32_t> pump(uint32_t wait_ms, const std::function<void(const wire::Message&)>& on_message);
    bool connected() const { return connected_; }

private:
    bool next(ENetEventType type, ENetEvent* out = nullptr);

    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    bool connected_ = false;
};

// An account as the service knows it: name, user id and Ed25519 key pair.
struct Identity {
    std::string name;
    OnlineId user = 0;
    PublicKey public_key{};
    SecretKey secret_key{};
};
Identity make_identity(const std::string& name, uint32_t serial);

// The two steps of signing in on a connected client, each with the service's answer (nothing
// when it gave none): HELLO, answered by CHALLENGE or REFUSED; then PROVE for that challenge,
// answered by WELCOME or REFUSED. `spoil_proof` flips a bit of the signature.
std::optional<wire::Message> say_hello(RawClient& client, const Identity& identity);
std::optional<wire::Message> prove(RawClient& client, const Identity& identity, const wire::Challenge& challenge,
                                   const RandomSource& random, bool spoil_proof = false);
// Connects and signs in; the service's last answer (WELCOME or REFUSED), nothing when it gave
// none. `spoil_proof` flips a bit of the signature.
std::optional<wire::Message> sign_in(RawClient& client, uint16_t port, const Identity& identity,
                                     const RandomSource& random, bool spoil_proof = false);
// Whether signing in ends in WELCOME.
bool signs_in(RawClient& client, uint16_t port, const Identity& identity, const RandomSource& random);

// ---- Datagrams no client sends ----

// Bigger than ENet's receive buffer (ENET_PROTOCOL_MAXIMUM_MTU).
inline constexpr size_t kOversizedDatagram = 5000;

// A UDP socket of its own bound to `from` (any address of 127.0.0.0/8), sending straight at
// loopback ports.
class DatagramSender {
public:
    explicit DatagramSender(const char* from = "127.0.0.1");
    ~DatagramSender();
    DatagramSender(const DatagramSender&) = delete;
    DatagramSender& operator=(const DatagramSender&) = delete;

    bool send(uint16_t port, std::span<const uint8_t> bytes);

private:
    int socket_ = -1;
};

// The datagram that opens an ENet connection (a connect request with the protocol's connect
// data), for a connection `connect_id` that its sender never completes.
std::vector<uint8_t> forged_connect(uint32_t connect_id);

// The sum of the counts in the service's "dropped N WHAT ..." warnings on its stderr.
uint64_t dropped_count(const std::string& service_stderr, std::string_view what);

}  // namespace shim::online::service_process
