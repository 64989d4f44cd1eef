// The insides of the online client, shared by its source files: the account and its file store,
// the link to the service with the sign-in, the table of outstanding calls, the delivery queue,
// the P2P sessions and inboxes, the ticket checks, the lobby cache, the friends list, the board
// cache with the downloaded entries and shared files, the statistics and achievements, and the
// voice capture.
//
// Locks: `mutex` guards the client's state, `dispatchMutex` the delivery queue, the subscriptions
// and the awaited results, `filesMutex` the file store, `recordsMutex` the statistics and
// achievements. A holder of `mutex` may take `dispatchMutex` or call into the link; a holder of
// `recordsMutex` may take `mutex`; handlers run with no lock held. The link calls the
// LinkEvents below with none of its own locks held. The voice capture has its own locks, and
// nobody holding one of them takes another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "account.h"
#include "file_store.h"
#include "local_records.h"
#include "random_source.h"
#include "service_link.h"
#include "shim/online/client.h"
#include "voice.h"
#include "wire.h"

namespace shim::online {

// ---- Fixed numbers ----------------------------------------------------------------------------

// One P2P channel's inbox holds at most this many bytes of readable packets.
inline constexpr size_t kInboxBytesMax = 1 << 20;
// Packets of a user with no open session are held up to these limits, and for this long.
inline constexpr size_t kHeldPacketsMax = 16;
inline constexpr size_t kHeldBytesMax = 64 << 10;
inline constexpr uint64_t kHeldKeptMs = 10'000;
// A warning of one kind reaches the hook at most this often.
inline constexpr uint64_t kWarningIntervalMs = 1000;
// While start waits to sign in, it looks at the link this often.
inline constexpr uint64_t kSignInPollMs = 10;
// The severity of the warnings the client gives.
inline constexpr int kWarningSeverity = 1;

// What an outstanding call waits for, and so which result it gives.
enum class CallKind : uint8_t {
    create_lobby,  // → LobbyCreated
    join_lobby,    // → LobbyEntered
    find_lobbies,  // → LobbyList
    peek_lobby,    // request_lobby_data → LobbyDataChanged
    check_ticket,  // begin_auth → AuthChecked
    resolve_friends,
    find_board,        // find_board, find_or_create_board → BoardFound
    upload_score,      // → ScoreUploaded
    download_entries,  // → EntriesDownloaded
    attach_file,       // → FileAttached
    share_file,        // → FileShared
    download_shared,   // → SharedDownloaded
};

struct PendingCall {
    CallId call = 0;  // 0 for the client's own requests (no CallId was handed out)
    CallKind kind = CallKind::create_lobby;
    uint32_t request = 0;  // the request id its answer carries
    uint64_t deadline_ms = 0;
    // The lobby joined or peeked, the user whose ticket is checked, the board or the shared file
    // asked about.
    OnlineId subject = 0;
    std::vector<OnlineId> found;  // the lobbies a search or a peek listed so far
    int32_t score = 0;            // an upload's score
};

// One packet a peer sent.
struct Packet {
    OnlineId sender = 0;
    std::vector<uint8_t> bytes;
};

// What the client knows of a peer it exchanges packets with.
struct Session {
    bool open = false;                         // by a send or an accept
    bool failure_told = false;                 // SessionFailed(target_offline) was posted
    bool request_told = false;                 // SessionRequested was posted
    std::vector<std::pair<int, Packet>> held;  // by channel, while not open
    size_t held_bytes = 0;
    uint64_t held_since_ms = 0;
};

// One ticket check begun with begin_auth.
struct AuthSession {
    std::vector<uint8_t> ticket;
    uint32_t request_id = 0;  // of the check waiting for its answer; 0 once answered
};

struct CachedMember {
    OnlineId user = 0;
    wire::DataMap data;
};

// A lobby as last heard of: joined (members known) or only listed or peeked.
struct CachedLobby {
    OnlineId owner = 0;
    bool joined = false;
    std::vector<CachedMember> members;  // in join order, when joined
    wire::DataMap data;
};

// A board as last heard of.
struct CachedBoard {
    std::string name;  // "" until a BOARD named it
    Sort sort = Sort::none;
    int32_t entries = 0;
};

// One downloaded set of entries, read with entry_at.
struct CachedEntrySet {
    EntrySet id = 0;
    std::vector<wire::BoardRow> rows;
};

enum class SignIn : uint8_t { offline, hello_sent, proof_sent, signed_in, refused };

class ClientCore final : public LinkEvents {
public:
    struct Subscription {
        SubscriptionId id;
        std::type_index type;
        std::function<void(const void*)> handler;
    };
    struct Await {
        std::type_index type;
        std::function<void(const void*)> handler;
    };

