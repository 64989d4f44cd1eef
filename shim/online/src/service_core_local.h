// The insides of the service core, shared by its source files: the connections with their sign-in
// and limits, the tickets, the lobbies, and one handler for each message a client sends.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth.h"
#include "service_core.h"
#include "wire.h"

namespace shim::online::service_core {

inline constexpr uint64_t kMsPerSecond = 1000;
// RELAY_FAILED reaches a sender at most this often for each target.
inline constexpr uint64_t kRelayFailedIntervalMs = 1000;
// Abuse limits of one user.
inline constexpr double kRelayPacketsPerSecond = 2000;
inline constexpr double kRelayPacketsBurst = 4000;
inline constexpr double kRelayBytesPerSecond = 1 << 20;
inline constexpr double kOtherMessagesPerSecond = 200;
// Shared files, up and down: 16 MiB a minute, as a burst too.
inline constexpr double kFileBytesPerMinute = 16 << 20;
inline constexpr double kSecondsPerMinute = 60;
// A sender over a limit this long is dropped; a second without going over ends the spell.
inline constexpr uint64_t kOverLimitDropMs = 10'000;
inline constexpr uint64_t kOverLimitGapMs = 1000;
// A cancel is kept while a ticket it names could still be in date.
inline constexpr uint64_t kCancelKeptMs = (kTicketMaxAgeSeconds + kTicketMaxAheadSeconds) * kMsPerSecond;

// Tokens earned at a steady rate up to a burst; each message spends some.
struct TokenBucket {
    double rate_per_s = 0;
    double burst = 0;
    double tokens = 0;
    uint64_t last_ms = 0;

    bool take(double amount, uint64_t now_ms);
    void refill(uint64_t now_ms);
};

// Takes from both buckets, or from neither when either falls short (a message and its bytes).
bool take_both(TokenBucket& first, double first_amount, TokenBucket& second, double second_amount, uint64_t now_ms);

// The limits of one connection, full at the start.
struct Limits {
    Limits() = default;
    explicit Limits(uint64_t now_ms)
        : relay_packets{kRelayPacketsPerSecond, kRelayPacketsBurst, kRelayPacketsBurst, now_ms},
          relay_bytes{kRelayBytesPerSecond, kRelayBytesPerSecond, kRelayBytesPerSecond, now_ms},
          messages{kOtherMessagesPerSecond, kOtherMessagesPerSecond, kOtherMessagesPerSecond, now_ms},
          file_bytes{kFileBytesPerMinute / kSecondsPerMinute, kFileBytesPerMinute, kFileBytesPerMinute, now_ms} {}

    TokenBucket relay_packets;
    TokenBucket relay_bytes;
    TokenBucket messages;
    TokenBucket file_bytes;
    bool over = false;  // whether the sender went over a limit lately
    uint64_t over_since_ms = 0;
    uint64_t last_over_ms = 0;
};

struct Connection {
    ConnectionId id = 0;
    std::string address;
    uint64_t connected_ms = 0;
    int invalid = 0;
    Limits limits;
    // Between HELLO and PROVE.
    std::optional<wire::Hello> hello;
    Nonce service_nonce{};
    KxKeyPair exchange;
    // Once signed in (user is 0 before).
    OnlineId user = 0;
    std::string name;
    uint8_t region = 0;
    PublicKey account_key{};  // the bound key
    // The friends its last FRIENDS_RESOLVE named, as far as they were bound.
    std::vector<OnlineId> friends;
};

// A ticket by its subject and id.
using TicketKey = std::pair<OnlineId, uint64_t>;
struct TicketBinding {
    OnlineId verifier = 0;
    uint64_t issued = 0;  // server seconds
};

// Lobby and member data, ordered by key.
using DataTable = std::map<std::string, std::string>;

struct LobbyMemberEntry {
    OnlineId user = 0;
    DataTable data;
};

struct Lobby {
    OnlineId id = 0;
    OnlineId owner = 0;
    wire::Visibility visibility = wire::Visibility::private_lobby;
    int max_members = 0;
    uint8_t region = 0;                     // its creator's
    uint64_t created = 0;                   // creation order
    std::vector<LobbyMemberEntry> members;  // in join order
    DataTable data;

