// The online client: start-up on the local account and sign-in to the lobby and relay service,
// the per-frame callback pump, P2P packets, authentication tickets, two-player lobbies, the
// friends list and invitations, statistics and achievements, leaderboards with shared files
// attached to their entries, and the account's file store.
//
// Threads: any thread may call any operation and nothing but wait_packet waits on the network;
// start and stop (init and shutdown) run on one thread with no other call running, and file-store
// and statistics writes wait on the local disk. Events and call results are delivered only inside
// run_callbacks, on its thread, in the order they were queued.
//
// Calls: every asynchronous operation answers a non-zero CallId and delivers exactly one result,
// also when not signed in, after bad arguments, when the connection drops, or after kCallTimeoutMs
// with no answer (Result::timeout, or transport_failed for results without a result field). With
// kCallsOutstandingMax calls waiting, a new call fails at once (Result::busy).
//
// Environment settings (read by Config::from_environment):
//   XDG_DATA_HOME, HOME        where the account folders live (<data root>/accounts/<name>/);
//                              without either (or with relative ones) the password database
//                              names the home
//   GRAVNOR_ACCOUNT            the account name (default "player")
//   GRAVNOR_SERVICE            HOST:PORT of the service (default 127.0.0.1:47310), or "local"
//                              for the service inside the game (one player, no network)
//   GRAVNOR_REGION             this player's region, 0..255 (default 0)
//   GRAVNOR_SIGNIN_TIMEOUT_MS  how long start waits to sign in, 0..10000 (default 1500)
//   GRAVNOR_BOARDS             the board definitions of the local mode (default
//                              <program dir>/online/boards.txt)
//   GRAVNOR_ONLINE_FAIL        "init" makes start (and so init) fail, for tests of the game's start-up
//   GRAVNOR_VOICE_SOURCE       a WAV file (mono, 16-bit, 11,025 Hz) captured in the microphone's
//                              place, played once from each start_voice at its own pace
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shim/online/types.h"

namespace shim::online {

namespace test {
class Hub;
}

struct Config {
    // The service a client signs in to when Config::service names none (the program's default).
    static constexpr std::string_view kDefaultService = "127.0.0.1:47310";
    static constexpr std::string_view kLocalService = "local";
    static constexpr uint32_t kDefaultSignInTimeoutMs = 1500;
    static constexpr uint32_t kSignInTimeoutMaxMs = 10000;

    Config() = default;
    // An account with no service: its file store only (tools and tests of saving).
    Config(std::filesystem::path data_root_, std::string account_)
        : data_root(std::move(data_root_)), account(std::move(account_)) {}

    std::filesystem::path data_root;  // <XDG_DATA_HOME or ~/.local/share>/gravnor; empty: no home
    std::string account = "player";
    // "HOST:PORT", kLocalService, or empty: no service at all (the file store only).
    std::string service;
    uint8_t region = 0;
    uint32_t sign_in_timeout_ms = kDefaultSignInTimeoutMs;
    std::filesystem::path boards_file;   // the local mode's board definitions
    bool fail_start = false;             // a start that fails on purpose, for tests
    std::filesystem::path voice_source;  // a WAV file captured in the microphone's place
    // A malformed setting, naming the variable: start fails with it.
    std::string error;

    // Reads the environment settings above; `program_dir` is where the game's runtime data lives.
    static Config from_environment(const std::filesystem::path& program_dir = {});
};

struct InitResult {
    bool ok = false;
    std::string message;  // why init failed
    // What a start that went ahead put up with (a damaged account file, a folder that cannot be
    // written, no home, no service answering): each says what to do, and is also written to
    // standard error.
    std::vector<std::string> warnings;
};

class ClientCore;
class Link;

class Client {
public:
    // A call with no answer after this long fails with Result::timeout.
    static constexpr uint64_t kCallTimeoutMs = 15000;
    // With this many calls waiting for their answers, a new call fails with Result::busy.
    static constexpr int kCallsOutstandingMax = 256;
    // While not signed in, the client tries again this often.
    static constexpr uint64_t kSignInRetryMs = 5000;

    Client();
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // ---- Start and stop ----

    // Opens the account folder (made on first use), holds it for this process and signs in to
    // the configured service, waiting up to the sign-in time. Fails only on local problems: a
    // bad account name or setting, an account in use, a bad boards file (local mode). A folder
    // that cannot be written gives a client whose file store reads but does not write, and no
    // folder at all one with no files; a service that does not answer leaves the client offline,
    // trying again every kSignInRetryMs.
    InitResult start(const Config& config);
    // Leaves lobbies, disconnects (at most 1 s) and lets the account go; pending results are
    // dropped.
    void stop();
    bool is_running() const;
    bool signed_in() const;