    explicit ClientCore(Client& client) : client_(client) {}

    // ---- Delivery (dispatch.cpp) ----

    mutable std::mutex dispatchMutex;  // guards the fields below
    std::vector<std::function<void()>> pending;
    std::vector<Subscription> subscriptions;
    std::map<CallId, Await> awaits;
    std::function<void(int, std::string_view)> warningHook;
    SubscriptionId nextSubscription = 1;
    bool delivering = false;
    Corner corner = Corner::bottom_right;

    std::mutex recorderMutex;
    std::function<void(std::string_view)> recorder;

    void queue_delivery(std::function<void()> delivery);
    // Queues an event for its subscribers.
    template <class Event>
    void post(const Event& event);
    // Queues a call's result for whoever awaits it then.
    template <class Result>
    void post_result(CallId call, const Result& result);
    void deliver(std::type_index type, const void* event);
    void deliver_result(CallId call, std::type_index type, const void* result);
    // Hands the recorder the line `make_line` gives; the line is made only when a recorder is set.
    template <class MakeLine>
    void record(const MakeLine& make_line) {
        std::lock_guard lock(recorderMutex);
        if (recorder) recorder(make_line());
    }
    // Queues a warning for the hook; one of a `kind` at most every kWarningIntervalMs (needs `mutex`).
    void warn_limited(std::string_view kind, std::string text);
    // A warning for the player: while starting it joins the start's warnings, else it goes to the
    // hook (needs `mutex`).
    void notice(std::string text);

    // ---- State (guarded by `mutex`) ----

    mutable std::mutex mutex;
    std::condition_variable signInChanged;

    std::unique_ptr<Account> account;
    std::unique_ptr<FileStore> files;
    mutable std::mutex filesMutex;  // one file-store operation at a time
    std::unique_ptr<LocalRecords> records;
    mutable std::mutex recordsMutex;  // guards `records`; taken before `mutex`, never after it

    std::unique_ptr<Link> link;
    RandomSource random;
    std::string serviceText;  // "HOST:PORT" or "local", for messages
    uint8_t region = 0;
    SignIn signIn = SignIn::offline;
    bool starting = false;
    std::vector<std::string> startWarnings;
    bool refusalTold = false;
    int64_t clockOffsetMs = 0;  // service clock minus the link's clock, once signed in
    KxKeyPair exchange;
    Nonce clientNonce{};

    std::map<uint32_t, PendingCall> calls;  // by request id
    uint32_t lastRequest = 0;
    CallId lastCall = 0;
    std::map<std::string, uint64_t, std::less<>> lastWarning;  // by kind: when last given
    uint64_t invalidMessages = 0;

    std::map<OnlineId, Session> sessions;
    std::deque<Packet> inboxes[Client::kP2pChannels];
    std::condition_variable_any packetArrived;  // told of every packet made readable
    size_t inboxBytes[Client::kP2pChannels] = {};
    uint64_t droppedPackets = 0;

    std::map<OnlineId, AuthSession> authSessions;

    std::map<OnlineId, CachedLobby> lobbies;
    std::vector<OnlineId> listed;  // the last search's lobbies, for lobby_at
    std::map<OnlineId, std::string> names;
    std::vector<std::string> friendNames;  // friends.txt, in file order
    std::set<OnlineId> friends;            // the names the service resolved

    std::map<BoardHandle, CachedBoard> boards;
    std::deque<CachedEntrySet> entrySets;  // the last Client::kEntrySetsKept, oldest first
    EntrySet lastEntrySet = 0;
    // The last Client::kSharedDownloadsKept shared files downloaded, oldest first.
    std::deque<std::pair<FileHandle, std::vector<uint8_t>>> sharedDownloads;

    // ---- Voice (voice.cpp; its own locks) ----

    VoiceCapture voice;

    // ---- Calls (dispatch.cpp; need `mutex`) ----

