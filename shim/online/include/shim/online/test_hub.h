// The test hub: the service core in-process with several clients, a virtual clock and seeded
// faults, for tests that run online play headless and the same way every time.
//
// Every client has its own temporary account folder and reaches the hub's service over a hub
// link. Messages cross the hub as bytes, through the real codec and the service's validation. No
// threads: time moves only in advance or run_until_idle, which deliver what is due in (time,
// sequence) order and give the clients their ticks. Every random value (nonces, lobby serials,
// faults) is drawn from the hub's seed.
//
//   Hub hub(7);
//   Client& alice = hub.add_client("alice");          // signed in when it returns
//   Client& bob = hub.add_client("bob", {.region = 2});
//   hub.set_link(bob, Direction::service_to_client, {.loss_permille = 200, .delay_min_ms = 10,
//                                                    .delay_max_ms = 80});
//   CallId call = alice.create_lobby(Visibility::public_lobby, 2);
//   hub.advance(16);  // then the frame, which calls run_callbacks
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shim/online/client.h"
#include "shim/online/types.h"

namespace shim::online {
class HubNetwork;
}

namespace shim::online::test {

// The two legs of a client's link.
enum class Direction : uint8_t { client_to_service = 0, service_to_client = 1 };

// Seeded faults of one leg. Only unreliable relayed packets are lost; each of them gets its own
// delay, so they may also arrive out of order. Everything else is delayed but never lost and never
// overtakes what was sent before it.
struct LinkFaults {
    int loss_permille = 0;  // 0..1000
    uint32_t delay_min_ms = 0;
    uint32_t delay_max_ms = 0;
};

// The answers a test can script for a client (script_next). The scripted answer stands in for the
// service's: the request never reaches the service.
enum class AnswerKind : uint8_t {
    lobby_created,  // code: a Result
    lobby_entered,  // code: an EnterResponse
    lobby_list,     // any code but kSwallowed: an empty list
    auth_checked,   // code: an AuthResponse
};
// The code that swallows the answer, so that the client's call times out.
inline constexpr int kSwallowed = static_cast<int>(Result::timeout);

struct HubConfig {
    // The service's board definitions (the text of a boards.txt); empty: none.
    std::string boards;
    // Where the virtual clock starts, in seconds since 1970.
    uint64_t epoch_seconds = 1'700'000'000;
};

struct ClientOptions {
    uint8_t region = 0;  // its creator's
    // Account names written to the client's friends.txt before it starts.
    std::vector<std::string> friends;
};

// What became of one message.
enum class Fate : uint8_t {
    in_flight,  // not due yet
    delivered,  // at `at_ms`
    lost,       // a seeded loss, or the link was cut
    refused,    // the receiver judged it invalid, or no connection took it (`why`)
    scripted,   // a scripted answer stood in for the service's
};

struct TraceEntry {
    uint64_t sent_ms = 0;  // virtual milliseconds since the hub started
    std::string link;      // "alice>service" or "service>alice"
    std::string type;      // the message type's name, "?" when the bytes hold none
    size_t size = 0;
    Fate fate = Fate::in_flight;
    uint64_t at_ms = 0;  // when the fate was settled
    std::string why;
};

// The service's view of one lobby.
struct LobbyView {
    struct Member {
        OnlineId user = 0;
        std::map<std::string, std::string> data;
    };
    OnlineId id = 0;
    OnlineId owner = 0;
    Visibility visibility = Visibility::private_lobby;
    int max_members = 0;
    uint8_t region = 0;           // its creator's
    std::vector<Member> members;  // in join order
    std::map<std::string, std::string> data;
};

class Hub {
public:
    // A lost connection is noticed by both sides after this long.
    static constexpr uint64_t kPeerTimeoutMs = 5000;
    // add_client gives up when a client has not signed in after this long.
    static constexpr uint64_t kSignInWaitMs = 10'000;

    // Throws std::invalid_argument when the boards text is not a valid definition file.
    explicit Hub(uint64_t seed, HubConfig config = {});
    // Stops every client and removes their account folders.
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // A started client, signed in when this returns. Throws std::runtime_error, with the trace's
    // tail, when it cannot start or sign in.
    Client& add_client(const std::string& name, const ClientOptions& options = {});

    // ---- The virtual clock ----

    // Moves the clock, delivering what is due in (time, sequence) order and ticking the service
    // and the clients.
    void advance(uint64_t ms);
    // Advances until nothing is in flight or due, at most `max_ms`; false when that was not enough.
    bool run_until_idle(uint64_t max_ms);
    // Virtual milliseconds since the hub started.
    uint64_t now_ms() const;

    // ---- Faults ----

    void set_link(const Client& client, Direction direction, LinkFaults faults);
    // Cuts the client's link: what is in flight and what is sent is lost, and both sides notice
    // the lost connection after kPeerTimeoutMs. reconnect lets the client's next attempt through.
    void disconnect(const Client& client);
    void reconnect(const Client& client);
    // The client's next request of that kind gets the code as its answer (kSwallowed: none).
    void script_next(const Client& client, AnswerKind kind, int code);
    // Sends raw bytes as the client on a channel (0: control), for forged or malformed messages.
    void inject(const Client& client, std::span<const uint8_t> bytes, int channel = 0);
    // Sends raw bytes to the client as the service would, for what a broken service might say.
    void inject_to_client(const Client& client, std::span<const uint8_t> bytes, int channel = 0);

    // ---- Recording and inspection ----

    const std::vector<TraceEntry>& trace() const;
    // The trace as text, one message a line.
    std::string trace_text() const;
    bool dump_trace(const std::filesystem::path& path) const;
    std::optional<LobbyView> lobby(OnlineId id) const;

private:
    struct Member;

    size_t peer_of(const Client& client) const;

    uint64_t seed_;
    std::unique_ptr<HubNetwork> network_;
    std::filesystem::path folder_;  // the clients' account folders
    std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace shim::online::test
