// Plain types of the online services: ids, the numbers the program compares directly, events and
// call results.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shim::online {

// ---- Ids and handles ------------------------------------------------------------------------

// A u64 id: bits 0-31 serial (never 0), 32-51 instance, 52-55 kind, 56-63 realm (always 1).
using OnlineId = uint64_t;

inline constexpr uint64_t kRealm = 1;
inline constexpr uint64_t kUserKind = 1;
inline constexpr uint64_t kUserInstance = 1;
inline constexpr uint64_t kLobbyKind = 8;
inline constexpr uint64_t kLobbyInstance = 0x40000;

constexpr OnlineId make_id(uint64_t kind, uint64_t instance, uint32_t serial) {
    return kRealm << 56 | (kind & 0xF) << 52 | (instance & 0xFFFFF) << 32 | serial;
}
constexpr OnlineId make_user_id(uint32_t serial) { return make_id(kUserKind, kUserInstance, serial); }
constexpr OnlineId make_lobby_id(uint32_t serial) { return make_id(kLobbyKind, kLobbyInstance, serial); }

constexpr bool is_user_id(OnlineId id) {
    return (id >> 56) == kRealm && ((id >> 52) & 0xF) == kUserKind && ((id >> 32) & 0xFFFFF) == kUserInstance &&
           static_cast<uint32_t>(id) != 0;
}
constexpr bool is_lobby_id(OnlineId id) {
    return (id >> 56) == kRealm && ((id >> 52) & 0xF) == kLobbyKind && ((id >> 32) & 0xFFFFF) == kLobbyInstance &&
           static_cast<uint32_t>(id) != 0;
}

// Handle of one asynchronous call; never 0.
using CallId = uint64_t;
// Handle of one event subscription; never 0.
using SubscriptionId = uint64_t;
// Handle of one issued ticket; 0 when none was issued.
using TicketHandle = uint64_t;
// Handle of a leaderboard; 0 when none was found.
using BoardHandle = uint64_t;
// Handle of a shared file; kNoFile stands for none (a board entry without an attached file).
using FileHandle = uint64_t;
inline constexpr FileHandle kNoFile = ~uint64_t{0};
// Handle of one downloaded set of board entries (EntriesDownloaded), read with Client::entry_at.
using EntrySet = uint64_t;

// The service answers a program it knows by this number.
inline constexpr uint32_t kAppId = 1;

// ---- Numbers the program compares directly --------------------------------------------------

enum class Result : uint8_t { ok = 1, failed = 2, no_connection = 3, not_found = 9, busy = 10, timeout = 16 };
enum class EnterResponse : uint8_t { success = 1, no_such_lobby = 2, full = 4, failed = 5 };
// Every failure lies in 1..7.
enum class AuthResponse : uint8_t { ok = 0, subject_offline = 1, cancelled = 6, invalid = 7 };
enum class SessionError : uint8_t { target_offline = 3, timeout = 4 };
// Bits of LobbyMembersChanged::change.
enum class MemberChange : uint8_t { entered = 1, left = 2, disconnected = 4 };
enum class SendMode : uint8_t { unreliable = 0, unreliable_no_delay = 1, reliable = 2 };
// A private lobby is never listed.
enum class Visibility : uint8_t { private_lobby = 0, public_lobby = 1 };
// `close` lists the searcher's region only; every other value lists all regions, the searcher's
// first.
enum class Distance : uint8_t { close = 0, near = 1, far = 2, worldwide = 3 };
// Reads as "lobby value OP filter value"; a text filter takes equal or not_equal only.
enum class Compare : uint8_t { less_equal = 0, less = 1, equal = 2, greater = 3, greater_equal = 4, not_equal = 5 };
// What begin_auth says at once; the verdict comes later as AuthChecked.
enum class BeginAuth : uint8_t { started = 0, malformed = 1, duplicate = 2, not_signed_in = 3 };

// How a leaderboard orders its scores and how its scores read (none: not known).
enum class Sort : uint8_t { none = 0, ascending = 1, descending = 2 };
enum class Display : uint8_t { none = 0, number = 1, seconds = 2, milliseconds = 3 };

// How an uploaded score meets the player's entry: kept only when better, or always replacing it.
enum class Method : uint8_t { keep_best = 1, force = 2 };
// Which entries of a board a download reads: ranks first..last, ranks around the player's own,
// or the player and the player's friends.
enum class Range : uint8_t { global = 0, around_user = 1, friends = 2 };

// Voice capture and decoding: ok, or why there is nothing.
enum class VoiceStatus : uint8_t {
    ok = 0,
    no_data = 1,           // nothing captured, or only silence
    not_recording = 2,     // start_voice has not run, or stop_voice ran
    buffer_too_small = 3,  // the caller's buffer cannot hold the frame or its samples
    unsupported_rate = 4,  // decoding to another rate than kVoiceSampleRate
    corrupt = 5,           // not a voice frame
};

// Voice runs at this rate, mono 16-bit, and travels in frames of at most kVoiceFrameMax bytes.
inline constexpr uint32_t kVoiceSampleRate = 11025;
inline constexpr uint32_t kVoiceFrameMax = 1024;

