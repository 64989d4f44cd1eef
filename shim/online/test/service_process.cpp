// gravnor-service as a child process, a raw ENet client and its sign-in, and datagrams no client
// sends (see service_process.h).
#include "service_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <variant>

// Runs the service as a child process, reads its port from a pipe, and talks to it over ENet or
// with hand-built UDP datagrams. start_service creates the Child and returns the port that
// RawClient::connect needs; signs_in then goes through sign_in to connect, say_hello and prove.
// Nothing runs in the background: a RawClient makes progress only while one of its calls services
// the ENet host, and waits on the child poll in short steps up to a deadline. ENet and libsodium
// must be started by SetUpTestSuite before any of the clients or keys are made.
extern char** environ;

namespace shim::online::service_process {

void ServiceFolderTest::SetUpTestSuite() {
    // sodium_init gives 1 when the library is already running, so a second suite in the same
    // process passes too. Only -1 is a failure.
    ASSERT_GE(sodium_init(), 0);
    ASSERT_EQ(enet_initialize(), 0);
}

// Pairs with enet_initialize, so hosts have to be destroyed before the suite ends.
void ServiceFolderTest::TearDownTestSuite() { enet_deinitialize(); }

void ServiceFolderTest::SetUp() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs that run at the same time apart, and the suite and case
    // names separate the cases within one.
    folder_ = std::filesystem::temp_directory_path() / ("gravnor-" + std::string(test->test_suite_name()) + "-" +
                                                        std::to_string(::getpid()) + "-" + test->name());
    // A run that was killed may have left a folder with the same name, and an old records.db in it
    // would change what the service does.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    std::ofstream(folder_ / "boards.txt") << "gravnor-boards 1\nboard \"Player Rank\" desc number\n";
}

// Runs after the test body, whose local Child is destroyed by then, so no service is still using
// the folder.
void ServiceFolderTest::TearDown() { std::filesystem::remove_all(folder_); }

namespace fs = std::filesystem;

// ---- Child --------------------------------------------------------------------------------------

