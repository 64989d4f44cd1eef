// online_peer: one side of a two-process online match through a gravnor-service, driven frame by
// frame the way the game drives its client (its work, then run_callbacks, then the wait for the
// next frame).
//
// The host makes a public lobby with data and waits for a guest; the guest finds that lobby by its
// data and joins. Each has the service check the other's ticket. Then both exchange kMatchFrames
// frames of seeded input words over the reliable relay, in lockstep (a side runs at most
// kInputLead frames ahead of the other's words), with an unreliable copy of every word beside
// them that is counted and compared but need not arrive. At the end each sends the other its
// digest of the agreed frames, and the two must be equal. Then both upload a score to the board
// kScoreBoard; the host shares a replay of kReplayBytes from its file store and attaches it to its
// entry, and the guest finds it among the board's entries, downloads it and checks it byte for
// byte.
//
// Usage: online_peer --role host|guest [--frame-ms N] [--seed N]
// Like the game, it takes its service from GRAVNOR_SERVICE, its account from GRAVNOR_ACCOUNT and
// the account folder from XDG_DATA_HOME.
//
// Standard output: one line per step ("signed in as NAME", "lobby ID", "peer ID", "tickets
// checked"), "frame N" at every kProgressFrames agreed frames, "unreliable R of N", "score
// uploaded rank R", "replay shared" (host) or "replay checked N bytes" (guest), and last
// "digest HEX" (a 64-bit FNV-1a of every frame's number, the host's word and the guest's word).
// Failures go to standard error. Exit codes: 0 the match was played and the digests agree; 1 a step
// failed (a refused call or ticket, a malformed or out-of-order packet, different digests); 2 bad
// arguments or a client that cannot start; 3 the service or the other player was lost; 4 a wait
// passed its deadline.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mwc_generator.h"
#include "shim/online/client.h"

namespace {

using namespace shim::online;

// ---- Constants ----

constexpr const char* kProgram = "online_peer";
constexpr const char* kUsage = "usage: online_peer --role host|guest [--frame-ms N] [--seed N]\n";

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitLost = 3;
constexpr int kExitDeadline = 4;

// The match: its length, how far a side may run ahead, and how often it says how far it is.
constexpr uint32_t kMatchFrames = 3600;
constexpr uint32_t kInputLead = 8;
constexpr uint32_t kProgressFrames = 300;

// The frame's length when none is given, and the longest one allowed.
constexpr uint32_t kDefaultFrameMs = 16;
constexpr uint32_t kFrameMsMax = 1000;

// The P2P channels of the match: the ticket, the input words, their unreliable copies and the
// closing digest.
constexpr int kTicketChannel = 0;
constexpr int kInputChannel = 1;
constexpr int kEchoChannel = 2;
constexpr int kDoneChannel = 3;
// An input packet: u32 frame, u32 word (little-endian); a done packet: u64 digest.
constexpr size_t kInputBytes = 8;
constexpr size_t kDoneBytes = 8;
// Room for any ticket the client issues.
constexpr size_t kTicketBufferBytes = 1024;

// The host's lobby: two members, its data, and the guest's filters that select it.
constexpr int kLobbyMembers = 2;
struct LobbyEntry {
    std::string_view key;
    std::string_view value;
};
constexpr LobbyEntry kLobbyData[] = {{"mode", "versus"}, {"rank", "1200"}};
constexpr int32_t kRankLowest = 1000;
constexpr int32_t kRankHighest = 1400;

// How long each wait may go without progress. A call's answer comes within the client's own
// timeout; the lockstep waits longer than the client needs to notice a lost service.
constexpr uint64_t kSignInPatienceMs = 10000;
constexpr uint64_t kCallPatienceMs = Client::kCallTimeoutMs + 5000;
constexpr uint64_t kGuestPatienceMs = 30000;
constexpr uint64_t kTicketPatienceMs = 15000;
constexpr uint64_t kInputPatienceMs = 30000;
// How often the guest searches again while no lobby is listed, or looks again for the host's
// replay on the board.
constexpr uint64_t kFindRetryMs = 500;
constexpr uint64_t kReplayPatienceMs = 15000;

// The board both sides upload to (one the service's definitions hold), each side's score, and the
// replay the host shares: its name in the file store, its size and the seed of its bytes.
constexpr const char* kScoreBoard = "Player Rank";
constexpr int32_t kHostScore = 1200;
constexpr int32_t kGuestScore = 1100;
constexpr const char* kReplayName = "replays/match.rep";
constexpr size_t kReplayBytes = 733'184;
constexpr uint32_t kReplaySeed = 0x5eed;
// A linear congruential step for the replay's bytes.
constexpr uint32_t kLcgMultiplier = 1664525u;
constexpr uint32_t kLcgIncrement = 1013904223u;
// How long a side keeps running after the match, so that its last packets leave.
constexpr uint64_t kLingerMs = 250;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

enum class Role { host, guest };

struct Options {
    Role role = Role::host;
    uint32_t frame_ms = kDefaultFrameMs;
    std::optional<uint32_t> seed;
};

// ---- Helpers ----

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Reads the arguments after the program name; false with a reason on the first bad one.
bool ParseOptions(std::span<char*> args, Options& options, std::string& error) {
    bool has_role = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view name = args[i];
        if (i + 1 >= args.size()) {
            error = "option " + std::string(name) + " needs a value";
            return false;
        }
        const std::string_view value = args[++i];
        if (name == "--role" && (value == "host" || value == "guest")) {
            options.role = value == "host" ? Role::host : Role::guest;
            has_role = true;
        } else if (name == "--frame-ms") {
            if (!ParseNumber(value, options.frame_ms) || options.frame_ms > kFrameMsMax) {
                error = "--frame-ms wants 0.." + std::to_string(kFrameMsMax) + ", not '" + std::string(value) + "'";
                return false;
            }
        } else if (name == "--seed") {
            uint32_t seed = 0;
            if (!ParseNumber(value, seed)) {
                error = "--seed wants a number of 32 bits, not '" + std::string(value) + "'";
                return false;
            }
            options.seed = seed;
        } else {
            error = "unknown option or value: " + std::string(name) + " " + std::string(value);
            return false;
        }
    }
    if (!has_role) error = "--role host or --role guest is needed";
    return has_role;
}