    LobbyMemberEntry* member(OnlineId user);
    bool full() const { return static_cast<int>(members.size()) >= max_members; }
};

struct State {
    State(ServiceRecords& records, RandomSource random, ServiceCore::Clock clock);

    // Receiving and sending.
    void receive(ConnectionId id, int channel, std::span<const uint8_t> bytes);
    void invalid(Connection& from, const std::optional<wire::Envelope>& envelope);
    bool within_limits(Connection& from, const wire::Message& message, uint64_t now);
    // Notes traffic over a limit; a sender over a limit too long is dropped (false: `from` is gone).
    bool over_limit(Connection& from, uint64_t now);
    void send(ConnectionId to, uint32_t request_id, wire::Body body);
    void send_user(OnlineId user, uint32_t request_id, wire::Body body);
    void drop(Connection& connection, DropReason reason);
    const Connection* connection_of(OnlineId user) const;
    std::string name_of(OnlineId user) const;
    void tick();

    // Sign-in and sign-out.
    void refuse(Connection& from, wire::RefusedReason reason, std::string_view text);
    void sign_out(Connection& connection);
    wire::AuthResponse check_ticket(OnlineId verifier, const wire::AuthCheck& check);

    // Lobbies.
    OnlineId new_lobby_id();
    int lobby_count(OnlineId user) const;
    wire::LobbyState lobby_state(const Lobby& lobby) const;
    wire::LobbyFound lobby_found(const Lobby& lobby) const;
    void remove_member(Lobby& lobby, OnlineId user, const std::string& name, wire::MemberChange change);
    void leave_all_lobbies(OnlineId user, const std::string& name);
    bool matches(const Lobby& lobby, const wire::LobbyFind& find, const Connection& searcher) const;

    // One handler for each message a client sends.
    void on(Connection& from, uint32_t request_id, const wire::Hello& hello);
    void on(Connection& from, uint32_t request_id, const wire::Prove& prove);
    void on(Connection& from, uint32_t request_id, const wire::Relay& relay);
    void on(Connection& from, uint32_t request_id, const wire::AuthCheck& check);
    void on(Connection& from, uint32_t request_id, const wire::TicketCancel& cancel);
    void on(Connection& from, uint32_t request_id, const wire::LobbyCreate& create);
    void on(Connection& from, uint32_t request_id, const wire::LobbyJoin& join);
    void on(Connection& from, uint32_t request_id, const wire::LobbyLeave& leave);
    void on(Connection& from, uint32_t request_id, const wire::LobbySet& set);
    void on(Connection& from, uint32_t request_id, const wire::LobbyFind& find);
    void on(Connection& from, uint32_t request_id, const wire::LobbyPeek& peek);
    void on(Connection& from, uint32_t request_id, const wire::LobbyInvite& invite);
    void on(Connection& from, uint32_t request_id, const wire::FriendsResolve& resolve);
    void on(Connection& from, uint32_t request_id, const wire::StatsMirror& mirror);
    // Leaderboards and shared files (service_boards.cpp).
    void on(Connection& from, uint32_t request_id, const wire::BoardFind& find);
    void on(Connection& from, uint32_t request_id, const wire::ScoreUpload& upload);
    void on(Connection& from, uint32_t request_id, const wire::EntriesGet& get);
    void on(Connection& from, uint32_t request_id, const wire::FileAttach& attach);
    void on(Connection& from, uint32_t request_id, const wire::FileShare& share);
    void on(Connection& from, uint32_t request_id, const wire::FileGet& get);
    // The types only the service sends.
    template <class T>
    void on(Connection& from, uint32_t request_id, const T& other);

    ServiceRecords& records;
    RandomSource random;
    ServiceCore::Clock clock;

    std::map<ConnectionId, Connection> connections;
    std::map<OnlineId, ConnectionId> users;  // the signed-in users
    std::vector<Outgoing> output;
    ServiceCore::Trace trace;
    uint64_t invalid_total = 0;

    std::map<std::pair<OnlineId, OnlineId>, uint64_t> relay_failures;  // (sender, target) → last told
    std::map<TicketKey, TicketBinding> ticket_bindings;
    std::map<TicketKey, uint64_t> ticket_cancels;  // → when cancelled

    std::map<OnlineId, Lobby> lobbies;
    uint32_t next_lobby_serial = 0;
    uint64_t lobbies_created = 0;
};

}  // namespace shim::online::service_core
