// The wire codec between a client and the service: the message types with their bodies, the
// envelope, the channels and every limit of the protocol, and the two pure functions that turn a
// message into bytes and bytes back into a message. Decoding is where validity is judged: a
// message is accepted only when its type is known for its direction and channel, its flags are
// 0, its request id follows the rule of its type, and its body parses exactly to its end with
// every length, count, enum value, id kind and text in range. Both ends run every message they
// receive through `decode` before anything uses it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth.h"
#include "shim/online/types.h"

namespace shim::online::wire {

// ---- Transport ------------------------------------------------------------------------------

// The connect data of the protocol's version 1; a service drops any other value.
inline constexpr uint32_t kProtocolConnectData = 0x47520001;

inline constexpr int kControlChannel = 0;          // sign-in, lobbies, boards, ... (reliable)
inline constexpr int kRelayReliableChannel = 1;    // relayed P2P packets sent reliably
inline constexpr int kRelayUnreliableChannel = 2;  // relayed P2P packets sent unsequenced
inline constexpr int kBulkChannel = 3;             // shared files (reliable)
inline constexpr int kChannelCount = 4;

// Largest message, envelope included, on each channel.
inline constexpr size_t kControlMessageMax = 8192;
inline constexpr size_t kRelayMessageMax = 4120;
inline constexpr size_t kBulkMessageMax = 1'048'704;

// Who sent a message.
enum class Direction : uint8_t { client_to_service = 0, service_to_client = 1 };

// ---- Limits ---------------------------------------------------------------------------------

inline constexpr size_t kEnvelopeSize = 8;
inline constexpr size_t kTextMax = 255;  // any s8 text
inline constexpr size_t kUserNameMax = 31;
inline constexpr size_t kKeyMax = 64;     // lobby data keys and filter keys
inline constexpr size_t kValueMax = 255;  // lobby data values and text filter values
inline constexpr size_t kLobbyDataKeysMax = 32;
inline constexpr size_t kLobbyDataBytesMax = 2048;  // keys and values of one lobby's data
inline constexpr size_t kMemberDataKeysMax = 8;
inline constexpr size_t kMemberDataBytesMax = 512;  // keys and values of one member's data
inline constexpr int kLobbyMembersMax = 4;
inline constexpr int kP2pChannels = 8;  // the program's P2P channels 0..7
inline constexpr size_t kUnreliablePayloadMax = 1200;
inline constexpr size_t kReliablePayloadMax = 4096;
inline constexpr size_t kTicketMin = 64;
inline constexpr size_t kTicketMax = 1024;
inline constexpr size_t kFiltersMax = 16;
inline constexpr int kFindResultsMax = 50;
inline constexpr size_t kFriendsMax = 64;
inline constexpr size_t kBoardNameMax = 128;
inline constexpr size_t kScoreDetailsMax = 16;
inline constexpr size_t kEntriesMax = 50;
inline constexpr size_t kStatsMax = 64;
inline constexpr size_t kStatNameMax = 64;
inline constexpr size_t kFileNameMax = 80;  // a file-store name
inline constexpr size_t kSharedFileMax = 1'048'576;

// ---- Enumerations carried on the wire -------------------------------------------------------

enum class MessageType : uint16_t {
    hello = 1,
    challenge = 2,
    prove = 3,
    welcome = 4,
    refused = 5,
    relay = 10,
    relay_in = 11,
    relay_failed = 12,
    auth_check = 20,
    auth_result = 21,
    ticket_cancel = 22,
    lobby_create = 30,
    lobby_created = 31,
    lobby_join = 32,
    lobby_joined = 33,
    lobby_leave = 34,
    lobby_state = 35,
    lobby_set = 36,
    lobby_data = 37,
    lobby_find = 38,
    lobby_member = 39,
    lobby_peek = 40,
    lobby_found = 41,
    lobby_invite = 42,
    lobby_find_done = 43,
    lobby_invited = 45,
    friends_resolve = 50,
    friends = 51,
    board_find = 60,
    board = 61,
    score_upload = 62,
    score_result = 63,
    entries_get = 64,
    entries = 65,
    file_attach = 66,
    attached = 67,
    stats_mirror = 68,
    file_share = 70,
    shared = 71,
    file_get = 72,
    file = 73,
    error = 90,
};

// How a type uses the envelope's request id.
enum class RequestRule : uint8_t {
    none,      // always 0
    required,  // a request, or a reply to one: never 0
    either,    // a reply (non-zero) that is also sent unsolicited (0)
};

enum class RefusedReason : uint8_t {
    version = 1,
    bad_proof = 2,
    name_taken = 3,
    id_taken = 4,
    service_full = 5,
    bad_hello = 6
};
// A relayed packet's failure: only an offline target is told over the wire.
enum class SessionError : uint8_t { target_offline = 3 };
enum class DataScope : uint8_t { lobby = 0, own_member = 1 };
enum class FilterKind : uint8_t { number = 0, text = 1 };
using shim::online::AuthResponse;
using shim::online::Compare;
using shim::online::Display;
using shim::online::Distance;
using shim::online::EnterResponse;
using shim::online::MemberChange;
using shim::online::Method;
using shim::online::Range;
using shim::online::Result;
using shim::online::SendMode;
using shim::online::Sort;
using shim::online::Visibility;
enum class ErrorCode : uint8_t { malformed = 1, rate_limited = 2, not_signed_in = 3, not_allowed = 4 };

// ---- Bodies ---------------------------------------------------------------------------------

using shim::online::Nonce;
using shim::online::PublicKey;  // an Ed25519 or a key-exchange public key: both 32 bytes
using shim::online::Signature;
using Bytes = std::vector<uint8_t>;

using shim::online::kNoFile;  // in board rows: no file attached

struct DataEntry {
    std::string key;
    std::string value;
    bool operator==(const DataEntry&) const = default;
};
using DataMap = std::vector<DataEntry>;

struct Hello {
    static constexpr MessageType kType = MessageType::hello;
    OnlineId user = 0;
    std::string name;
    uint8_t region = 0;
    PublicKey account_key{};
    bool operator==(const Hello&) const = default;
};
struct Challenge {
    static constexpr MessageType kType = MessageType::challenge;
    Nonce service_nonce{};
    PublicKey service_exchange_key{};
    bool known = false;  // whether the service has bound this account before
    bool operator==(const Challenge&) const = default;
};
struct Prove {
    static constexpr MessageType kType = MessageType::prove;
    Nonce client_nonce{};
    PublicKey client_exchange_key{};
    Signature signature{};
    bool operator==(const Prove&) const = default;
};
struct Welcome {
    static constexpr MessageType kType = MessageType::welcome;
    uint64_t service_time_ms = 0;  // since 1970
    bool operator==(const Welcome&) const = default;
};
struct Refused {
    static constexpr MessageType kType = MessageType::refused;
    RefusedReason reason = RefusedReason::bad_hello;
    std::string text;
    bool operator==(const Refused&) const = default;
};
struct Relay {
    static constexpr MessageType kType = MessageType::relay;
    OnlineId target = 0;
    uint8_t channel = 0;  // the program's P2P channel
    SendMode mode = SendMode::unreliable;
    Bytes payload;
    bool operator==(const Relay&) const = default;
};
struct RelayIn {
    static constexpr MessageType kType = MessageType::relay_in;
    OnlineId sender = 0;  // stamped by the service
    uint8_t channel = 0;
    SendMode mode = SendMode::unreliable;
    Bytes payload;
    bool operator==(const RelayIn&) const = default;
};
struct RelayFailed {
    static constexpr MessageType kType = MessageType::relay_failed;
    OnlineId target = 0;
    SessionError error = SessionError::target_offline;
    bool operator==(const RelayFailed&) const = default;
};
struct AuthCheck {
    static constexpr MessageType kType = MessageType::auth_check;
    OnlineId claimed = 0;
    Bytes ticket;
    bool operator==(const AuthCheck&) const = default;
};
struct AuthResult {
    static constexpr MessageType kType = MessageType::auth_result;
    OnlineId user = 0;
    AuthResponse response = AuthResponse::invalid;
    bool operator==(const AuthResult&) const = default;
};
struct TicketCancel {
    static constexpr MessageType kType = MessageType::ticket_cancel;
    uint64_t ticket = 0;
    bool operator==(const TicketCancel&) const = default;
};
struct LobbyCreate {
    static constexpr MessageType kType = MessageType::lobby_create;
    Visibility visibility = Visibility::private_lobby;
    uint8_t max_members = 0;
    bool operator==(const LobbyCreate&) const = default;
};
struct LobbyCreated {
    static constexpr MessageType kType = MessageType::lobby_created;
    Result result = Result::failed;
    OnlineId lobby = 0;  // 0 unless the lobby was made
    bool operator==(const LobbyCreated&) const = default;
};
struct LobbyJoin {
    static constexpr MessageType kType = MessageType::lobby_join;
    OnlineId lobby = 0;
    bool operator==(const LobbyJoin&) const = default;
};
struct LobbyJoined {
    static constexpr MessageType kType = MessageType::lobby_joined;
    OnlineId lobby = 0;
    EnterResponse response = EnterResponse::failed;
    bool operator==(const LobbyJoined&) const = default;
};
struct LobbyLeave {
    static constexpr MessageType kType = MessageType::lobby_leave;
    OnlineId lobby = 0;
    bool operator==(const LobbyLeave&) const = default;
};
struct LobbyMemberState {
    OnlineId user = 0;
    std::string name;
    DataMap data;
    bool operator==(const LobbyMemberState&) const = default;
};
struct LobbyState {
    static constexpr MessageType kType = MessageType::lobby_state;
    OnlineId lobby = 0;
    OnlineId owner = 0;
    Visibility visibility = Visibility::private_lobby;
    uint8_t max_members = 0;
    std::vector<LobbyMemberState> members;  // in join order
    DataMap data;
    bool operator==(const LobbyState&) const = default;
};
struct LobbySet {
    static constexpr MessageType kType = MessageType::lobby_set;
    OnlineId lobby = 0;
    DataScope scope = DataScope::lobby;
    std::string key;
    std::string value;  // empty removes the key
    bool operator==(const LobbySet&) const = default;
};
struct LobbyData {
    static constexpr MessageType kType = MessageType::lobby_data;
    OnlineId lobby = 0;
    OnlineId subject = 0;  // the lobby for lobby data, else the member
    DataMap data;          // the whole map after the change
    bool operator==(const LobbyData&) const = default;
};
struct LobbyFilter {
    FilterKind kind = FilterKind::number;
    std::string key;
    Compare compare = Compare::equal;
    int32_t number = 0;  // when kind is number
    std::string text;    // when kind is text
    bool operator==(const LobbyFilter&) const = default;
};
struct LobbyFind {
    static constexpr MessageType kType = MessageType::lobby_find;
    Distance distance = Distance::close;
    uint8_t max_results = kFindResultsMax;
    std::vector<LobbyFilter> filters;
    bool operator==(const LobbyFind&) const = default;
};
struct LobbyMember {
    static constexpr MessageType kType = MessageType::lobby_member;
    OnlineId lobby = 0;
    OnlineId changed = 0;
    OnlineId actor = 0;
    MemberChange change = MemberChange::left;
    std::string name;    // of the changed member
    OnlineId owner = 0;  // after the change
    bool operator==(const LobbyMember&) const = default;
};
struct LobbyPeek {
    static constexpr MessageType kType = MessageType::lobby_peek;
    OnlineId lobby = 0;
    bool operator==(const LobbyPeek&) const = default;
};
struct LobbyFound {
    static constexpr MessageType kType = MessageType::lobby_found;
    OnlineId lobby = 0;
    OnlineId owner = 0;
    std::string owner_name;
    uint8_t members = 0;
    uint8_t max_members = 0;
    DataMap data;
    bool operator==(const LobbyFound&) const = default;
};
struct LobbyInvite {
    static constexpr MessageType kType = MessageType::lobby_invite;
    OnlineId lobby = 0;
    OnlineId invitee = 0;
    bool operator==(const LobbyInvite&) const = default;
};
struct LobbyFindDone {
    static constexpr MessageType kType = MessageType::lobby_find_done;
    uint8_t count = 0;
    bool operator==(const LobbyFindDone&) const = default;
};
struct LobbyInvited {
    static constexpr MessageType kType = MessageType::lobby_invited;
    OnlineId lobby = 0;
    OnlineId inviter = 0;
    std::string inviter_name;
    bool operator==(const LobbyInvited&) const = default;
};
struct FriendsResolve {
    static constexpr MessageType kType = MessageType::friends_resolve;
    std::vector<std::string> names;
    bool operator==(const FriendsResolve&) const = default;
};
struct Friend {
    std::string name;
    OnlineId user = 0;  // 0 for a name the service does not know
    bool operator==(const Friend&) const = default;
};
struct Friends {
    static constexpr MessageType kType = MessageType::friends;
    std::vector<Friend> friends;
    bool operator==(const Friends&) const = default;
};
struct BoardFind {
    static constexpr MessageType kType = MessageType::board_find;
    std::string name;
    bool create = false;
    Sort sort = Sort::none;           // needed when creating
    Display display = Display::none;  // needed when creating
    bool operator==(const BoardFind&) const = default;
};
struct Board {
    static constexpr MessageType kType = MessageType::board;
    uint64_t board = 0;  // 0: none
    std::string name;
    Sort sort = Sort::none;
    Display display = Display::none;
    uint32_t entries = 0;
    bool operator==(const Board&) const = default;
};
struct ScoreUpload {
    static constexpr MessageType kType = MessageType::score_upload;
    uint64_t board = 0;
    Method method = Method::keep_best;
    int32_t score = 0;
    std::vector<int32_t> details;
    bool operator==(const ScoreUpload&) const = default;
};
struct ScoreResult {
    static constexpr MessageType kType = MessageType::score_result;
    bool success = false;
    uint64_t board = 0;
    int32_t score = 0;
    bool changed = false;
    int32_t new_rank = 0;
    int32_t old_rank = 0;
    uint32_t entries = 0;
    bool operator==(const ScoreResult&) const = default;
};
struct EntriesGet {
    static constexpr MessageType kType = MessageType::entries_get;
    uint64_t board = 0;
    Range range = Range::global;
    int32_t first = 0;
    int32_t last = 0;
    bool operator==(const EntriesGet&) const = default;
};
struct BoardRow {
    OnlineId user = 0;
    std::string name;
    int32_t rank = 0;
    int32_t score = 0;
    uint64_t file = kNoFile;
    std::vector<int32_t> details;
    bool operator==(const BoardRow&) const = default;
};
struct Entries {
    static constexpr MessageType kType = MessageType::entries;
    uint64_t board = 0;
    uint32_t total = 0;
    std::vector<BoardRow> rows;
    bool operator==(const Entries&) const = default;
};
struct FileAttach {
    static constexpr MessageType kType = MessageType::file_attach;
    uint64_t board = 0;
    uint64_t file = 0;
    bool operator==(const FileAttach&) const = default;
};
struct Attached {
    static constexpr MessageType kType = MessageType::attached;
    Result result = Result::failed;
    uint64_t board = 0;
    bool operator==(const Attached&) const = default;
};
struct StatValue {
    std::string name;
    int32_t value = 0;
    bool operator==(const StatValue&) const = default;
};
struct StatsMirror {
    static constexpr MessageType kType = MessageType::stats_mirror;
    std::vector<StatValue> stats;
    bool operator==(const StatsMirror&) const = default;
};
struct FileShare {
    static constexpr MessageType kType = MessageType::file_share;
    std::string name;  // the file-store name, normalised
    Bytes content;
    bool operator==(const FileShare&) const = default;
};
struct Shared {
    static constexpr MessageType kType = MessageType::shared;
    Result result = Result::failed;
    uint64_t file = 0;  // 0 unless shared
    bool operator==(const Shared&) const = default;
};
struct FileGet {
    static constexpr MessageType kType = MessageType::file_get;
    uint64_t file = 0;
    bool operator==(const FileGet&) const = default;
};
struct File {
    static constexpr MessageType kType = MessageType::file;
    Result result = Result::failed;
    uint64_t file = 0;
    Bytes content;  // empty unless the result is ok
    bool operator==(const File&) const = default;
};
struct Error {
    static constexpr MessageType kType = MessageType::error;
    ErrorCode code = ErrorCode::malformed;
    bool operator==(const Error&) const = default;
};

using Body =
    std::variant<Hello, Challenge, Prove, Welcome, Refused, Relay, RelayIn, RelayFailed, AuthCheck, AuthResult,
                 TicketCancel, LobbyCreate, LobbyCreated, LobbyJoin, LobbyJoined, LobbyLeave, LobbyState, LobbySet,
                 LobbyData, LobbyFind, LobbyMember, LobbyPeek, LobbyFound, LobbyInvite, LobbyFindDone, LobbyInvited,
                 FriendsResolve, Friends, BoardFind, Board, ScoreUpload, ScoreResult, EntriesGet, Entries, FileAttach,
                 Attached, StatsMirror, FileShare, Shared, FileGet, File, Error>;

// One message: the envelope's request id and the body, whose alternative gives the type. The
// envelope's flags are always 0.
struct Message {
    uint32_t request_id = 0;
    Body body;
    bool operator==(const Message&) const = default;
};

// The envelope as it stands at the head of the bytes, whatever the body.
struct Envelope {
    uint16_t type = 0;
    uint16_t flags = 0;
    uint32_t request_id = 0;
};

// ---- Facts of a type ------------------------------------------------------------------------

MessageType type_of(const Body& body);
// The upper-case name of a type ("LOBBY_SET"); "" for a number that is no type.
std::string_view type_name(uint16_t type);
// Who sends a type.
Direction direction_of(MessageType type);
RequestRule request_rule(MessageType type);
// The channel a message travels on (relayed P2P packets by their mode).
int channel_of(const Body& body);
// The largest message, envelope included, on a channel; 0 for a channel that does not exist.
size_t channel_message_max(int channel);

// ---- Encoding and decoding ------------------------------------------------------------------

// The bytes of a message, little-endian. The message is taken as given: ranges are judged by
// `decode`. Empty when a length or count does not fit its field at all (a text over 255 bytes,
// a list over 255 entries, a payload over 64 KiB), rather than writing a wrong length.
std::vector<uint8_t> encode(const Message& message);

struct Decoded {
    std::optional<Envelope> envelope;  // present when the bytes hold an envelope
    std::optional<Message> message;    // present when the message is valid
    std::string error;                 // why it is invalid, naming the type and field

    explicit operator bool() const { return message.has_value(); }
};

// Judges bytes received from `from` on `channel` and gives the message or why it is invalid.
Decoded decode(std::span<const uint8_t> bytes, Direction from, int channel);

}  // namespace shim::online::wire