void PutU32(std::byte* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::byte>(value >> (8 * i));
}
uint32_t GetU32(const std::byte* in) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::to_integer<uint32_t>(in[i]) << (8 * i);
    return value;
}

uint64_t FnvAdd(uint64_t hash, uint32_t value) {
    for (int i = 0; i < 4; ++i) hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * kFnvPrime;
    return hash;
}

// The replay's bytes, the same on both sides.
std::vector<std::byte> ReplayBytes() {
    std::vector<std::byte> bytes(kReplayBytes);
    uint32_t state = kReplaySeed;
    for (std::byte& b : bytes) {
        state = state * kLcgMultiplier + kLcgIncrement;
        b = static_cast<std::byte>(state >> 24);
    }
    return bytes;
}

// What a failed call means: the service gone (no connection, no answer) or a plain refusal.
int CallFailureCode(Result result, bool transport_failed) {
    return transport_failed || result == Result::no_connection || result == Result::timeout ? kExitLost : kExitFailed;
}

// ---- One side of the match ----

class Peer {
public:
    Peer(Client& client, const Options& options)
        : client_(client), options_(options), words_(options.seed.value_or(options.role == Role::host ? 1 : 2)) {
        echoes_.resize(kMatchFrames);
        subscribe();
    }
    ~Peer() {
        for (const SubscriptionId id : subscriptions_) client_.unsubscribe(id);
        client_.set_warning_hook({});
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The whole run: sign-in, the lobby, the tickets, the match and the leaving. An exit code.
    int play() {
        if (sign_in() != kExitOk) return exit_code_;
        if ((options_.role == Role::host ? host_lobby() : join_host_lobby()) != kExitOk) return exit_code_;
        std::printf("peer %llu\n", static_cast<unsigned long long>(peer_));
        if (check_tickets() != kExitOk) return exit_code_;
        std::printf("tickets checked\n");
        std::fflush(stdout);
        if (play_match() != kExitOk) return exit_code_;
        if (upload_score() != kExitOk) return exit_code_;
        if ((options_.role == Role::host ? share_replay() : check_replay()) != kExitOk) return exit_code_;
        leave();
        return exit_code_;
    }

    uint64_t digest() const { return digest_; }

private:
    enum class Step { waiting, progressed, finished };

    // The first failure is the run's: it is reported once and ends every wait.
    int fail(int code, const std::string& message) {
        if (exit_code_ == kExitOk) {
            std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
            exit_code_ = code;
        }
        return exit_code_;
    }

    // What the other player and the service may do at any time. Once the other player's digest
    // is in, it may leave and sign out.
    void subscribe() {
        subscriptions_.push_back(client_.subscribe<SignInChanged>([this](const SignInChanged& event) {
            if (!event.signed_in) fail(kExitLost, "signed out of the service");
        }));
        subscriptions_.push_back(client_.subscribe<SessionRequested>(
            [this](const SessionRequested& event) { requests_.insert(event.from); }));
        subscriptions_.push_back(client_.subscribe<SessionFailed>([this](const SessionFailed& event) {
            if (event.peer == peer_ && peer_ != 0 && !peer_digest_)
                fail(kExitLost, "the session with the other player failed (error " +
                                    std::to_string(static_cast<int>(event.error)) + ")");
        }));
        subscriptions_.push_back(client_.subscribe<AuthChecked>([this](const AuthChecked& event) {
            if (event.user != peer_ || peer_ == 0 || peer_digest_) return;
            peer_auth_ = event.response;
            if (event.response == AuthResponse::subject_offline)
                fail(kExitLost, "the other player went offline");
            else if (event.response != AuthResponse::ok)
                fail(kExitFailed, "the service refused the other player's ticket (response " +
                                      std::to_string(static_cast<int>(event.response)) + ")");
        }));
        subscriptions_.push_back(client_.subscribe<LobbyMembersChanged>([this](const LobbyMembersChanged& event) {
            const uint8_t gone =
                static_cast<uint8_t>(MemberChange::left) | static_cast<uint8_t>(MemberChange::disconnected);
            if (event.lobby == lobby_ && event.changed == peer_ && peer_ != 0 && (event.change & gone) && !peer_digest_)
                fail(kExitLost, "the other player left the lobby");
        }));
        client_.set_warning_hook([](int, std::string_view text) {
            std::fprintf(stderr, "%s: %.*s\n", kProgram, static_cast<int>(text.size()), text.data());
        });
    }

    // Runs frames until `frame` says it has finished: each frame does its work, then the client's
    // callbacks, then waits out the frame. A frame that moves on restarts the patience.
    int run_frames(std::string_view waiting_for, uint64_t patience_ms, const std::function<Step()>& frame) {
        uint64_t deadline = NowMs() + patience_ms;
        for (;;) {
            const Step step = frame();
            client_.run_callbacks();
            if (exit_code_ != kExitOk) return exit_code_;
            if (step == Step::finished) return kExitOk;
            if (step == Step::progressed) {
                deadline = NowMs() + patience_ms;
            } else if (NowMs() >= deadline) {
                return fail(kExitDeadline,
                            "no " + std::string(waiting_for) + " within " + std::to_string(patience_ms / 1000) + " s");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.frame_ms));
        }
    }