    // ---- Dispatch ----

    // Delivers the queued events, call results and warnings, in the order they were queued, on
    // the calling thread; called once per frame, at the frame's end. A nested call (from a
    // handler) returns at once, and what is queued during a delivery waits for the next call.
    void run_callbacks();
    // Diagnostics (severity, text), delivered inside run_callbacks; at most one line of a kind a
    // second. An empty hook drops them.
    void set_warning_hook(std::function<void(int severity, std::string_view text)> hook);
    // Queues a warning for the hook.
    void warn(int severity, std::string text);
    // One line for every API call and every delivered event, for tests that record a run.
    void set_recorder(std::function<void(std::string_view line)> recorder);

    // Handlers of an event type, called inside run_callbacks. Unsubscribing takes effect at once,
    // also inside a handler.
    template <class Event>
    SubscriptionId subscribe(std::function<void(const Event&)> handler) {
        return add_subscription(typeid(Event), [handler = std::move(handler)](const void* event) {
            handler(*static_cast<const Event*>(event));
        });
    }
    void unsubscribe(SubscriptionId id);

    // The handler of one call's result, called inside run_callbacks; a result that nobody awaits
    // is dropped when it is delivered.
    template <class Result>
    void await_result(CallId call, std::function<void(const Result&)> handler) {
        add_await(call, typeid(Result),
                  [handler = std::move(handler)](const void* result) { handler(*static_cast<const Result*>(result)); });
    }
    void cancel_await(CallId call);

    // ---- Identity and time ----

    OnlineId self_id() const;
    std::string persona_name() const;
    // Known for self, lobby members, listed lobby owners, board rows, friends and inviters; else "".
    std::string user_name(OnlineId user) const;
    // Seconds since 1970 (UTC): the service's clock when signed in, else the local clock.
    uint32_t server_time() const;
    uint32_t app_id() const { return kAppId; }
    // Milliseconds of a clock that never goes back (the hub's virtual clock under test).
    uint64_t monotonic_ms() const;

    // ---- P2P packets, relayed by the service ----

    static constexpr int kP2pChannels = 8;
    static constexpr size_t kUnreliablePacketMax = 1200;
    static constexpr size_t kReliablePacketMax = 4096;
    // A send is refused while more than this waits to go out to the service.
    static constexpr size_t kSendWaitingMax = 256 * 1024;

    // False when not signed in, `to` is not another user, the size is 0 or over its mode's
    // limit, or too much waits to go out. A send opens the session with `to`; an
    // unreliable_no_delay send with no open session is dropped and still answers true.
    bool send_packet(OnlineId to, std::span<const std::byte> data, SendMode mode, int channel);
    // The size of the oldest readable packet of a channel.
    std::optional<uint32_t> next_packet_size(int channel);
    // Copies min(size, buffer) bytes of the oldest readable packet and removes it.
    std::optional<PacketInfo> read_packet(std::span<std::byte> buffer, int channel);
    // Waits until the channel has a readable packet (true), or `limit` passes or `stop` is
    // requested (false): for a thread of the caller's that drains packets as they come.
    bool wait_packet(int channel, std::chrono::milliseconds limit, std::stop_token stop);
    // Accepting makes the user's held packets readable; closing drops its held and unread ones.
    bool accept_session(OnlineId user);
    bool close_session(OnlineId user);

    // ---- Voice ----

    // Opens the capture device (or the voice source file, which then plays once from here at its
    // own pace on monotonic_ms) at kVoiceSampleRate, mono; false, with one warning, when it
    // cannot open; a later call tries again. True when already recording.
    bool start_voice();
    // Closes the device and drops what was captured; stop does this too.
    void stop_voice();
    // The size of the frame take_voice would give now: that very frame, also when more is
    // captured in between.
    VoiceStatus voice_available(uint32_t& bytes);
    // One voice frame of what was captured since the last one and passed the silence gate, at
    // most kVoiceFrameMax bytes (more waits for the next call); `written` is its size. no_data
    // means silence; a frame too big for `frame` (buffer_too_small) stays for the next call.
    VoiceStatus take_voice(std::span<std::byte> frame, uint32_t& written);
    // For tests: samples come from `source` (it fills up to the count asked and answers how many
    // it gave) instead of the device, inside take_voice and voice_available, at once (what was
    // captured is dropped). It runs under the capture's lock, so it must not call the voice
    // functions. An empty function goes back to the file or the device.
    void set_voice_source(std::function<size_t(int16_t* samples, size_t count)> source);

