// gravnor-service run as the run command runs it: a child process, its exit codes and stderr, its
// printed port, the ping, the stop on SIGTERM, and a raw ENet client that signs in through the
// codec and the sign-in crypto. Every child is waited for with a deadline and killed past it.
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "service_host.h"
#include "service_options.h"
#include "service_process.h"
#include "wire.h"

namespace shim::online::service_main_test {
namespace {

namespace fs = std::filesystem;

using namespace service_process;

// Each case starts the real program through Child in the folder that ServiceFolderTest makes, then
// judges it from outside by its exit code, stderr, trace file and ENet answers. StartService
// returns once the port line is read, and SignIn then runs the whole handshake on that port. Cases
// that stop the service signal it first, then take exit_code, and read its stderr or trace after
// that, since the output is complete once the process is gone.
class ServiceMainTest : public ServiceFolderTest {
protected:
    // The temporary stream closes at the end of its statement, so the text is on disk before a
    // child can open the file.
    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
        return folder_ / name;
    }

    // A service on a free loopback port; its port, or 0 when it printed none.
    uint16_t StartService(std::optional<Child>& child, std::vector<std::string> extra = {}) {
        return start_service(child, folder_, "127.0.0.1:0", extra);
    }

    // Connects and signs in as `name` with a new key; true on WELCOME.
    bool SignIn(RawClient& client, uint16_t port, const std::string& name, uint32_t serial) {
        // Each call makes a fresh key pair, so signing in twice under one name presents two
        // different keys. The serial fixes the user id, and clients of one service need different
        // ones.
        return signs_in(client, port, make_identity(name, serial), random_);
    }

