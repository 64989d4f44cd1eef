// The wire codec. Every body is described once, as a list of fields in wire order, by a
// `Fields` function that both the writer and the reader walk: the writer puts the values out,
// the reader takes them in and judges each one as it goes, stopping at the first fault. What a
// type is allowed (direction, channel, request id) comes from one table.
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

namespace shim::online::wire {
namespace {

// ---- The type table -------------------------------------------------------------------------

// Which channel a type travels on; relayed P2P packets pick 1 or 2 by their mode.
enum class Lane : uint8_t { control, relayed, bulk };

struct TypeRule {
    MessageType type;
    std::string_view name;
    Direction from;
    Lane lane;
    RequestRule request;
};

constexpr Direction kC = Direction::client_to_service;
constexpr Direction kS = Direction::service_to_client;

constexpr TypeRule kTypeRules[] = {
    {MessageType::hello, "HELLO", kC, Lane::control, RequestRule::none},
    {MessageType::challenge, "CHALLENGE", kS, Lane::control, RequestRule::none},
    {MessageType::prove, "PROVE", kC, Lane::control, RequestRule::none},
    {MessageType::welcome, "WELCOME", kS, Lane::control, RequestRule::none},
    {MessageType::refused, "REFUSED", kS, Lane::control, RequestRule::none},
    {MessageType::relay, "RELAY", kC, Lane::relayed, RequestRule::none},
    {MessageType::relay_in, "RELAY_IN", kS, Lane::relayed, RequestRule::none},
    {MessageType::relay_failed, "RELAY_FAILED", kS, Lane::control, RequestRule::none},
    {MessageType::auth_check, "AUTH_CHECK", kC, Lane::control, RequestRule::required},
    {MessageType::auth_result, "AUTH_RESULT", kS, Lane::control, RequestRule::either},
    {MessageType::ticket_cancel, "TICKET_CANCEL", kC, Lane::control, RequestRule::none},
    {MessageType::lobby_create, "LOBBY_CREATE", kC, Lane::control, RequestRule::required},
    {MessageType::lobby_created, "LOBBY_CREATED", kS, Lane::control, RequestRule::required},
    {MessageType::lobby_join, "LOBBY_JOIN", kC, Lane::control, RequestRule::required},
    {MessageType::lobby_joined, "LOBBY_JOINED", kS, Lane::control, RequestRule::required},
    {MessageType::lobby_leave, "LOBBY_LEAVE", kC, Lane::control, RequestRule::none},
    {MessageType::lobby_state, "LOBBY_STATE", kS, Lane::control, RequestRule::required},
    {MessageType::lobby_set, "LOBBY_SET", kC, Lane::control, RequestRule::none},
    {MessageType::lobby_data, "LOBBY_DATA", kS, Lane::control, RequestRule::none},
    {MessageType::lobby_find, "LOBBY_FIND", kC, Lane::control, RequestRule::required},
    {MessageType::lobby_member, "LOBBY_MEMBER", kS, Lane::control, RequestRule::none},
    {MessageType::lobby_peek, "LOBBY_PEEK", kC, Lane::control, RequestRule::required},
    {MessageType::lobby_found, "LOBBY_FOUND", kS, Lane::control, RequestRule::required},
    {MessageType::lobby_invite, "LOBBY_INVITE", kC, Lane::control, RequestRule::none},
    {MessageType::lobby_find_done, "LOBBY_FIND_DONE", kS, Lane::control, RequestRule::required},
    {MessageType::lobby_invited, "LOBBY_INVITED", kS, Lane::control, RequestRule::none},
    {MessageType::friends_resolve, "FRIENDS_RESOLVE", kC, Lane::control, RequestRule::required},
    {MessageType::friends, "FRIENDS", kS, Lane::control, RequestRule::required},
    {MessageType::board_find, "BOARD_FIND", kC, Lane::control, RequestRule::required},
    {MessageType::board, "BOARD", kS, Lane::control, RequestRule::required},
    {MessageType::score_upload, "SCORE_UPLOAD", kC, Lane::control, RequestRule::required},
    {MessageType::score_result, "SCORE_RESULT", kS, Lane::control, RequestRule::required},
    {MessageType::entries_get, "ENTRIES_GET", kC, Lane::control, RequestRule::required},
    {MessageType::entries, "ENTRIES", kS, Lane::control, RequestRule::required},
    {MessageType::file_attach, "FILE_ATTACH", kC, Lane::control, RequestRule::required},
    {MessageType::attached, "ATTACHED", kS, Lane::control, RequestRule::required},
    {MessageType::stats_mirror, "STATS_MIRROR", kC, Lane::control, RequestRule::none},
    {MessageType::file_share, "FILE_SHARE", kC, Lane::bulk, RequestRule::required},
    {MessageType::shared, "SHARED", kS, Lane::control, RequestRule::required},
    {MessageType::file_get, "FILE_GET", kC, Lane::control, RequestRule::required},
    {MessageType::file, "FILE", kS, Lane::bulk, RequestRule::required},
    {MessageType::error, "ERROR", kS, Lane::control, RequestRule::either},
};
static_assert(std::size(kTypeRules) == std::variant_size_v<Body>, "one rule for every body");

const TypeRule* FindRule(uint16_t type) {
    for (const TypeRule& rule : kTypeRules) {
        if (static_cast<uint16_t>(rule.type) == type) return &rule;
    }
    return nullptr;
}

const TypeRule& RuleOf(MessageType type) { return *FindRule(static_cast<uint16_t>(type)); }

// ---- Enum values ----------------------------------------------------------------------------

template <class E>
struct KnownValues;
template <class E, E... values>
struct ValueList {
    static bool contains(E e) { return ((e == values) || ...); }
};
// clang-format off
template <> struct KnownValues<RefusedReason> : ValueList<RefusedReason, RefusedReason::version, RefusedReason::bad_proof,
    RefusedReason::name_taken, RefusedReason::id_taken, RefusedReason::service_full, RefusedReason::bad_hello> {};
template <> struct KnownValues<SendMode> : ValueList<SendMode, SendMode::unreliable, SendMode::unreliable_no_delay,
    SendMode::reliable> {};
template <> struct KnownValues<SessionError> : ValueList<SessionError, SessionError::target_offline> {};
template <> struct KnownValues<AuthResponse> : ValueList<AuthResponse, AuthResponse::ok, AuthResponse::subject_offline,
    AuthResponse::cancelled, AuthResponse::invalid> {};
template <> struct KnownValues<Result> : ValueList<Result, Result::ok, Result::failed, Result::no_connection,
    Result::not_found, Result::busy, Result::timeout> {};
template <> struct KnownValues<EnterResponse> : ValueList<EnterResponse, EnterResponse::success,
    EnterResponse::no_such_lobby, EnterResponse::full, EnterResponse::failed> {};
template <> struct KnownValues<Visibility> : ValueList<Visibility, Visibility::private_lobby, Visibility::public_lobby> {};
template <> struct KnownValues<DataScope> : ValueList<DataScope, DataScope::lobby, DataScope::own_member> {};
template <> struct KnownValues<MemberChange> : ValueList<MemberChange, MemberChange::entered, MemberChange::left,
    MemberChange::disconnected> {};
template <> struct KnownValues<Distance> : ValueList<Distance, Distance::close, Distance::near, Distance::far,
    Distance::worldwide> {};
template <> struct KnownValues<FilterKind> : ValueList<FilterKind, FilterKind::number, FilterKind::text> {};
template <> struct KnownValues<Compare> : ValueList<Compare, Compare::less_equal, Compare::less, Compare::equal,
    Compare::greater, Compare::greater_equal, Compare::not_equal> {};
template <> struct KnownValues<Sort> : ValueList<Sort, Sort::none, Sort::ascending, Sort::descending> {};
template <> struct KnownValues<Display> : ValueList<Display, Display::none, Display::number, Display::seconds,
    Display::milliseconds> {};
template <> struct KnownValues<Method> : ValueList<Method, Method::keep_best, Method::force> {};
template <> struct KnownValues<Range> : ValueList<Range, Range::global, Range::around_user, Range::friends> {};
template <> struct KnownValues<ErrorCode> : ValueList<ErrorCode, ErrorCode::malformed, ErrorCode::rate_limited,
    ErrorCode::not_signed_in, ErrorCode::not_allowed> {};
// clang-format on

// ---- Writer and reader ----------------------------------------------------------------------

// Which bytes a text may hold.
enum class Charset : uint8_t {
    text,  // no byte below 0x20 and no 0x7F
    key,   // 0x21..0x7E only
};

bool InCharset(uint8_t c, Charset charset) {
    if (charset == Charset::key) return c >= 0x21 && c <= 0x7E;
    return c >= 0x20 && c != 0x7F;
}

// Puts values out little-endian. Range judgements are the reader's; the writer only refuses a
// length or count that its field cannot hold.
class Writer {
public:
    static constexpr bool kReading = false;

    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    bool overflowed() const { return overflowed_; }