    uint64_t now_ms() const;
    CallId new_call_id();
    // Sends a request and files it; false (nothing sent) when not signed in.
    uint32_t send_request(CallKind kind, CallId call, OnlineId subject, wire::Body body);
    // Gives a call its failure result.
    void fail(const PendingCall& call, Result code);
    // A call that cannot be made: a new CallId and its failure, queued at once (an upload's failure
    // repeats its score).
    CallId failed_call(CallKind kind, OnlineId subject, Result code, int32_t score = 0);
    // Whether a new call may be made now; when not, the code it fails with.
    std::optional<Result> refuse_call() const;
    // Fails every outstanding call with `code`.
    void fail_all_calls(Result code);
    // Fails calls past their deadline, forgets held packets past theirs.
    void expire(uint64_t now);

    // ---- The link (client.cpp) ----

    void link_up() override;
    void link_received(int channel, std::span<const uint8_t> bytes) override;
    void link_down(uint32_t disconnect_data) override;
    void link_tick() override;
    // Sends one message, if a link is up.
    void send(wire::Body body, uint32_t request_id = 0);
    // Polls the link until signed in or refused, for at most `timeout_ms` of real time.
    void wait_to_sign_in(uint32_t timeout_ms);
    bool signed_in() const { return signIn == SignIn::signed_in; }
    void on_message(const wire::Message& message);
    void refused(const wire::Refused& refusal);
    // Everything that belongs to a connection goes with it (needs `mutex`).
    void connection_lost();

    // ---- P2P and tickets (p2p.cpp; need `mutex`) ----

    void on_relay_in(const wire::RelayIn& packet);
    void on_relay_failed(const wire::RelayFailed& failure);
    void on_auth_result(uint32_t request_id, const wire::AuthResult& result);
    void open_session(OnlineId user);
    bool to_inbox(int channel, Packet packet);
    void expire_held(uint64_t now);
    void drop_sessions();

    // ---- Statistics (client.cpp; needs `mutex`) ----

    // Sends the statistics to the service's mirror, wire::kStatsMax a message; false (nothing
    // sent) when not signed in.
    bool mirror_stats(const std::vector<wire::StatValue>& stats);

    // ---- Lobbies and friends (lobby_cache.cpp; need `mutex`) ----

    void on_lobby_message(uint32_t request_id, const wire::Message& message);
    void on_friends(const wire::Friends& friends);
    void on_invited(const wire::LobbyInvited& invited);
    void drop_lobbies();
    std::string name_of(OnlineId user) const;
    const CachedLobby* joined(OnlineId lobby) const;

    // ---- Leaderboards and shared files (board_cache.cpp; need `mutex`) ----

    void on_board_message(uint32_t request_id, const wire::Message& message);
    // Makes a board or shared-file call: a failure at once when `valid` is false or no call may be
    // made now, else the request goes out.
    CallId board_call(CallKind kind, OnlineId subject, bool valid, wire::Body body, int32_t score = 0);

private:
    Client& client_;
};

// Whether the service would take a request as it stands: the codec's own rules judge it
// (lobby_cache.cpp).
bool valid_request(const wire::Body& body);

// ---- Describing what is delivered, for the recorder (dispatch.cpp) ----

// An id as the recorder and the warnings write it.
inline std::string id_text(OnlineId id) { return std::to_string(id); }

std::string describe(const SessionRequested& e);
std::string describe(const SessionFailed& e);
std::string describe(const AuthChecked& e);
std::string describe(const LobbyDataChanged& e);
std::string describe(const LobbyMembersChanged& e);
std::string describe(const LobbyInvited& e);
std::string describe(const OverlayChanged& e);
std::string describe(const SignInChanged& e);
std::string describe(const LobbyCreated& e);
std::string describe(const LobbyEntered& e);
std::string describe(const LobbyList& e);
std::string describe(const StatsLoaded& e);
std::string describe(const StatsStored& e);
std::string describe(const AchievementStored& e);
std::string describe(const BoardFound& e);
std::string describe(const ScoreUploaded& e);
std::string describe(const EntriesDownloaded& e);
std::string describe(const FileAttached& e);
std::string describe(const FileShared& e);
std::string describe(const SharedDownloaded& e);

template <class Event>
void ClientCore::post(const Event& event) {
    queue_delivery([this, event] {
        record([&] { return "event " + describe(event); });
        deliver(typeid(Event), &event);
    });
}

template <class Result>
void ClientCore::post_result(CallId call, const Result& result) {
    queue_delivery([this, call, result] {
        record([&] { return "result " + std::to_string(call) + " " + describe(result); });
        deliver_result(call, typeid(Result), &result);
    });
}

}  // namespace shim::online