    // Feeds the client nonce and exchange key. Account keys come from libsodium's own generator,
    // so they differ from run to run in spite of the seed.
    RandomSource random_ = seeded_random_source(59);
};

TEST_F(ServiceMainTest, OneShotRunsExitWithTheirCodesAndSayWhy) {
    // The first line is a good header and the second is bad, which is why the case below looks for
    // ":2:" after the file name.
    Write("bad-boards.txt", "gravnor-boards 1\nboard \"Rank\" sideways number\n");
    Write("damaged.db", std::string(4096, 'x'));
    // A port held by another socket, that the service cannot bind.
    ENetAddress held_address{};
    enet_address_set_host(&held_address, "127.0.0.1");
    // The address has port 0, so the system picks a free port and ENet writes it back to
    // holder->address, where the next lines read it. The host has to live until the loop is done,
    // or the port in use case would find the port free.
    ENetHost* holder = enet_host_create(&held_address, 1, 1, 0, 0);
    ASSERT_NE(holder, nullptr);
    const std::string held = "127.0.0.1:" + std::to_string(holder->address.port);
    const std::string defs = (folder_ / "boards.txt").string();
    const std::string db = (folder_ / "records.db").string();

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        // An empty string is found at position 0 of whatever was said, so those cases check the
        // exit code alone.
        std::string says;  // on stderr
    };
    // closed_port() runs while this table is built, with the holder still bound, so the ping case
    // gets a different port from the held one. The folder "none" is not created, which makes the
    // trace path impossible to open.
    const Case cases[] = {
        {"unknown option", {"--bogus"}, kExitBadArguments, "unknown option '--bogus'"},
        {"no defs", {"--db", db}, kExitBadArguments, "--defs is needed"},
        {"bad defs line",
         {"--defs", (folder_ / "bad-boards.txt").string(), "--db", db},
         kExitBadArguments,
         "bad-boards.txt:2:"},
        {"missing defs file", {"--defs", (folder_ / "none.txt").string(), "--db", db}, kExitBadArguments, "none.txt"},
        {"damaged records",
         {"--defs", defs, "--db", (folder_ / "damaged.db").string()},
         kExitDatabase,
         "damaged.db: not a records file (file is not a database); the service stops (exit code 4)"},
        {"forget an unknown account", {"--forget-account", "nobody", "--db", db}, kExitBadArguments, "nobody"},
        {"port in use", {"--listen", held, "--defs", defs, "--db", db}, kExitCannotBind, held},
        {"trace file in no folder",
         {"--listen", "127.0.0.1:0", "--defs", defs, "--db", db, "--trace", (folder_ / "none" / "trace.txt").string()},
         kExitBadArguments,
         "cannot write the trace file"},
        {"ping with nothing there", {"--ping", "127.0.0.1:" + std::to_string(closed_port())}, 1, ""},
        {"help", {"--help"}, kExitNormal, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(c.args, folder_);
        ASSERT_TRUE(child.started());
        // Waits before stderr is read, because stderr_text blocks until the child closes its end.
        // A child ended by a signal gives no value and so matches no code.
        EXPECT_EQ(child.exit_code(kExitMs), c.code);
        // Kept in a string because reading empties the pipe, and the text is needed for both the
        // search and the failure message.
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
    // A process that SIGTERM kills outright has no exit code, so this passes only if the service
    // catches the signal and exits by itself.
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal) << service->stderr_text();
}

TEST_F(ServiceMainTest, ExitsWhenIdleAndWarnsOfFaults) {
    std::optional<Child> service;
    // No client connects and no signal is sent, so the one idle second is what ends the service.
    // The faults value reads as loss 100 per mille, delay 20 ms, jitter 10 ms and seed 7.
    ASSERT_NE(StartService(service, {"--exit-when-idle", "1", "--faults", "100,20,10,7"}), 0);
    EXPECT_EQ(service->exit_code(kExitMs), kExitNormal);
    EXPECT_NE(service->stderr_text().find("warning: faults on relayed traffic"), std::string::npos);
}

TEST_F(ServiceMainTest, ARawClientSignsInAndAnotherVersionIsTurnedAwayAndTheTraceSaysSo) {
    std::optional<Child> service;
    const uint16_t port = StartService(service, {"--trace", (folder_ / "trace.txt").string()});
    ASSERT_NE(port, 0);

    RawClient stranger;
    // The ENet connection itself succeeds with the wrong connect data. The refusal comes
    // afterwards, as a disconnect that carries the reason.
    ASSERT_TRUE(stranger.connect(port, wire::kProtocolConnectData + 1));
    EXPECT_EQ(stranger.disconnect_data(), static_cast<uint32_t>(DropReason::version));

    RawClient client;
    ASSERT_TRUE(SignIn(client, port, "alice", 42));
    client.send({.request_id = 1, .body = wire::LobbyJoin{.lobby = 0}});  // no lobby's id
    const std::optional<wire::Message> error = client.receive();
    ASSERT_TRUE(error && std::holds_alternative<wire::Error>(error->body));

    service->signal(SIGINT);
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal);
    // Read after the exit, when the service can add no more lines.
    std::ifstream trace_file(folder_ / "trace.txt");
    std::vector<std::string> lines;
    // Drops the first field of the line, which is not compared. A line without a space is kept
    // whole, since npos + 1 wraps to 0.
    for (std::string line; std::getline(trace_file, line);) lines.push_back(line.substr(line.find(' ') + 1));
    const std::string alice = std::to_string(make_user_id(42));
    // The stranger sent no message, so the trace opens with alice's HELLO. Lines start with 0
    // until she is signed in, and with her user id from WELCOME on.
    const std::vector<std::string> expected = {
        "0 in HELLO 55 accepted",
        "0 out CHALLENGE 73 sent",
        "0 in PROVE 136 accepted",
        alice + " out WELCOME 16 sent",
    };
    // Six lines at least, four for the sign-in and two for the refused join. It has to be an
    // ASSERT because lines[4] and lines[5] are indexed below.
    ASSERT_GE(lines.size(), expected.size() + 2);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 4), expected);
    EXPECT_TRUE(lines[4].starts_with(alice + " in LOBBY_JOIN 16 LOBBY_JOIN")) << lines[4];
    EXPECT_EQ(lines[5], alice + " out ERROR 9 sent");
}

TEST_F(ServiceMainTest, FaultsLoseOnlyUnreliableRelayedPacketsAndKeepReliableOnesInOrder) {
    std::optional<Child> service;
    // A loss of 1000 per mille drops all unreliable packets. The 40 ms jitter is far longer than
    // the gap between sends, so reliable packets would overtake one another if the service did not
    // keep their order.
    const uint16_t port = StartService(service, {"--faults", "1000,10,40,3"});
    ASSERT_NE(port, 0);
    RawClient sender, receiver;
    ASSERT_TRUE(SignIn(sender, port, "sender", 1));
    ASSERT_TRUE(SignIn(receiver, port, "receiver", 2));

    constexpr uint8_t kEach = 8;
    // The 16 unreliable packets go out before the 8 reliable ones, so one that slipped through
    // would likely show up among the first 8 messages the receiver takes.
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
        // The payload is the sending index, so a reordered, repeated or lost packet shows up as a
        // wrong number here.
        EXPECT_EQ(relayed.payload, std::vector<uint8_t>{i});
        EXPECT_EQ(relayed.sender, make_user_id(1));
    }
    service->signal(SIGTERM);
    EXPECT_EQ(service->exit_code(kStopMs), kExitNormal);
}

}  // namespace
}  // namespace shim::online::service_main_test