Child::Child(const std::vector<std::string>& args, const fs::path& data_home) {
    int out[2], err[2];
    // Leaves pid_ at -1, which started() reports as false.
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write ends become the child's stdout and stderr, and the next two actions close the read
    // ends, which belong to the parent.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<std::string> words = {GRAVNOR_SERVICE_PROGRAM};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must be complete before this loop: a
    // later insert could move the strings and leave argv dangling.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string home = "XDG_DATA_HOME=" + data_home.string();
    std::vector<char*> envp;
    // Copies the environment without an inherited XDG_DATA_HOME, since with two entries it would
    // be unclear which one the child reads. The 14 characters include the '=', so a longer name
    // with the same beginning is kept.
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "XDG_DATA_HOME=", 14) != 0) envp.push_back(*entry);
    envp.push_back(home.data());
    envp.push_back(nullptr);
    // posix_spawn returns its error and leaves the pid unspecified on failure, hence the reset to
    // -1.
    if (posix_spawn(&pid_, GRAVNOR_SERVICE_PROGRAM, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    // The parent closes its copies of the write ends next. If it kept them, the pipes would never
    // reach end of file and stderr_text would block forever, even with the child gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

// A set status_ means the child was already reaped and its pid may belong to another process, so
// it is not signalled again. SIGKILL cannot be caught, so the wait after it ends.
Child::~Child() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Does nothing once exit_code has collected the child, for the same reason as in the destructor. A
// child that has exited but is not yet collected still owns its pid.
void Child::signal(int number) {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// Needs a started child. The raw status is stored, so a second call answers at once from status_
// without waiting.
std::optional<int> Child::exit_code(int deadline_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    while (!status_) {
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs, which leads to the deadline check
        // or a short sleep.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        } else if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // -1 has all its low bits set, which WIFEXITED does not take for a normal exit, so
            // later calls also return nothing.
            status_ = -1;
            return std::nullopt;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        }
    }
    // A child ended by a signal has no exit code. On a normal exit the code is unpacked from the
    // status, so exit(4) comes back as 4.
    if (!WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

// Polls before each read, so a silent child cannot block past the deadline.
std::string Child::stdout_line(int deadline_ms) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline_ms);
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{.fd = out_, .events = POLLIN, .revents = 0};
        // A timeout or an interrupted poll goes back to the deadline check.
        if (::poll(&ready, 1, kPollStepMs) <= 0) continue;
        // End of file means the child closed its stdout, so the wait ends early. A partial line is
        // given up as well.
        if (::read(out_, &c, 1) != 1) break;
        // Reading one byte at a time leaves whatever follows the newline in the pipe for the next
        // call.
        if (c == '\n') return line;
        line += c;
    }
    return {};
}

// Reads until end of file, which comes when the child's write end closes, so on a running child
// this would block. The pipe is empty afterwards and a second call returns an empty string.
std::string Child::stderr_text() {
    std::string text;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(err_, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

uint16_t start_service(std::optional<Child>& child, const fs::path& folder, const std::string& listen,
                       const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--listen",
                                     listen,
                                     "--print-port",
                                     "--defs",
                                     (folder / "boards.txt").string(),
                                     "--db",
                                     (folder / "records.db").string()};
    // The extra options come after the fixed ones and can only add to them: the parser refuses a
    // repeated --defs, for example.
    args.insert(args.end(), extra.begin(), extra.end());
    // If the optional already holds a child, emplace destroys it first, which kills that service
    // before the new one starts.
    child.emplace(args, folder);
    const std::string line = child->stdout_line(kStartMs);
    // A child that fails before printing closes its stdout, which gives an empty line and so port
    // 0.
    return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
}

uint16_t closed_port() {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    ENetHost* host = enet_host_create(&address, 1, 1, 0, 0);
    // Copied before the host is destroyed, because the address is part of it. The result is 0 when
    // no host could be made, and another program may take the port once it is given back.
    const uint16_t port = host ? host->address.port : 0;
    if (host) enet_host_destroy(host);
    return port;
}

// ---- RawClient ----------------------------------------------------------------------------------

RawClient::RawClient() : host_(enet_host_create(nullptr, 1, wire::kChannelCount, 0, 0)) {}

RawClient::~RawClient() {
    // Sends the disconnect at once without waiting for an answer, so the service need not time the
    // client out. It is skipped when no connection stands.
    if (peer_ && connected_) enet_peer_disconnect_now(peer_, 0);
    if (host_) enet_host_destroy(host_);
}

bool RawClient::connect(uint16_t port, uint32_t connect_data) {
    ENetAddress address{};
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    // This only queues the request; the handshake happens while next() services the host. The host
    // has a single peer slot, so connecting again while it is taken gives null.
    peer_ = enet_host_connect(host_, &address, wire::kChannelCount, connect_data);
    // The assignment is reached only after the CONNECT event, so connected_ stays false on a
    // timeout or refusal.
    return peer_ && next(ENET_EVENT_TYPE_CONNECT) && (connected_ = true);
}

void RawClient::send(const wire::Message& message) {
    const std::vector<uint8_t> bytes = wire::encode(message);
    const int channel = wire::channel_of(message.body);
    const uint32_t flags =
        channel == wire::kRelayUnreliableChannel ? ENET_PACKET_FLAG_UNSEQUENCED : ENET_PACKET_FLAG_RELIABLE;
    // ENet copies the bytes here, so the vector may go out of scope.
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), flags);
    // ENet takes over the packet only when the send succeeds; otherwise it is still ours to free.
    if (enet_peer_send(peer_, static_cast<uint8_t>(channel), packet) != 0) enet_packet_destroy(packet);
    // Without the flush the packet would wait for the next servicing of the host, and a client
    // that sends without receiving afterwards would never put it on the wire.
    enet_host_flush(host_);
}

// Goes around the codec, so a test can send bytes that encode() would not produce.
void RawClient::send_bytes(int channel, const std::vector<uint8_t>& bytes) {
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (enet_peer_send(peer_, static_cast<uint8_t>(channel), packet) != 0) enet_packet_destroy(packet);
    enet_host_flush(host_);
}

std::optional<wire::Message> RawClient::receive() {
    ENetEvent event;
    if (!next(ENET_EVENT_TYPE_RECEIVE, &event)) return std::nullopt;
    wire::Decoded decoded = wire::decode(std::span<const uint8_t>(event.packet->data, event.packet->dataLength),
                                         wire::Direction::service_to_client, event.channelID);
    // The decoded message is used after the packet is freed, so it must own its data and not point
    // into the packet.
    enet_packet_destroy(event.packet);
    // Bytes that do not decode fail the test here, while a missing message is left for the caller
    // to judge.
    EXPECT_TRUE(decoded.message) << decoded.error;
    return decoded.message;
}