    void u8(uint8_t v, const char*) { out_.push_back(v); }
    void u16(uint16_t v, const char*) { Put(v, 2); }
    void u32(uint32_t v, const char*) { Put(v, 4); }
    void u64(uint64_t v, const char*) { Put(v, 8); }
    void i32(int32_t v, const char*) { Put(static_cast<uint32_t>(v), 4); }
    void flag(bool v, const char*) { out_.push_back(v ? 1 : 0); }
    template <class E>
    void enumeration(E v, const char*) {
        out_.push_back(static_cast<uint8_t>(v));
    }
    void user(OnlineId v, const char*) { Put(v, 8); }
    void user_or_zero(OnlineId v, const char*) { Put(v, 8); }
    void lobby(OnlineId v, const char*) { Put(v, 8); }
    void lobby_or_zero(OnlineId v, const char*) { Put(v, 8); }
    void handle(uint64_t v, const char*) { Put(v, 8); }
    template <size_t N>
    void fixed(const std::array<uint8_t, N>& v, const char*) {
        out_.insert(out_.end(), v.begin(), v.end());
    }
    void text(const std::string& v, size_t, size_t, const char*) { Sized(v, 1); }
    void key(const std::string& v, size_t, size_t, const char*) { Sized(v, 1); }
    void bytes16(const Bytes& v, size_t, size_t, const char*) { Sized(v, 2); }
    void bytes32(const Bytes& v, size_t, size_t, const char*) { Sized(v, 4); }
    template <class T, class F>
    void list(const std::vector<T>& items, size_t, const char*, F&& each) {
        if (items.size() > 0xFF) overflowed_ = true;
        out_.push_back(static_cast<uint8_t>(items.size()));
        for (const T& item : items) each(item);
    }
    void map(const DataMap& data, size_t, size_t, const char*);
    void check(bool, const char*, const char*) {}

private:
    void Put(uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    template <class Container>
    void Sized(const Container& v, int length_bytes) {
        if (v.size() >> (8 * length_bytes) != 0) overflowed_ = true;
        Put(v.size(), length_bytes);
        const auto* data = reinterpret_cast<const uint8_t*>(v.data());
        out_.insert(out_.end(), data, data + v.size());
    }

    std::vector<uint8_t>& out_;
    bool overflowed_ = false;
};

// Takes values in and judges each one; after the first fault it reads nothing more and keeps
// that fault's description.
class Reader {
public:
    static constexpr bool kReading = true;

    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    bool at_end() const { return at_ == bytes_.size(); }