    // Runs frames with nothing to do for a while.
    int pause(uint64_t ms) {
        const uint64_t until = NowMs() + ms;
        return run_frames("pause", ms + kCallPatienceMs,
                          [until] { return NowMs() >= until ? Step::finished : Step::waiting; });
    }

    // Runs frames until the call's result arrives; nothing when the run failed first.
    template <class Answer>
    std::optional<Answer> await_call(CallId call, std::string_view what) {
        std::optional<Answer> answer;
        client_.await_result<Answer>(call, [&answer](const Answer& delivered) { answer = delivered; });
        if (run_frames(what, kCallPatienceMs, [&answer] { return answer ? Step::finished : Step::waiting; }) !=
            kExitOk) {
            client_.cancel_await(call);
            return std::nullopt;
        }
        return answer;
    }

    int sign_in() {
        if (run_frames("sign-in to the service", kSignInPatienceMs,
                       [this] { return client_.signed_in() ? Step::finished : Step::waiting; }) != kExitOk)
            return exit_code_;
        std::printf("signed in as %s\n", client_.persona_name().c_str());
        return kExitOk;
    }

    // The host: a public lobby with data, then the first other member is the guest.
    int host_lobby() {
        const std::optional<LobbyCreated> created =
            await_call<LobbyCreated>(client_.create_lobby(Visibility::public_lobby, kLobbyMembers), "new lobby");
        if (!created) return exit_code_;
        if (created->transport_failed || created->result != Result::ok)
            return fail(CallFailureCode(created->result, created->transport_failed),
                        "the lobby was not made (result " + std::to_string(static_cast<int>(created->result)) + ")");
        lobby_ = created->lobby;
        for (const LobbyEntry& entry : kLobbyData)
            if (!client_.set_lobby_data(lobby_, entry.key, entry.value))
                return fail(kExitFailed, "the lobby's data '" + std::string(entry.key) + "' was not taken");
        std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby_));
        std::fflush(stdout);
        return run_frames("guest in the lobby", kGuestPatienceMs, [this] {
            for (int i = 0; i < client_.member_count(lobby_); ++i)
                if (const OnlineId member = client_.member_at(lobby_, i); member != client_.self_id()) peer_ = member;
            return peer_ != 0 ? Step::finished : Step::waiting;
        });
    }

    // The guest: searches with filters that select the host's lobby until one is listed, joins
    // it, and takes its owner as the other player.
    int join_host_lobby() {
        LobbyQuery query;
        query.filters.push_back({"mode", false, 0, std::string(kLobbyData[0].value), Compare::equal});
        query.filters.push_back({"rank", true, kRankLowest, {}, Compare::greater_equal});
        query.filters.push_back({"rank", true, kRankHighest, {}, Compare::less_equal});
        query.distance = Distance::worldwide;
        const uint64_t give_up = NowMs() + kGuestPatienceMs;
        for (;;) {
            const std::optional<LobbyList> list = await_call<LobbyList>(client_.find_lobbies(query), "lobby list");
            if (!list) return exit_code_;
            if (list->transport_failed) return fail(kExitLost, "the lobby search failed");
            if (list->count > 0) break;
            if (NowMs() >= give_up)
                return fail(kExitDeadline,
                            "no lobby was listed within " + std::to_string(kGuestPatienceMs / 1000) + " s");
            if (pause(kFindRetryMs) != kExitOk) return exit_code_;
        }
        lobby_ = client_.lobby_at(0);
        for (const LobbyEntry& entry : kLobbyData)
            if (client_.lobby_data(lobby_, entry.key) != entry.value)
                return fail(kExitFailed, "the listed lobby's data '" + std::string(entry.key) + "' is '" +
                                             client_.lobby_data(lobby_, entry.key) + "'");
        const std::optional<LobbyEntered> entered = await_call<LobbyEntered>(client_.join_lobby(lobby_), "lobby entry");
        if (!entered) return exit_code_;
        if (entered->transport_failed || entered->response != EnterResponse::success)
            return fail(
                entered->transport_failed ? kExitLost : kExitFailed,
                "the lobby was not entered (response " + std::to_string(static_cast<int>(entered->response)) + ")");
        std::printf("lobby %llu\n", static_cast<unsigned long long>(lobby_));
        peer_ = client_.lobby_owner(lobby_);
        if (!is_user_id(peer_) || peer_ == client_.self_id())
            return fail(kExitFailed, "the lobby's owner " + std::to_string(peer_) + " is not another player");
        return kExitOk;
    }

    // Makes the held packets of the other player readable once it asked for a session.
    void accept_other_session() {
        if (peer_ == 0 || !requests_.erase(peer_)) return;
        if (!client_.accept_session(peer_)) fail(kExitLost, "the other player's session could not be accepted");
    }

    void send_ticket() {
        std::vector<std::byte> ticket(kTicketBufferBytes);
        uint32_t length = 0;
        const TicketHandle handle = client_.issue_ticket(ticket, length);
        if (handle == 0 || length == 0 || length > ticket.size()) {
            fail(kExitLost, "no ticket was issued");
            return;
        }
        if (!client_.send_packet(peer_, std::span(ticket).first(length), SendMode::reliable, kTicketChannel))
            fail(kExitLost, "the ticket could not be sent");
    }

    // Each side has the service check the other's ticket. The guest presents its ticket first; the
    // host answers with its own once the guest's has passed.
    int check_tickets() {
        bool sent = false;
        bool begun = false;
        if (options_.role == Role::guest) {
            send_ticket();
            sent = true;
        }
        return run_frames("ticket check", kTicketPatienceMs, [&] {
            Step step = Step::waiting;
            accept_other_session();
            std::vector<std::byte> ticket(kTicketBufferBytes);
            while (const std::optional<PacketInfo> info = client_.read_packet(ticket, kTicketChannel)) {
                if (info->sender != peer_ || begun) continue;
                const BeginAuth begin =
                    client_.begin_auth(std::span(ticket).first(std::min<size_t>(info->size, ticket.size())), peer_);
                if (begin != BeginAuth::started) {
                    fail(begin == BeginAuth::not_signed_in ? kExitLost : kExitFailed,
                         "the other player's ticket was not taken (" + std::to_string(static_cast<int>(begin)) + ")");
                    return step;
                }
                begun = true;
                step = Step::progressed;
            }
            if (peer_auth_ == AuthResponse::ok && !sent) {
                send_ticket();
                sent = true;
            }
            return peer_auth_ == AuthResponse::ok && sent ? Step::finished : step;
        });
    }

    // One frame of the match: take what arrived, send this side's next word while not too far
    // ahead, and send the digest once every frame is agreed.
    Step match_frame() {
        Step step = Step::waiting;
        accept_other_session();
        std::byte packet[kInputBytes];
        while (const std::optional<PacketInfo> info = client_.read_packet(packet, kInputChannel)) {
            if (info->sender != peer_) continue;
            const uint32_t frame = GetU32(packet);
            if (info->size != kInputBytes || frame != peer_words_.size() || frame >= kMatchFrames) {
                fail(kExitFailed, "an input packet of " + std::to_string(info->size) + " bytes for frame " +
                                      std::to_string(frame) + " came where frame " +
                                      std::to_string(peer_words_.size()) + " was due");
                return step;
            }
            peer_words_.push_back(GetU32(packet + 4));
            step = Step::progressed;
        }
        while (const std::optional<PacketInfo> info = client_.read_packet(packet, kEchoChannel)) {
            const uint32_t frame = GetU32(packet);
            if (info->sender != peer_ || info->size != kInputBytes || frame >= kMatchFrames || echoes_[frame]) continue;
            echoes_[frame] = GetU32(packet + 4);
            ++echo_count_;
        }
        while (const std::optional<PacketInfo> info = client_.read_packet(packet, kDoneChannel)) {
            if (info->sender != peer_ || info->size != kDoneBytes) continue;
            peer_digest_ = uint64_t{GetU32(packet)} | uint64_t{GetU32(packet + 4)} << 32;
            step = Step::progressed;
        }
        if (own_words_.size() < kMatchFrames && own_words_.size() < peer_words_.size() + kInputLead) {
            send_word();
            step = Step::progressed;
        }
        report_progress();
        if (!done_sent_ && agreed_frames() == kMatchFrames) {
            send_digest();
            done_sent_ = true;
        }
        return done_sent_ && peer_digest_ ? Step::finished : step;
    }

    void send_word() {
        const uint32_t frame = static_cast<uint32_t>(own_words_.size());
        own_words_.push_back(words_.Next());
        std::byte packet[kInputBytes];
        PutU32(packet, frame);
        PutU32(packet + 4, own_words_.back());
        if (!client_.send_packet(peer_, packet, SendMode::reliable, kInputChannel) ||
            !client_.send_packet(peer_, packet, SendMode::unreliable, kEchoChannel))
            fail(kExitLost, "input for frame " + std::to_string(frame) + " could not be sent");
    }

    void send_digest() {
        digest_ = kFnvOffset;
        const std::vector<uint32_t>& host = options_.role == Role::host ? own_words_ : peer_words_;
        const std::vector<uint32_t>& guest = options_.role == Role::host ? peer_words_ : own_words_;
        for (uint32_t frame = 0; frame < kMatchFrames; ++frame)
            digest_ = FnvAdd(FnvAdd(FnvAdd(digest_, frame), host[frame]), guest[frame]);
        std::byte packet[kDoneBytes];
        PutU32(packet, static_cast<uint32_t>(digest_));
        PutU32(packet + 4, static_cast<uint32_t>(digest_ >> 32));
        if (!client_.send_packet(peer_, packet, SendMode::reliable, kDoneChannel))
            fail(kExitLost, "the digest could not be sent");
    }

    uint32_t agreed_frames() const { return static_cast<uint32_t>(std::min(own_words_.size(), peer_words_.size())); }

    void report_progress() {
        while (reported_ + kProgressFrames <= agreed_frames()) {
            reported_ += kProgressFrames;
            std::printf("frame %u\n", reported_);
            std::fflush(stdout);
        }
    }

    // The match, then the checks of what both sides agreed on.
    int play_match() {
        if (run_frames("input from the other player", kInputPatienceMs, [this] { return match_frame(); }) != kExitOk)
            return exit_code_;
        if (*peer_digest_ != digest_)
            return fail(kExitFailed, "the other player's digest " + std::to_string(*peer_digest_) + " differs from " +
                                         std::to_string(digest_));
        for (uint32_t frame = 0; frame < kMatchFrames; ++frame)
            if (echoes_[frame] && *echoes_[frame] != peer_words_[frame])
                return fail(kExitFailed, "the unreliable copy of frame " + std::to_string(frame) +
                                             " differs from its reliable word");
        std::printf("unreliable %u of %u\n", echo_count_, kMatchFrames);
        return kExitOk;
    }

    // Finds the score board and uploads this side's score.
    int upload_score() {
        const std::optional<BoardFound> found = await_call<BoardFound>(client_.find_board(kScoreBoard), "score board");
        if (!found) return exit_code_;
        if (!found->found)
            return fail(found->transport_failed ? kExitLost : kExitFailed,
                        std::string("the board '") + kScoreBoard + "' was not found");
        board_ = found->board;
        const int32_t score = options_.role == Role::host ? kHostScore : kGuestScore;
        const int32_t details[] = {static_cast<int32_t>(kMatchFrames)};
        const std::optional<ScoreUploaded> uploaded =
            await_call<ScoreUploaded>(client_.upload_score(board_, Method::keep_best, score, details), "upload");
        if (!uploaded) return exit_code_;
        if (!uploaded->success)
            return fail(uploaded->transport_failed ? kExitLost : kExitFailed, "the score was not taken");
        std::printf("score uploaded rank %d\n", uploaded->new_rank);
        return kExitOk;
    }

    // The host: the replay into the file store, shared, and attached to its entry.
    int share_replay() {
        const std::vector<std::byte> replay = ReplayBytes();
        if (!client_.write_file(kReplayName, replay)) return fail(kExitFailed, "the replay could not be stored");
        const std::optional<FileShared> shared = await_call<FileShared>(client_.share_file(kReplayName), "share");
        if (!shared) return exit_code_;
        if (shared->result != Result::ok)
            return fail(CallFailureCode(shared->result, shared->transport_failed),
                        "the replay was not shared (result " + std::to_string(static_cast<int>(shared->result)) + ")");
        const std::optional<FileAttached> attached =
            await_call<FileAttached>(client_.attach_file(board_, shared->file), "attach");
        if (!attached) return exit_code_;
        if (attached->result != Result::ok)
            return fail(
                CallFailureCode(attached->result, attached->transport_failed),
                "the replay was not attached (result " + std::to_string(static_cast<int>(attached->result)) + ")");
        std::printf("replay shared\n");
        return kExitOk;
    }

    // The guest: the host's entry with its replay, looked for until the host has attached it, then
    // the replay downloaded and compared byte for byte.
    int check_replay() {
        const uint64_t give_up = NowMs() + kReplayPatienceMs;
        FileHandle file = kNoFile;
        while (file == kNoFile) {
            const std::optional<EntriesDownloaded> got = await_call<EntriesDownloaded>(
                client_.download_entries(board_, Range::global, 1, Client::kEntriesMax), "entries");
            if (!got) return exit_code_;
            if (got->transport_failed) return fail(kExitLost, "the board's entries were not downloaded");
            for (int i = 0; i < got->count; ++i) {
                BoardEntry entry;
                if (client_.entry_at(got->entries, i, entry, {}) && entry.user == peer_) file = entry.file;
            }
            if (file != kNoFile) break;
            if (NowMs() >= give_up)
                return fail(kExitDeadline, "the host's replay was not on the board within " +
                                               std::to_string(kReplayPatienceMs / 1000) + " s");
            if (pause(kFindRetryMs) != kExitOk) return exit_code_;
        }
        const std::optional<SharedDownloaded> got =
            await_call<SharedDownloaded>(client_.download_shared(file), "replay download");
        if (!got) return exit_code_;
        if (got->result != Result::ok)
            return fail(CallFailureCode(got->result, got->transport_failed),
                        "the replay was not downloaded (result " + std::to_string(static_cast<int>(got->result)) + ")");
        const std::vector<std::byte> expected = ReplayBytes();
        std::vector<std::byte> replay(kReplayBytes + 1);
        const int32_t size = client_.read_shared(file, replay);
        replay.resize(static_cast<size_t>(std::max(size, 0)));
        if (got->size != static_cast<int32_t>(kReplayBytes) || replay != expected)
            return fail(kExitFailed, "the replay of " + std::to_string(got->size) + " bytes differs from the host's");
        std::printf("replay checked %d bytes\n", size);
        return kExitOk;
    }

    // Keeps running a moment so that the last packets leave, then lets the other player go.
    void leave() {
        if (pause(kLingerMs) != kExitOk) return;
        client_.end_auth(peer_);
        client_.leave_lobby(lobby_);
    }

    Client& client_;
    const Options options_;
    vorlin::VrMwcGenerator words_;  // this side's input words
    int exit_code_ = kExitOk;
    std::vector<SubscriptionId> subscriptions_;

    OnlineId lobby_ = 0;
    OnlineId peer_ = 0;
    BoardHandle board_ = 0;
    std::set<OnlineId> requests_;  // users that asked for a session
    std::optional<AuthResponse> peer_auth_;

    std::vector<uint32_t> own_words_;
    std::vector<uint32_t> peer_words_;
    std::vector<std::optional<uint32_t>> echoes_;  // the other's unreliable copies, by frame
    uint32_t echo_count_ = 0;
    uint32_t reported_ = 0;
    bool done_sent_ = false;
    uint64_t digest_ = 0;
    std::optional<uint64_t> peer_digest_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(std::span(argv + 1, static_cast<size_t>(argc - 1)), options, error)) {
        std::fprintf(stderr, "%s: %s\n%s", kProgram, error.c_str(), kUsage);
        return kExitBadArguments;
    }
    const Config config = Config::from_environment();
    if (config.service == Config::kLocalService) {
        std::fprintf(stderr, "%s: GRAVNOR_SERVICE=local has no other player; name a service HOST:PORT\n", kProgram);
        return kExitBadArguments;
    }
    const InitResult started = init(config);
    if (!started.ok) {
        std::fprintf(stderr, "%s: the client cannot start: %s\n", kProgram, started.message.c_str());
        return kExitBadArguments;
    }
    int code = kExitOk;
    uint64_t digest = 0;
    {
        Peer peer(default_client(), options);
        code = peer.play();
        digest = peer.digest();
    }
    shutdown();
    if (code == kExitOk) std::printf("digest %016llx\n", static_cast<unsigned long long>(digest));
    return code;
}