    // ---- Authentication tickets ----

    // A new signed ticket in `out` (`length` set); 0 when not signed in or `out` is too small.
    TicketHandle issue_ticket(std::span<std::byte> out, uint32_t& length);
    // Every verifier of the ticket is then told AuthResponse::cancelled.
    void cancel_ticket(TicketHandle ticket);
    // Has the service check a ticket that `claimed` presented; the verdict comes as AuthChecked.
    BeginAuth begin_auth(std::span<const std::byte> ticket, OnlineId claimed);
    // Forgets the user's check; nothing more arrives for it.
    void end_auth(OnlineId user);

    // ---- Lobbies ----

    static constexpr int kLobbyMembersMax = 4;

    // 1..kLobbyMembersMax members → LobbyCreated.
    CallId create_lobby(Visibility visibility, int max_members);
    // → LobbyEntered.
    CallId join_lobby(OnlineId lobby);
    // Drops the lobby from the cache at once.
    bool leave_lobby(OnlineId lobby);
    // → LobbyList; each listed lobby's data and owner come with it.
    CallId find_lobbies(const LobbyQuery& query);
    // The listed lobby `index` of the last LobbyList; 0 past the end.
    OnlineId lobby_at(int index) const;
    std::string lobby_data(OnlineId lobby, std::string_view key) const;
    // Owner only (checked here and by the service); "" removes the key.
    bool set_lobby_data(OnlineId lobby, std::string_view key, std::string_view value);
    std::string member_data(OnlineId lobby, OnlineId user, std::string_view key) const;
    // Writes the player's own member entry.
    bool set_member_data(OnlineId lobby, std::string_view key, std::string_view value);
    // Works for any lobby, private ones too → LobbyDataChanged{lobby, lobby, success}.
    bool request_lobby_data(OnlineId lobby);
    // For a lobby the player is not in: count 0 and member 0.
    int member_count(OnlineId lobby) const;
    OnlineId member_at(OnlineId lobby, int index) const;
    // Known once the lobby was joined, listed or requested; else 0.
    OnlineId lobby_owner(OnlineId lobby) const;

    // ---- Friends and invitations ----

    // Any non-zero flags: whether the user is on the account's friends list; flags 0: false.
    bool is_friend(OnlineId user, uint32_t flags) const;
    // Invites every signed-in friend and warns "invitation: lobby <id> sent to: …".
    void invite_friends_to_lobby(OnlineId lobby);
    // There is no overlay: never enabled, and the corner is only recorded.
    bool overlay_enabled() const { return false; }
    void set_notification_corner(Corner corner);

    // ---- Statistics and achievements (the account's records.txt) ----

    // Names are 1..64 bytes of 0x21..0x7E; at most 256 statistics and 256 achievements.
    static constexpr size_t kRecordNameMax = 64;
    static constexpr size_t kRecordsMax = 256;

    // → StatsLoaded{ok, self} at the next run_callbacks; the values were read at start. False when
    // the client is not running.
    bool request_stats();
    // A valid name never set reads 0; false on a bad name.
    bool get_stat(std::string_view name, int32_t& value) const;
    // False on a bad name, or on a new name when kRecordsMax are set.
    bool set_stat(std::string_view name, int32_t value);
    // Unlocks at server_time(); an unlocked achievement keeps its time. False as set_stat.
    bool set_achievement(std::string_view name);
    // Whether the achievement is unlocked; false on a bad name.
    bool achievement_unlocked(std::string_view name) const;
    bool clear_achievement(std::string_view name);
    // Writes records.txt atomically (waiting on the disk), then queues StatsStored and one
    // AchievementStored for each achievement unlocked since the last store; when signed in, the
    // statistics changed since they last reached the service go to its mirror. False (StatsStored
    // failed, and a warning) when the records could not be written.
    bool store_stats();

    // ---- Leaderboards ----

    static constexpr size_t kBoardNameMax = 128;
    static constexpr size_t kScoreDetailsMax = 16;
    static constexpr int kEntriesMax = 50;     // rows of one global download
    static constexpr int kEntrySetsKept = 64;  // the last downloaded sets entry_at can read