// A message that arrives first ends the wait with nothing and is thrown away by next(), so
// expected messages have to be received before this is called.
std::optional<uint32_t> RawClient::disconnect_data() {
    ENetEvent event;
    if (!next(ENET_EVENT_TYPE_DISCONNECT, &event)) return std::nullopt;
    connected_ = false;
    return event.data;
}

std::optional<uint32_t> RawClient::pump(uint32_t wait_ms, const std::function<void(const wire::Message&)>& on_message) {
    ENetEvent event;
    // Only the first call waits. The later ones use 0 and take what has already arrived, so a
    // steady client is not held up for wait_ms per message.
    for (int got = enet_host_service(host_, &event, wait_ms); got > 0; got = enet_host_service(host_, &event, 0)) {
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
            connected_ = false;
            return event.data;
        }
        if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
        wire::Decoded decoded = wire::decode(std::span<const uint8_t>(event.packet->data, event.packet->dataLength),
                                             wire::Direction::service_to_client, event.channelID);
        enet_packet_destroy(event.packet);
        EXPECT_TRUE(decoded.message) << decoded.error;
        // An undecodable message is recorded as a failure, but the loop goes on to the ones behind
        // it.
        if (decoded.message) on_message(*decoded.message);
    }
    return std::nullopt;
}

// Services the host until an event of `type` comes (true) or another kind ends the wait.
bool RawClient::next(ENetEventType type, ENetEvent* out) {
    ENetEvent event;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Both a quiet step and an error are tried again until the deadline.
        if (enet_host_service(host_, &event, kPollStepMs) <= 0) continue;
        if (event.type == type) {
            // The caller now owns the packet of a RECEIVE event. Only connect() passes no out, and
            // its event carries no packet.
            if (out) *out = event;
            return true;
        }
        // An event of another kind reaches no caller, so its packet is freed here. Returning at
        // once means that a disconnect during a wait for a message is noticed without sitting out
        // the deadline.
        if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        if (event.type == ENET_EVENT_TYPE_DISCONNECT) connected_ = false;
        return false;
    }
    return false;
}

// ---- Sign-in ------------------------------------------------------------------------------------

Identity make_identity(const std::string& name, uint32_t serial) {
    Identity identity{.name = name, .user = make_user_id(serial)};
    // Fills both arrays with a new random pair, so two identities with the same name and serial
    // still have different keys.
    crypto_sign_keypair(identity.public_key.data(), identity.secret_key.data());
    return identity;
}

std::optional<wire::Message> say_hello(RawClient& client, const Identity& identity) {
    client.send({.body = wire::Hello{
                     .user = identity.user, .name = identity.name, .region = 0, .account_key = identity.public_key}});
    return client.receive();
}

std::optional<wire::Message> prove(RawClient& client, const Identity& identity, const wire::Challenge& challenge,
                                   const RandomSource& random, bool spoil_proof) {
    const Nonce client_nonce = make_nonce(random);
    // The signature covers both nonces and the user id, so a proof made for one challenge does not
    // fit another.
    Signature proof = sign_in_proof(identity.secret_key, challenge.service_nonce, client_nonce, identity.user);
    // Flips the lowest bit of the first byte, for example 0x3A to 0x3B. The length stays right, so
    // the message still encodes and just the signature is wrong.
    if (spoil_proof) proof[0] ^= 1;
    // Only the public half of the exchange pair is kept. The secret half goes with the temporary,
    // so this client cannot derive a shared key later.
    client.send({.body = wire::Prove{.client_nonce = client_nonce,
                                     .client_exchange_key = make_kx_key_pair(random).public_key,
                                     .signature = proof}});
    return client.receive();
}

std::optional<wire::Message> sign_in(RawClient& client, uint16_t port, const Identity& identity,
                                     const RandomSource& random, bool spoil_proof) {
    if (!client.connect(port)) return std::nullopt;
    std::optional<wire::Message> answer = say_hello(client, identity);
    // A refusal of HELLO is already the final answer and is handed back without sending PROVE.
    if (!answer || !std::holds_alternative<wire::Challenge>(answer->body)) return answer;
    return prove(client, identity, std::get<wire::Challenge>(answer->body), random, spoil_proof);
}