    void u8(uint8_t& v, const char* field) { v = static_cast<uint8_t>(Take(1, field)); }
    void u16(uint16_t& v, const char* field) { v = static_cast<uint16_t>(Take(2, field)); }
    void u32(uint32_t& v, const char* field) { v = static_cast<uint32_t>(Take(4, field)); }
    void u64(uint64_t& v, const char* field) { v = Take(8, field); }
    void i32(int32_t& v, const char* field) { v = static_cast<int32_t>(static_cast<uint32_t>(Take(4, field))); }
    void flag(bool& v, const char* field) {
        const uint64_t raw = Take(1, field);
        if (raw > 1) Fail(field, "not 0 or 1");
        v = raw == 1;
    }
    template <class E>
    void enumeration(E& v, const char* field) {
        v = static_cast<E>(Take(1, field));
        if (!failed() && !KnownValues<E>::contains(v)) Fail(field, "unknown value " + std::to_string(int(v)));
    }
    void user(OnlineId& v, const char* field) { Id(v, field, is_user_id, false, "not a user id"); }
    void user_or_zero(OnlineId& v, const char* field) { Id(v, field, is_user_id, true, "not a user id or 0"); }
    void lobby(OnlineId& v, const char* field) { Id(v, field, is_lobby_id, false, "not a lobby id"); }
    void lobby_or_zero(OnlineId& v, const char* field) { Id(v, field, is_lobby_id, true, "not a lobby id or 0"); }
    void handle(uint64_t& v, const char* field) {
        v = Take(8, field);
        if (!failed() && v == 0) Fail(field, "is 0");
    }
    template <size_t N>
    void fixed(std::array<uint8_t, N>& v, const char* field) {
        if (const uint8_t* data = Span(N, field)) std::memcpy(v.data(), data, N);
    }
    void text(std::string& v, size_t min, size_t max, const char* field) { String(v, min, max, Charset::text, field); }
    void key(std::string& v, size_t min, size_t max, const char* field) { String(v, min, max, Charset::key, field); }
    void bytes16(Bytes& v, size_t min, size_t max, const char* field) { Blob(v, 2, min, max, field); }
    void bytes32(Bytes& v, size_t min, size_t max, const char* field) { Blob(v, 4, min, max, field); }
    template <class T, class F>
    void list(std::vector<T>& items, size_t max, const char* field, F&& each) {
        const size_t count = Take(1, field);
        if (failed()) return;
        if (count > max) return Fail(field, "count " + std::to_string(count) + " over " + std::to_string(max));
        items.resize(count);
        for (T& item : items) {
            if (failed()) return;
            each(item);
        }
    }
    void map(DataMap& data, size_t keys_max, size_t bytes_max, const char* field);
    void check(bool ok, const char* field, const char* why) {
        if (!failed() && !ok) Fail(field, why);
    }

private:
    void Fail(const char* field, const std::string& why) {
        if (!failed()) error_ = std::string(field) + ": " + why;
    }
    // The next `size` bytes, or null (and a fault) when the body ends first.
    const uint8_t* Span(size_t size, const char* field) {
        if (failed()) return nullptr;
        if (bytes_.size() - at_ < size) {
            Fail(field, "body ends early");
            return nullptr;
        }
        const uint8_t* data = bytes_.data() + at_;
        at_ += size;
        return data;
    }
    uint64_t Take(int size, const char* field) {
        const uint8_t* data = Span(static_cast<size_t>(size), field);
        uint64_t v = 0;
        for (int i = 0; data && i < size; ++i) v |= uint64_t{data[i]} << (8 * i);
        return v;
    }
    void Id(OnlineId& v, const char* field, bool (*kind)(OnlineId), bool zero_allowed, const char* why) {
        v = Take(8, field);
        if (!failed() && !(kind(v) || (zero_allowed && v == 0))) Fail(field, why);
    }
    // A length of `length_bytes` then that many bytes, the length within min..max.
    const uint8_t* Sized(size_t& size, int length_bytes, size_t min, size_t max, const char* field) {
        size = Take(length_bytes, field);
        if (failed()) return nullptr;
        if (size < min || size > max) {
            Fail(field,
                 "length " + std::to_string(size) + " outside " + std::to_string(min) + ".." + std::to_string(max));
            return nullptr;
        }
        return Span(size, field);
    }
    void String(std::string& v, size_t min, size_t max, Charset charset, const char* field) {
        size_t size = 0;
        const uint8_t* data = Sized(size, 1, min, max, field);
        if (!data) return;
        for (size_t i = 0; i < size; ++i) {
            if (!InCharset(data[i], charset)) return Fail(field, "byte " + std::to_string(data[i]) + " not allowed");
        }
        v.assign(reinterpret_cast<const char*>(data), size);
    }
    void Blob(Bytes& v, int length_bytes, size_t min, size_t max, const char* field) {
        size_t size = 0;
        if (const uint8_t* data = Sized(size, length_bytes, min, max, field)) v.assign(data, data + size);
    }

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    std::string error_;
};

// A key/value map: keys 1..64 bytes of key characters, values up to 255 bytes of text, and at
// most `keys_max` entries holding `bytes_max` bytes of keys and values.
void Writer::map(const DataMap& data, size_t keys_max, size_t, const char* field) {
    list(data, keys_max, field, [&](const DataEntry& entry) {
        key(entry.key, 1, kKeyMax, "key");
        text(entry.value, 0, kValueMax, "value");
    });
}

void Reader::map(DataMap& data, size_t keys_max, size_t bytes_max, const char* field) {
    list(data, keys_max, field, [&](DataEntry& entry) {
        key(entry.key, 1, kKeyMax, "key");
        text(entry.value, 0, kValueMax, "value");
    });
    size_t bytes = 0;
    for (const DataEntry& entry : data) bytes += entry.key.size() + entry.value.size();
    check(bytes <= bytes_max, field, "over its byte limit");
}

// ---- Bodies ---------------------------------------------------------------------------------

// The reader fills a body, the writer reads one: `Like<Io, T>` is T or const T accordingly.
template <class Io, class T>
using Like = std::conditional_t<Io::kReading, T, const T>;

template <class Io>
void Fields(Io& io, Like<Io, Hello>& m) {
    io.user(m.user, "user");
    io.text(m.name, 1, kUserNameMax, "name");
    io.u8(m.region, "region");
    io.fixed(m.account_key, "account key");
}
template <class Io>
void Fields(Io& io, Like<Io, Challenge>& m) {
    io.fixed(m.service_nonce, "nonce");
    io.fixed(m.service_exchange_key, "exchange key");
    io.flag(m.known, "known");
}
template <class Io>
void Fields(Io& io, Like<Io, Prove>& m) {
    io.fixed(m.client_nonce, "nonce");
    io.fixed(m.client_exchange_key, "exchange key");
    io.fixed(m.signature, "signature");
}
template <class Io>
void Fields(Io& io, Like<Io, Welcome>& m) {
    io.u64(m.service_time_ms, "service time");
}
template <class Io>
void Fields(Io& io, Like<Io, Refused>& m) {
    io.enumeration(m.reason, "reason");
    io.text(m.text, 0, kTextMax, "text");
}
// RELAY and RELAY_IN share their layout after the first id.
template <class Io, class Packet>
void PacketFields(Io& io, Packet& m) {
    io.u8(m.channel, "channel");
    io.check(m.channel < kP2pChannels, "channel", "over 7");
    io.enumeration(m.mode, "mode");
    io.bytes16(m.payload, 1, m.mode == SendMode::reliable ? kReliablePayloadMax : kUnreliablePayloadMax, "payload");
}
template <class Io>
void Fields(Io& io, Like<Io, Relay>& m) {
    io.user(m.target, "target");
    PacketFields(io, m);
}
template <class Io>
void Fields(Io& io, Like<Io, RelayIn>& m) {
    io.user(m.sender, "sender");
    PacketFields(io, m);
}
template <class Io>
void Fields(Io& io, Like<Io, RelayFailed>& m) {
    io.user(m.target, "target");
    io.enumeration(m.error, "error");
}
template <class Io>
void Fields(Io& io, Like<Io, AuthCheck>& m) {
    io.user(m.claimed, "claimed");
    io.bytes16(m.ticket, kTicketMin, kTicketMax, "ticket");
}
template <class Io>
void Fields(Io& io, Like<Io, AuthResult>& m) {
    io.user(m.user, "user");
    io.enumeration(m.response, "response");
}
template <class Io>
void Fields(Io& io, Like<Io, TicketCancel>& m) {
    io.handle(m.ticket, "ticket");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyCreate>& m) {
    io.enumeration(m.visibility, "visibility");
    io.u8(m.max_members, "max");
    io.check(m.max_members >= 1 && m.max_members <= kLobbyMembersMax, "max", "outside 1..4");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyCreated>& m) {
    io.enumeration(m.result, "result");
    io.lobby_or_zero(m.lobby, "lobby");
    io.check(m.result != Result::ok || m.lobby != 0, "lobby", "missing on success");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyJoin>& m) {
    io.lobby(m.lobby, "lobby");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyJoined>& m) {
    io.lobby(m.lobby, "lobby");
    io.enumeration(m.response, "response");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyLeave>& m) {
    io.lobby(m.lobby, "lobby");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyState>& m) {
    io.lobby(m.lobby, "lobby");
    io.user(m.owner, "owner");
    io.enumeration(m.visibility, "visibility");
    io.u8(m.max_members, "max");
    io.check(m.max_members >= 1 && m.max_members <= kLobbyMembersMax, "max", "outside 1..4");
    io.list(m.members, kLobbyMembersMax, "members", [&](auto& member) {
        io.user(member.user, "member");
        io.text(member.name, 1, kUserNameMax, "member name");
        io.map(member.data, kMemberDataKeysMax, kMemberDataBytesMax, "member data");
    });
    io.map(m.data, kLobbyDataKeysMax, kLobbyDataBytesMax, "data");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbySet>& m) {
    io.lobby(m.lobby, "lobby");
    io.enumeration(m.scope, "scope");
    io.key(m.key, 1, kKeyMax, "key");
    io.text(m.value, 0, kValueMax, "value");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyData>& m) {
    io.lobby(m.lobby, "lobby");
    io.u64(m.subject, "subject");
    const bool member = is_user_id(m.subject);
    io.check(member || m.subject == m.lobby, "subject", "neither the lobby nor a user");
    io.map(m.data, member ? kMemberDataKeysMax : kLobbyDataKeysMax, member ? kMemberDataBytesMax : kLobbyDataBytesMax,
           "data");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyFind>& m) {
    io.enumeration(m.distance, "distance");
    io.u8(m.max_results, "max");
    io.check(m.max_results >= 1 && m.max_results <= kFindResultsMax, "max", "outside 1..50");
    io.list(m.filters, kFiltersMax, "filters", [&](auto& filter) {
        io.enumeration(filter.kind, "filter kind");
        io.key(filter.key, 1, kKeyMax, "filter key");
        io.enumeration(filter.compare, "compare");
        if (filter.kind == FilterKind::number) {
            io.i32(filter.number, "filter value");
        } else {
            io.check(filter.compare == Compare::equal || filter.compare == Compare::not_equal, "compare",
                     "a text filter compares equal or not_equal only");
            io.text(filter.text, 0, kValueMax, "filter value");
        }
    });
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyMember>& m) {
    io.lobby(m.lobby, "lobby");
    io.user(m.changed, "changed");
    io.user(m.actor, "actor");
    io.enumeration(m.change, "change");
    io.text(m.name, 1, kUserNameMax, "name");
    io.user(m.owner, "owner");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyPeek>& m) {
    io.lobby(m.lobby, "lobby");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyFound>& m) {
    io.lobby(m.lobby, "lobby");
    io.user(m.owner, "owner");
    io.text(m.owner_name, 1, kUserNameMax, "owner name");
    io.u8(m.members, "members");
    io.u8(m.max_members, "max");
    io.check(m.max_members >= 1 && m.max_members <= kLobbyMembersMax, "max", "outside 1..4");
    io.check(m.members <= m.max_members, "members", "over max");
    io.map(m.data, kLobbyDataKeysMax, kLobbyDataBytesMax, "data");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyInvite>& m) {
    io.lobby(m.lobby, "lobby");
    io.user(m.invitee, "invitee");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyFindDone>& m) {
    io.u8(m.count, "count");
    io.check(m.count <= kFindResultsMax, "count", "over 50");
}
template <class Io>
void Fields(Io& io, Like<Io, LobbyInvited>& m) {
    io.lobby(m.lobby, "lobby");
    io.user(m.inviter, "inviter");
    io.text(m.inviter_name, 1, kUserNameMax, "inviter name");
}
template <class Io>
void Fields(Io& io, Like<Io, FriendsResolve>& m) {
    io.list(m.names, kFriendsMax, "names", [&](auto& name) { io.text(name, 1, kUserNameMax, "name"); });
}
template <class Io>
void Fields(Io& io, Like<Io, Friends>& m) {
    io.list(m.friends, kFriendsMax, "friends", [&](auto& listed) {
        io.text(listed.name, 1, kUserNameMax, "name");
        io.user_or_zero(listed.user, "user");
    });
}
template <class Io>
void Fields(Io& io, Like<Io, BoardFind>& m) {
    io.text(m.name, 1, kBoardNameMax, "name");
    io.flag(m.create, "create");
    io.enumeration(m.sort, "sort");
    io.enumeration(m.display, "display");
    io.check(!m.create || (m.sort != Sort::none && m.display != Display::none), "create", "needs a sort and a display");
}
template <class Io>
void Fields(Io& io, Like<Io, Board>& m) {
    io.u64(m.board, "board");
    io.text(m.name, 1, kBoardNameMax, "name");
    io.enumeration(m.sort, "sort");
    io.enumeration(m.display, "display");
    io.u32(m.entries, "entries");
    io.check(m.board == 0 || (m.sort != Sort::none && m.display != Display::none), "board",
             "found without a sort and a display");
}
template <class Io>
void Fields(Io& io, Like<Io, ScoreUpload>& m) {
    io.handle(m.board, "board");
    io.enumeration(m.method, "method");
    io.i32(m.score, "score");
    io.list(m.details, kScoreDetailsMax, "details", [&](auto& detail) { io.i32(detail, "detail"); });
}
template <class Io>
void Fields(Io& io, Like<Io, ScoreResult>& m) {
    io.flag(m.success, "success");
    io.handle(m.board, "board");
    io.i32(m.score, "score");
    io.flag(m.changed, "changed");
    io.i32(m.new_rank, "new rank");
    io.i32(m.old_rank, "old rank");
    io.u32(m.entries, "entries");
}
template <class Io>
void Fields(Io& io, Like<Io, EntriesGet>& m) {
    io.handle(m.board, "board");
    io.enumeration(m.range, "range");
    io.i32(m.first, "first");
    io.i32(m.last, "last");
}
template <class Io>
void Fields(Io& io, Like<Io, Entries>& m) {
    io.handle(m.board, "board");
    io.u32(m.total, "total");
    io.list(m.rows, kEntriesMax, "rows", [&](auto& row) {
        io.user(row.user, "user");
        io.text(row.name, 1, kUserNameMax, "name");
        io.i32(row.rank, "rank");
        io.i32(row.score, "score");
        io.handle(row.file, "file");
        io.list(row.details, kScoreDetailsMax, "details", [&](auto& detail) { io.i32(detail, "detail"); });
    });
}
template <class Io>
void Fields(Io& io, Like<Io, FileAttach>& m) {
    io.handle(m.board, "board");
    io.handle(m.file, "file");
}
template <class Io>
void Fields(Io& io, Like<Io, Attached>& m) {
    io.enumeration(m.result, "result");
    io.handle(m.board, "board");
}
template <class Io>
void Fields(Io& io, Like<Io, StatsMirror>& m) {
    io.list(m.stats, kStatsMax, "stats", [&](auto& stat) {
        io.key(stat.name, 1, kStatNameMax, "name");
        io.i32(stat.value, "value");
    });
}
template <class Io>
void Fields(Io& io, Like<Io, FileShare>& m) {
    io.key(m.name, 1, kFileNameMax, "name");
    io.bytes32(m.content, 1, kSharedFileMax, "content");
}
template <class Io>
void Fields(Io& io, Like<Io, Shared>& m) {
    io.enumeration(m.result, "result");
    io.u64(m.file, "file");
    io.check((m.result == Result::ok) == (m.file != 0), "file", "given exactly when shared");
}
template <class Io>
void Fields(Io& io, Like<Io, FileGet>& m) {
    io.handle(m.file, "file");
}
template <class Io>
void Fields(Io& io, Like<Io, File>& m) {
    io.enumeration(m.result, "result");
    io.handle(m.file, "file");
    io.bytes32(m.content, m.result == Result::ok ? 1 : 0, m.result == Result::ok ? kSharedFileMax : 0, "content");
}
template <class Io>
void Fields(Io& io, Like<Io, Error>& m) {
    io.enumeration(m.code, "code");
}

// ---- Dispatch by type -----------------------------------------------------------------------

using BodyReader = bool (*)(Reader&, Body&);

template <class T>
bool ReadBody(Reader& reader, Body& body) {
    T& fields = body.emplace<T>();
    Fields<Reader>(reader, fields);
    return !reader.failed();
}

struct BodyReaderEntry {
    MessageType type;
    BodyReader read;
};

template <size_t... I>
constexpr auto MakeBodyReaders(std::index_sequence<I...>) {
    return std::array<BodyReaderEntry, sizeof...(I)>{
        BodyReaderEntry{std::variant_alternative_t<I, Body>::kType, &ReadBody<std::variant_alternative_t<I, Body>>}...};
}
constexpr auto kBodyReaders = MakeBodyReaders(std::make_index_sequence<std::variant_size_v<Body>>());

BodyReader FindBodyReader(MessageType type) {
    for (const BodyReaderEntry& entry : kBodyReaders) {
        if (entry.type == type) return entry.read;
    }
    return nullptr;
}

// Whether a type's messages may travel on a channel; a relayed packet also by its mode.
bool LaneAllows(Lane lane, int channel) {
    switch (lane) {
        case Lane::control:
            return channel == kControlChannel;
        case Lane::relayed:
            return channel == kRelayReliableChannel || channel == kRelayUnreliableChannel;
        case Lane::bulk:
            return channel == kBulkChannel;
    }
    return false;
}

int RelayChannel(SendMode mode) { return mode == SendMode::reliable ? kRelayReliableChannel : kRelayUnreliableChannel; }

std::string Refuse(std::string_view where, const std::string& why) { return std::string(where) + " " + why; }

}  // namespace

// ---- Facts of a type ------------------------------------------------------------------------

MessageType type_of(const Body& body) {
    return std::visit([](const auto& fields) { return std::decay_t<decltype(fields)>::kType; }, body);
}

std::string_view type_name(uint16_t type) {
    const TypeRule* rule = FindRule(type);
    return rule ? rule->name : std::string_view();
}

Direction direction_of(MessageType type) { return RuleOf(type).from; }

RequestRule request_rule(MessageType type) { return RuleOf(type).request; }

int channel_of(const Body& body) {
    if (const auto* relay = std::get_if<Relay>(&body)) return RelayChannel(relay->mode);
    if (const auto* relay = std::get_if<RelayIn>(&body)) return RelayChannel(relay->mode);
    return RuleOf(type_of(body)).lane == Lane::bulk ? kBulkChannel : kControlChannel;
}

size_t channel_message_max(int channel) {
    switch (channel) {
        case kControlChannel:
            return kControlMessageMax;
        case kRelayReliableChannel:
        case kRelayUnreliableChannel:
            return kRelayMessageMax;
        case kBulkChannel:
            return kBulkMessageMax;
        default:
            return 0;
    }
}

// ---- Encoding and decoding ------------------------------------------------------------------

std::vector<uint8_t> encode(const Message& message) {
    std::vector<uint8_t> out;
    Writer writer(out);
    writer.u16(static_cast<uint16_t>(type_of(message.body)), "type");
    writer.u16(0, "flags");
    writer.u32(message.request_id, "request id");
    std::visit([&](const auto& fields) { Fields<Writer>(writer, fields); }, message.body);
    if (writer.overflowed()) return {};
    return out;
}

Decoded decode(std::span<const uint8_t> bytes, Direction from, int channel) {
    Decoded decoded;
    const size_t limit = channel_message_max(channel);
    if (limit == 0) {
        decoded.error = "channel " + std::to_string(channel) + " does not exist";
        return decoded;
    }
    Reader reader(bytes);
    Envelope envelope;
    reader.u16(envelope.type, "type");
    reader.u16(envelope.flags, "flags");
    reader.u32(envelope.request_id, "request id");
    if (reader.failed()) {
        decoded.error = "envelope: too short";
        return decoded;
    }
    decoded.envelope = envelope;

    const TypeRule* rule = FindRule(envelope.type);
    if (!rule) {
        decoded.error = "type " + std::to_string(envelope.type) + " is unknown";
        return decoded;
    }
    const std::string_view name = rule->name;
    if (bytes.size() > limit) {
        decoded.error = Refuse(name, "of " + std::to_string(bytes.size()) + " bytes is over channel " +
                                         std::to_string(channel) + "'s limit");
        return decoded;
    }
    if (rule->from != from) {
        decoded.error = Refuse(name, from == kC ? "comes from the service only" : "comes from a client only");
        return decoded;
    }
    if (!LaneAllows(rule->lane, channel)) {
        decoded.error = Refuse(name, "on the wrong channel " + std::to_string(channel));
        return decoded;
    }
    if (envelope.flags != 0) {
        decoded.error = Refuse(name, "flags: not 0");
        return decoded;
    }
    if (rule->request == RequestRule::required && envelope.request_id == 0) {
        decoded.error = Refuse(name, "request id: missing");
        return decoded;
    }
    if (rule->request == RequestRule::none && envelope.request_id != 0) {
        decoded.error = Refuse(name, "request id: not allowed");
        return decoded;
    }

    Message message;
    message.request_id = envelope.request_id;
    if (!FindBodyReader(rule->type)(reader, message.body)) {
        decoded.error = Refuse(name, reader.error());
        return decoded;
    }
    if (!reader.at_end()) {
        decoded.error = Refuse(name, "has bytes after its body");
        return decoded;
    }
    if (channel_of(message.body) != channel) {
        decoded.error = Refuse(name, "mode: does not match channel " + std::to_string(channel));
        return decoded;
    }
    decoded.message = std::move(message);
    return decoded;
}

}  // namespace shim::online::wire