    // → BoardFound. Names are 1..kBoardNameMax bytes and read back byte-identical.
    CallId find_board(std::string_view name);
    CallId find_or_create_board(std::string_view name, Sort sort, Display display);
    // From the board cache (filled by BoardFound, ScoreUploaded and EntriesDownloaded); "", 0 or
    // none for a board not known.
    std::string board_name(BoardHandle board) const;
    int32_t board_entry_count(BoardHandle board) const;
    Sort board_sort(BoardHandle board) const;
    // keep_best replaces the player's entry only with a better score, force always; at most
    // kScoreDetailsMax details → ScoreUploaded.
    CallId upload_score(BoardHandle board, Method method, int32_t score, std::span<const int32_t> details);
    // global: ranks first..last inclusive (first below 1 read as 1), at most kEntriesMax rows;
    // around_user: ranks r + first..r + last around the player's own rank r, none without an
    // entry; friends: the player and the player's friends (first and last unused)
    // → EntriesDownloaded.
    CallId download_entries(BoardHandle board, Range range, int first, int last);
    // Entry `index` of a downloaded set; copies min(details, its count) details. False for a set
    // no longer kept or an index outside it.
    bool entry_at(EntrySet entries, int index, BoardEntry& entry, std::span<int32_t> details) const;
    // Attaches the player's own shared file to the player's own entry → FileAttached.
    CallId attach_file(BoardHandle board, FileHandle file);

    // ---- Shared files ----

    static constexpr size_t kSharedFileMax = 1'048'576;
    static constexpr int kSharedDownloadsKept = 4;

    // Shares a file of the file store (at most kSharedFileMax bytes) → FileShared.
    CallId share_file(std::string_view name);
    // → SharedDownloaded; read_shared then copies min(size, buffer) bytes from the start and
    // answers how many (0 for a file not among the last kSharedDownloadsKept downloads).
    CallId download_shared(FileHandle file);
    int32_t read_shared(FileHandle file, std::span<std::byte> buffer) const;

    // ---- The account's file store ----

    // Names are normalised (see FileStore); a write replaces the whole file atomically (a failed
    // one leaves the old file and, given `why`, says why: the system's words such as "No space
    // left on device", or the store's own, such as its quota reached; damaged copies set aside do
    // not count against the quota); a read copies min(size, buffer) bytes and gives 0 for a
    // missing file.
    bool write_file(std::string_view name, std::span<const std::byte> data, std::string* why = nullptr);
    int32_t read_file(std::string_view name, std::span<std::byte> buffer);
    bool delete_file(std::string_view name);
    // Takes a snapshot of the store, sorted by name, that file_name_at reads.
    int file_count();
    std::string file_name_at(int index, int32_t& size) const;
    int64_t file_time(std::string_view name) const;
    // The size of a stored file in bytes, or -1 when there is no such file.
    int64_t file_size(std::string_view name) const;
    // Why what lies at a stored name cannot be read or replaced as a file, in words such as "it
    // is a directory"; empty for a regular file or nothing there.
    std::string why_not_a_file(std::string_view name) const;
    // Gives a stored file another name; false (and nothing changes) when the new name is taken,
    // either name is not allowed, or the store does not write.
    bool rename_file(std::string_view from, std::string_view to);
    // Where a stored file lives on disk, for messages to the player; empty when the client is not
    // running or the name is not allowed.
    std::filesystem::path file_path(std::string_view name) const;

private:
    friend class test::Hub;

    // Starts on a link the caller made (the test hub's).
    InitResult start(const Config& config, std::unique_ptr<Link> link);
    SubscriptionId add_subscription(std::type_index type, std::function<void(const void*)> handler);
    void add_await(CallId call, std::type_index type, std::function<void(const void*)> handler);

    std::unique_ptr<ClientCore> core_;  // everything else
};

// Decodes one voice frame into 16-bit little-endian mono PCM at `rate`; `written` is the bytes
// of PCM (0 on failure). Only kVoiceSampleRate is supported; a frame whose size is not its
// header and its count of samples, of another version, or with 0 or more than 1020 samples is
// corrupt.
VoiceStatus decode_voice(std::span<const std::byte> frame, std::span<std::byte> pcm, uint32_t& written, uint32_t rate);

// The name the copy-th damaged file of `name` is kept under beside it: NAME.damaged for the
// first, then NAME.damaged-2, -3, ...; the game's saved files and the local service's records
// are set aside alike.
std::string damaged_copy_name(std::string_view name, int copy);
// Whether the name is one damaged_copy_name gives (NAME.damaged or NAME.damaged-N): the store's
// quota does not count such copies.
bool is_damaged_copy_name(std::string_view name);

// The process's client, made by init.
InitResult init(const Config& config);
void shutdown();
Client& default_client();
void set_default_client(Client& client);

}  // namespace shim::online