bool signs_in(RawClient& client, uint16_t port, const Identity& identity, const RandomSource& random) {
    const std::optional<wire::Message> answer = sign_in(client, port, identity, random);
    return answer && std::holds_alternative<wire::Welcome>(answer->body);
}

// ---- Datagrams no client sends ----------------------------------------------------------------

DatagramSender::DatagramSender(const char* from) : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    // The port stays 0, so the system picks the source port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // The checks run in order and stop at the first failure, so bind never sees a bad socket or
    // address.
    if (socket_ < 0 || ::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // Marks the test as failed without leaving the constructor, where a fatal assertion cannot
        // be used.
        ADD_FAILURE() << "cannot send from " << from << ": " << std::strerror(errno);
    }
}

DatagramSender::~DatagramSender() {
    if (socket_ >= 0) ::close(socket_);
}

bool DatagramSender::send(uint16_t port, std::span<const uint8_t> bytes) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // True means the system took the whole datagram. It does not show that anyone received it.
    return ::sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                    sizeof target) == static_cast<ssize_t>(bytes.size());
}

// The header (peer id "none" with the sent-time flag), then the connect command as a client's ENet
// first sends it, every field in network order.
std::vector<uint8_t> forged_connect(uint32_t connect_id) {
    std::vector<uint8_t> bytes;
    // Writes the highest byte first: put(0x0102, 2) appends 0x01 with shift 8, then 0x02 with
    // shift 0.
    const auto put = [&](uint32_t value, int size) {
        for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
    };
    constexpr uint8_t kNoSession = 0xFF;
    constexpr uint8_t kNoChannel = 0xFF;
    // The fields must keep ENet's order and sizes, as nothing but position tells them apart: 4
    // bytes of header and 48 of command, 52 in all.
    put(uint32_t{ENET_PROTOCOL_MAXIMUM_PEER_ID} | uint32_t{ENET_PROTOCOL_HEADER_FLAG_SENT_TIME}, 2);
    put(0, 2);  // sent time
    put(uint32_t{ENET_PROTOCOL_COMMAND_CONNECT} | uint32_t{ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE}, 1);
    put(kNoChannel, 1);
    put(1, 2);  // reliable sequence number
    put(0, 2);  // outgoing peer id
    put(kNoSession, 1);
    put(kNoSession, 1);
    put(ENET_HOST_DEFAULT_MTU, 4);
    put(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE, 4);
    put(wire::kChannelCount, 4);
    put(0, 4);  // incoming bandwidth: unlimited
    put(0, 4);  // outgoing bandwidth: unlimited
    put(ENET_PEER_PACKET_THROTTLE_INTERVAL, 4);
    put(ENET_PEER_PACKET_THROTTLE_ACCELERATION, 4);
    put(ENET_PEER_PACKET_THROTTLE_DECELERATION, 4);
    // ENet tells connect requests from one address and port apart by this id. A repeated id counts
    // as a resend, while a new one asks for another peer.
    put(connect_id, 4);
    // The right protocol value, so the request does not differ from a real client's by its
    // version.
    put(wire::kProtocolConnectData, 4);
    return bytes;
}

uint64_t dropped_count(const std::string& service_stderr, std::string_view what) {
    constexpr std::string_view kMarker = "dropped ";
    const std::string_view text = service_stderr;
    uint64_t total = 0;
    // Searches on from one character after the last match, so several warnings add up: "dropped 3
    // packets" and "dropped 4 packets" give 7 for "packets".
    for (size_t at = text.find(kMarker); at != std::string_view::npos; at = text.find(kMarker, at + 1)) {
        uint64_t count = 0;
        const auto [end, error] = std::from_chars(text.data() + at + kMarker.size(), text.data() + text.size(), count);
        const std::string_view rest = text.substr(static_cast<size_t>(end - text.data()));
        // Text without a number after the marker, or a number too big for 64 bits, is skipped.
        // `what` is matched as a prefix, so a short one may count several kinds of warning.
        if (error == std::errc() && rest.starts_with(' ') && rest.substr(1).starts_with(what)) total += count;
    }
    return total;
}

}  // namespace shim::online::service_process