// Where platform notifications would appear; there is no overlay, so it only is recorded.
enum class Corner : int { top_left = 0, top_right = 1, bottom_left = 2, bottom_right = 3 };

// ---- Arguments and answers ------------------------------------------------------------------

// One readable P2P packet.
struct PacketInfo {
    uint32_t size = 0;
    OnlineId sender = 0;  // stamped by the service: cannot be forged
};

// One lobby-search filter: a number filter when `is_number`, else a text filter.
struct LobbyFilter {
    std::string key;
    bool is_number = true;
    int32_t number = 0;
    std::string text;
    Compare compare = Compare::equal;
};

struct LobbyQuery {
    static constexpr int kFiltersMax = 16;
    static constexpr int kResultsMax = 50;
    std::vector<LobbyFilter> filters;  // at most kFiltersMax
    Distance distance = Distance::close;
    int max_results = kResultsMax;  // 1..kResultsMax
};

// ---- Events (delivered only inside Client::run_callbacks) -----------------------------------

// A user with no open session sent packets; they are held until accepted (or for 10 s).
struct SessionRequested {
    OnlineId from = 0;
};
// The target of a send is offline (once a session), or the connection was lost (once for each
// open session).
struct SessionFailed {
    OnlineId peer = 0;
    SessionError error = SessionError::target_offline;
};
// The service's verdict on a ticket begun with begin_auth, or a later change of it.
struct AuthChecked {
    OnlineId user = 0;
    AuthResponse response = AuthResponse::invalid;
};
// A lobby's data (subject = the lobby) or a member's data (subject = the member) arrived or
// changed; success is false when the lobby could not be read.
struct LobbyDataChanged {
    OnlineId lobby = 0;
    OnlineId subject = 0;
    bool success = false;
};
// A member entered, left or was disconnected (MemberChange bits).
struct LobbyMembersChanged {
    OnlineId lobby = 0;
    OnlineId changed = 0;
    OnlineId actor = 0;
    uint8_t change = 0;
};
// A friend invited the player to a lobby.
struct LobbyInvited {
    OnlineId lobby = 0;
    OnlineId inviter = 0;
};
// There is no overlay: never posted.
struct OverlayChanged {
    bool active = false;
};
// Sign-in was gained or lost, after init.
struct SignInChanged {
    bool signed_in = false;
};
// The account's statistics and achievements are ready (request_stats); they were read at start.
struct StatsLoaded {
    Result result = Result::failed;
    OnlineId user = 0;
};
// store_stats wrote the records (ok) or could not (failed).
struct StatsStored {
    Result result = Result::failed;
};
// An achievement unlocked since the store before was stored; one for each, after StatsStored.
struct AchievementStored {
    uint32_t app_id = 0;
    std::string name;
};

// One entry of a downloaded set: the user (whose name user_name then knows), the global rank,
// the score, how many details the entry has and the file attached to it (kNoFile: none).
struct BoardEntry {
    OnlineId user = 0;
    int32_t rank = 0;
    int32_t score = 0;
    int detail_count = 0;
    FileHandle file = kNoFile;
};

// ---- Call results (delivered to await_result's handler) -------------------------------------

struct LobbyCreated {
    Result result = Result::failed;
    OnlineId lobby = 0;
    bool transport_failed = false;
};
struct LobbyEntered {
    OnlineId lobby = 0;
    EnterResponse response = EnterResponse::failed;
    bool transport_failed = false;
};
// Read the listed lobbies with Client::lobby_at.
struct LobbyList {
    int count = 0;
    bool transport_failed = false;
};
// find_board and find_or_create_board: the board's handle when found (or made).
struct BoardFound {
    BoardHandle board = 0;
    bool found = false;
    bool transport_failed = false;
};
// upload_score: whether the service took the upload, whether it changed the entry, and the
// player's rank before (0: no entry) and after.
struct ScoreUploaded {
    bool success = false;
    BoardHandle board = 0;
    int32_t score = 0;
    bool changed = false;
    int32_t new_rank = 0;
    int32_t old_rank = 0;
    bool transport_failed = false;
};
// download_entries: the set to read with Client::entry_at, and how many entries it holds.
struct EntriesDownloaded {
    BoardHandle board = 0;
    EntrySet entries = 0;
    int count = 0;
    bool transport_failed = false;
};
// attach_file: ok, not_found (the caller has no entry on the board) or failed (not the caller's
// file), or why the call failed.
struct FileAttached {
    Result result = Result::failed;
    BoardHandle board = 0;
    bool transport_failed = false;
};
// share_file: the shared file's handle when ok.
struct FileShared {
    Result result = Result::failed;
    FileHandle file = kNoFile;
    bool transport_failed = false;
};
// download_shared: when ok, read_shared copies the file's `size` bytes.
struct SharedDownloaded {
    Result result = Result::failed;
    FileHandle file = kNoFile;
    int32_t size = 0;
    bool transport_failed = false;
};

}  // namespace shim::online
