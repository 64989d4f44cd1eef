// The wire codec: every type round-trips at its typical and its largest, the bytes are
// little-endian as laid out, each kind of invalid message is refused with the field named, and
// damaged messages are either refused or decode to exactly what they encode back to.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "wire.h"
#include "wire_fuzz.h"

namespace shim::online::wire {
namespace {

// The refusal table below writes the sender out in full for each row, because there the side
// itself can be the thing that is wrong.
constexpr Direction kC = Direction::client_to_service;
constexpr Direction kS = Direction::service_to_client;

// Bob has the largest 32-bit serial, so a round trip that loses high bits of an id shows up.
// Serial 0 is not usable here, since the codec refuses it as a user id.
const OnlineId kAlice = make_user_id(7);
const OnlineId kBob = make_user_id(0xFFFFFFFF);
// The four bytes of this instance all differ, which lets the layout test see their order.
const OnlineId kLobby = make_id(kLobbyKind, kLobbyInstance, 0x0A0B0C0D);

// `count` bytes of letters, so that several made with different `first` differ.
std::string Letters(size_t count, char first = 'a') {
    std::string text(count, first);
    // The offset wraps after z, so a count of 4 with first 'y' gives "yzab". The letters cycle
    // instead of repeating one, so a shifted or dropped byte changes the text.
    for (size_t i = 0; i < count; ++i) text[i] = static_cast<char>('a' + (first - 'a' + i) % 26);
    return text;
}
Bytes Filled(size_t count) {
    Bytes bytes(count);
    // The product is cut to a byte, so index 37 gives 259 and stores 3. The values repeat only
    // after 256 bytes, which makes a lost or moved byte visible in the comparison.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return bytes;
}
template <size_t N>
std::array<uint8_t, N> Pattern(uint8_t seed) {
    std::array<uint8_t, N> bytes{};
    // Different seeds keep neighbouring arrays of one message apart, so that fields swapped by the
    // codec do not compare equal.
    for (size_t i = 0; i < N; ++i) bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}
// A map at its key count and byte limits: short distinct keys, the rest in the values.
DataMap FullMap(size_t keys, size_t bytes) {
    DataMap map;
    // Each key takes 8 bytes and its value takes the rest of its share: 32 keys in 2048 bytes give
    // 64 each, so 56 for the value, and 32 * (8 + 56) is 2048 again. The share must be at least 8,
    // or the unsigned subtraction wraps to a huge length. A total that does not divide evenly by
    // the keys leaves the map a little under its limit.
    const size_t value = bytes / keys - 8;
    // The first seven letters repeat after 26 keys, so the last character is what keeps keys
    // distinct: keys 0 and 26 both start with "abcdefg" but end in 'A' and '['. With 32 keys it
    // runs up to '`', still a printable character without a space.
    for (size_t i = 0; i < keys; ++i)
        map.push_back({Letters(7, static_cast<char>('a' + i % 26)) + char('A' + i), Letters(value)});
    return map;
}

struct Case {
    std::string name;
    Message message;
};

// A typical and a largest message of every type.
std::vector<Case> Samples() {
    std::vector<Case> cases;
    // The request id has to suit the type, since decoding enforces the type's rule: requests and
    // their replies get a nonzero id, one-way messages get 0. The body is taken by value and
    // moved, so the large payloads are not copied again here.
    auto add = [&](std::string name, uint32_t request_id, Body body) {
        cases.push_back({std::move(name), {request_id, std::move(body)}});
    };
    add("hello", 0, Hello{kAlice, "alice", 3, Pattern<32>(1)});
    add("hello max", 0, Hello{kBob, Letters(kUserNameMax), 255, Pattern<32>(200)});
    add("challenge", 0, Challenge{Pattern<32>(5), Pattern<32>(9), true});
    add("prove", 0, Prove{Pattern<32>(2), Pattern<32>(4), Pattern<64>(6)});
    add("welcome", 0, Welcome{1'700'000'000'123});
    add("refused", 0, Refused{RefusedReason::name_taken, "name taken"});
    add("refused max", 0, Refused{RefusedReason::bad_hello, Letters(kTextMax)});
    add("relay", 0, Relay{kBob, 1, SendMode::unreliable, Filled(20)});
    // The payload limit depends on the send mode, and so does the channel that DecodeAsSent picks,
    // so each mode needs its own largest sample. P2P channel 7 is the highest accepted.
    add("relay max unreliable", 0, Relay{kBob, 7, SendMode::unreliable_no_delay, Filled(kUnreliablePayloadMax)});
    add("relay max reliable", 0, Relay{kBob, 7, SendMode::reliable, Filled(kReliablePayloadMax)});
    add("relay in", 0, RelayIn{kAlice, 0, SendMode::reliable, Filled(1)});
    add("relay in max", 0, RelayIn{kAlice, 7, SendMode::reliable, Filled(kReliablePayloadMax)});
    add("relay failed", 0, RelayFailed{kBob, SessionError::target_offline});
    add("auth check", 9, AuthCheck{kBob, Filled(96)});
    add("auth check max", 0xFFFFFFFF, AuthCheck{kBob, Filled(kTicketMax)});
    // This type is valid both with a request id and without one, so it is sampled both ways, as is
    // the error message near the end.
    add("auth result reply", 9, AuthResult{kBob, AuthResponse::ok});
    add("auth result unsolicited", 0, AuthResult{kBob, AuthResponse::cancelled});
    add("ticket cancel", 0, TicketCancel{0xFEDCBA9876543210});
    add("lobby create", 1, LobbyCreate{Visibility::public_lobby, 2});
    add("lobby created", 1, LobbyCreated{Result::ok, kLobby});
    // A creation that did not succeed carries lobby id 0, and this must still decode although 0 is
    // not a lobby id.
    add("lobby created failed", 1, LobbyCreated{Result::timeout, 0});
    add("lobby join", 2, LobbyJoin{kLobby});
    add("lobby joined", 2, LobbyJoined{kLobby, EnterResponse::full});
    add("lobby leave", 0, LobbyLeave{kLobby});
    // Bob's empty map next to Alice's filled one checks that an empty list inside a list is read
    // without shifting what follows it.
    add("lobby state", 2,
        LobbyState{kLobby,
                   kAlice,
                   Visibility::public_lobby,
                   2,
                   {{kAlice, "alice", {{"ready", "1"}}}, {kBob, "bob", {}}},
                   {{"mode", "versus"}, {"stage", "3"}}});
    {
        // Everything is at its limit at once: the lobby's map at 32 keys and 2048 bytes, and every
        // member's name and map below. This checks that the limits of the parts also fit together
        // within the channel's message limit.
        LobbyState state{kLobby, kAlice, Visibility::private_lobby, kLobbyMembersMax, {}, FullMap(32, 2048)};
        // Serials start at 1 because a user id with serial 0 is refused.
        for (int i = 0; i < kLobbyMembersMax; ++i)
            state.members.push_back({make_user_id(i + 1), Letters(kUserNameMax), FullMap(8, 512)});
        add("lobby state max", 2, state);
    }
    add("lobby set", 0, LobbySet{kLobby, DataScope::own_member, "ready", "1"});
    add("lobby set max", 0, LobbySet{kLobby, DataScope::lobby, Letters(kKeyMax), Letters(kValueMax)});
    add("lobby data", 0, LobbyData{kLobby, kLobby, {{"mode", "versus"}}});
    add("lobby data member max", 0, LobbyData{kLobby, kBob, FullMap(8, 512)});
    add("lobby data max", 0, LobbyData{kLobby, kLobby, FullMap(32, 2048)});
    // In each filter the operand that its kind does not use stays 0 or empty. The round trip
    // compares whole messages, and the text filter uses not_equal because ordering compares are
    // refused for text.
    add("lobby find", 4,
        LobbyFind{Distance::close,
                  10,
                  {{FilterKind::number, "rank", Compare::greater_equal, -5, ""},
                   {FilterKind::text, "mode", Compare::not_equal, 0, "arcade"}}});
    {
        LobbyFind find{Distance::worldwide, kFindResultsMax, {}};
        // The filters are all identical, so this also holds the codec to accepting repeated keys
        // in a search.
        for (size_t i = 0; i < kFiltersMax; ++i)
            find.filters.push_back({FilterKind::text, Letters(kKeyMax), Compare::equal, 0, Letters(kValueMax)});
        add("lobby find max", 4, find);
    }
    add("lobby member", 0, LobbyMember{kLobby, kBob, kBob, MemberChange::disconnected, "bob", kAlice});
    add("lobby peek", 5, LobbyPeek{kLobby});
    add("lobby found", 4, LobbyFound{kLobby, kAlice, "alice", 1, 2, {{"mode", "versus"}}});
    add("lobby found max", 4, LobbyFound{kLobby, kAlice, Letters(kUserNameMax), 4, 4, FullMap(32, 2048)});
    add("lobby invite", 0, LobbyInvite{kLobby, kBob});
    add("lobby find done", 4, LobbyFindDone{50});
    add("lobby invited", 0, LobbyInvited{kLobby, kAlice, "alice"});
    add("friends resolve", 6, FriendsResolve{{"bob", "carol"}});
    add("friends resolve max", 6, FriendsResolve{std::vector<std::string>(kFriendsMax, Letters(kUserNameMax))});
    // A friend entry may hold id 0, unlike the invitee of a lobby invite, which must be a real
    // user id.
    add("friends", 6, Friends{{{"bob", kBob}, {"nobody", 0}}});
    add("friends max", 6, Friends{std::vector<Friend>(kFriendsMax, Friend{Letters(kUserNameMax), kBob})});
    add("board find", 7, BoardFind{"Player Rank", false, Sort::none, Display::none});
    // A board name may consist of spaces, while a space in a data key or stat name is refused.
    // Asking to create the board requires a sort, so the earlier sample without one has the create
    // flag off.
    add("board find create max", 7,
        BoardFind{std::string(kBoardNameMax, ' '), true, Sort::ascending, Display::milliseconds});
    add("board", 7, Board{12, "Player Rank", Sort::descending, Display::number, 3});
    add("board none", 7, Board{0, "Nothing", Sort::none, Display::none, 0});
    add("score upload", 8, ScoreUpload{12, Method::keep_best, 1500, {1, 2, 3, 4, 5}});
    // The extreme score and details check that signed values keep all 32 bits through the
    // encoding.
    add("score upload max", 8,
        ScoreUpload{12, Method::force, INT32_MIN, std::vector<int32_t>(kScoreDetailsMax, INT32_MAX)});
    add("score result", 8, ScoreResult{true, 12, 1500, true, 1, 0, 9});
    add("entries get", 10, EntriesGet{12, Range::around_user, -2, 2});
    add("entries", 10, Entries{12, 2, {{kAlice, "alice", 1, 1500, kNoFile, {1}}, {kBob, "bob", 2, 900, 44, {}}}});
    add("entries max", 10,
        Entries{12, 0xFFFFFFFF,
                std::vector<BoardRow>(kEntriesMax, BoardRow{kBob, Letters(kUserNameMax), INT32_MAX, INT32_MIN, 1,
                                                            std::vector<int32_t>(kScoreDetailsMax, -1)})});
    add("file attach", 11, FileAttach{12, 44});
    add("attached", 11, Attached{Result::not_found, 12});
    add("stats mirror", 0, StatsMirror{{{"wins", 3}, {"losses", -1}}});
    add("stats mirror max", 0,
        StatsMirror{std::vector<StatValue>(kStatsMax, StatValue{Letters(kStatNameMax), INT32_MIN})});
    add("file share", 12, FileShare{"replays/last.rep", Filled(733'184)});
    add("file share max", 12, FileShare{Letters(kFileNameMax), Filled(kSharedFileMax)});
    add("shared", 12, Shared{Result::ok, 44});
    // The file id must be nonzero exactly when the result is ok. A file reply has a similar rule:
    // content comes only with success, so the not found sample below leaves it empty.
    add("shared failed", 12, Shared{Result::failed, 0});
    add("file get", 13, FileGet{44});
    add("file", 13, File{Result::ok, 44, Filled(kSharedFileMax)});
    add("file not found", 13, File{Result::not_found, 44, {}});
    add("error", 0, Error{ErrorCode::not_signed_in});
    add("error reply", 3, Error{ErrorCode::malformed});
    return cases;
}

Decoded DecodeAsSent(const Message& message) {
    // Side and channel are derived from the message itself, so a refusal here is about the content
    // and not about where it arrived. A message that cannot be encoded yields empty bytes, which
    // are refused as well.
    return decode(encode(message), direction_of(type_of(message.body)), channel_of(message.body));
}

TEST(Wire, EveryTypeRoundTripsTypicalAndLargest) {
    // One flag per alternative of Body, set by variant index. A type added to Body without a
    // sample in Samples() fails the loop at the end, which reports the index.
    std::vector<bool> seen(std::variant_size_v<Body>);
    for (const Case& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        const Decoded decoded = DecodeAsSent(sample.message);
        // This has to stop the test, because the next line dereferences the decoded message.
        ASSERT_TRUE(decoded) << decoded.error;
        EXPECT_EQ(*decoded.message, sample.message);
        seen[sample.message.body.index()] = true;
    }
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "no sample of body " << i;
}

TEST(Wire, BytesAreLittleEndianAsLaidOut) {
    const std::vector<uint8_t> join = encode({0x01020304, LobbyJoin{kLobby}});
    // The envelope takes eight bytes: type 32 in two, flags 0 in two, then the request id with its
    // lowest byte first. The lobby id follows in eight more, beginning 0x0D, 0x0C, 0x0B, 0x0A for
    // the instance 0x0A0B0C0D.
    EXPECT_EQ(join, (std::vector<uint8_t>{32, 0, 0, 0, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x00, 0x84, 0x01}));
    const std::vector<uint8_t> score = encode({9, ScoreUpload{5, Method::force, -2, {1}}});
    // After the envelope come the board id in eight bytes, the method in one, the score in four, a
    // one-byte count and the single detail in four, 26 bytes in all. The score -2 is two's
    // complement, so its bytes are 0xFE followed by three 0xFF.
    EXPECT_EQ(score, (std::vector<uint8_t>{62, 0, 0, 0, 9,    0,    0,    0,    5, 0, 0, 0, 0,
                                           0,  0, 0, 2, 0xFE, 0xFF, 0xFF, 0xFF, 1, 1, 0, 0, 0}));
    const std::vector<uint8_t> set = encode({0, LobbySet{kLobby, DataScope::lobby, "k", ""}});
    // The first 16 bytes are the envelope and the lobby id. What remains is the scope, the key
    // with a length byte before it, and a lone length byte 0 for the empty value.
    EXPECT_EQ(std::vector<uint8_t>(set.begin() + 16, set.end()), (std::vector<uint8_t>{0, 1, 'k', 0}));
}

TEST(Wire, LengthsTheirFieldsCannotHoldAreNotEncoded) {
    // An empty result is how encode reports failure. The text length and the name count are single
    // bytes, so 256 is the first value that does not fit; the payload length has two bytes, so
    // there it is 65536.
    EXPECT_TRUE(encode({0, Refused{RefusedReason::version, std::string(256, 'x')}}).empty());
    EXPECT_TRUE(encode({1, FriendsResolve{std::vector<std::string>(256, "a")}}).empty());
    EXPECT_TRUE(encode({0, Relay{kBob, 0, SendMode::reliable, Bytes(65536)}}).empty());
    // Out of range but representable: written as given, refused by the reader.
    const Message long_name{0, Hello{kAlice, Letters(40), 0, {}}};
    // Checked before the refusal, since empty bytes would be refused too and the next line would
    // then prove nothing about the name. Length 40 fits the length byte but exceeds the 31 allowed
    // for a name.
    EXPECT_FALSE(encode(long_name).empty());
    EXPECT_FALSE(DecodeAsSent(long_name));
}

// Bytes of a message with one change applied.
template <class F>
std::vector<uint8_t> Edited(const Message& message, F&& edit) {
    // The change is made to the encoded bytes because some invalid forms cannot be expressed in a
    // Message, such as nonzero flags or a boolean of 2.
    std::vector<uint8_t> bytes = encode(message);
    edit(bytes);
    return bytes;
}

struct BadCase {
    std::string name;
    // Holds the complete message, envelope included. It may come from encode alone, since encode
    // writes out-of-range values as long as their fields can represent them.
    std::vector<uint8_t> bytes;
    Direction from;
    int channel;
    // Matched as a substring, so a row pins the field and the kind of fault without fixing the
    // whole wording.
    std::string error;  // a part of the reason
};

TEST(Wire, InvalidMessagesAreRefusedNamingTheField) {
    const Message leave{0, LobbyLeave{kLobby}};
    auto body = [](const Message& m) { return encode(m); };
    auto text_filter = [](Compare compare) {
        return Message{4, LobbyFind{Distance::close, 5, {{FilterKind::text, "mode", compare, 0, "x"}}}};
    };
    LobbyFind many_filters{Distance::close, 5, {}};
    // One filter over the limit of 16. The count 17 still fits its byte, so the message encodes
    // and it is the reader that has to refuse it.
    many_filters.filters.assign(kFiltersMax + 1, {FilterKind::number, "k", Compare::less, 1, ""});
    DataMap heavy;
    // The key count stays at the allowed 32 while the size goes over: 32 * (64 + 1) is 2080 bytes
    // against a limit of 2048. This way the byte limit is what must be reported, not the count.
    for (int i = 0; i < 32; ++i) heavy.push_back({Letters(64), "v"});
    std::vector<uint8_t> huge = body(leave);
    // The message becomes a valid one followed by zeros, one byte over the control limit. The
    // expected reason is the channel limit, so size has to be judged before the leftover bytes
    // after the body.
    huge.resize(kControlMessageMax + 1);

    // Rows depend on the order of the decoder's checks, so the expected reason has to be the first
    // one met. Numeric rows often sit one past a limit: name length 32 for 31, P2P channel 8 for
    // 7, 9 member keys for 8. The member map row has only 90 bytes, so that its count alone is
    // wrong. The flag row edits index 10: eight envelope bytes, the name's length at 8, its single
    // letter at 9, then the create flag.
    const std::vector<BadCase> cases = {
        {"no envelope", {1, 0, 0, 0, 0}, kC, 0, "envelope: too short"},
        {"body ends early", Edited(leave, [](auto& b) { b.pop_back(); }), kC, 0, "LOBBY_LEAVE lobby: body ends early"},
        {"trailing byte", Edited(leave, [](auto& b) { b.push_back(0); }), kC, 0, "bytes after its body"},
        {"unknown type", Edited(leave, [](auto& b) { b[0] = 44; }), kC, 0, "type 44 is unknown"},
        {"flags set", Edited(leave, [](auto& b) { b[2] = 1; }), kC, 0, "flags: not 0"},
        {"request id missing", body({0, LobbyCreate{Visibility::public_lobby, 2}}), kC, 0, "request id: missing"},
        {"request id not allowed", body({7, LobbyLeave{kLobby}}), kC, 0, "request id: not allowed"},
        {"reply without request id", body({0, LobbyJoined{kLobby, EnterResponse::success}}), kS, 0,
         "request id: missing"},
        {"wrong side", body(leave), kS, 0, "comes from a client only"},
        {"wrong side for the service", body({0, Welcome{1}}), kC, 0, "comes from the service only"},
        {"control type on the relay channel", body(leave), kC, 1, "wrong channel 1"},
        {"reliable relay on the unreliable channel", body({0, Relay{kBob, 0, SendMode::reliable, {1}}}), kC, 2,
         "mode: does not match channel 2"},
        {"unreliable relay on the reliable channel", body({0, RelayIn{kBob, 0, SendMode::unreliable, {1}}}), kS, 1,
         "mode: does not match channel 1"},
        {"file share on the control channel", body({3, FileShare{"a", {1}}}), kC, 0, "wrong channel 0"},
        {"no such channel", body(leave), kC, 4, "channel 4 does not exist"},
        {"over the channel limit", huge, kC, 0, "over channel 0's limit"},
        {"name too long", body({0, Hello{kAlice, Letters(32), 0, {}}}), kC, 0, "name: length 32 outside 1..31"},
        {"empty name", body({0, Hello{kAlice, "", 0, {}}}), kC, 0, "name: length 0"},
        {"unreliable payload too long", body({0, Relay{kBob, 0, SendMode::unreliable, Bytes(1201)}}), kC, 2,
         "payload: length 1201"},
        {"reliable payload too long", body({0, Relay{kBob, 0, SendMode::reliable, Bytes(4097)}}), kC, 1,
         "payload: length 4097"},
        {"empty payload", body({0, Relay{kBob, 0, SendMode::reliable, {}}}), kC, 1, "payload: length 0"},
        {"P2P channel over 7", body({0, Relay{kBob, 8, SendMode::reliable, {1}}}), kC, 1, "channel: over 7"},
        {"ticket too short", body({1, AuthCheck{kBob, Bytes(63)}}), kC, 0, "ticket: length 63"},
        {"too many filters", body({4, many_filters}), kC, 0, "filters: count 17 over 16"},
        {"lobby data over its bytes", body({0, LobbyData{kLobby, kLobby, heavy}}), kS, 0, "data: over its byte limit"},
        {"member data over its keys", body({0, LobbyData{kLobby, kBob, FullMap(9, 90)}}), kS, 0,
         "data: count 9 over 8"},
        {"unknown refusal", body({0, Refused{static_cast<RefusedReason>(7), ""}}), kS, 0, "reason: unknown value 7"},
        {"unknown auth response", body({0, AuthResult{kBob, static_cast<AuthResponse>(2)}}), kS, 0,
         "response: unknown value 2"},
        {"unknown compare", body(text_filter(static_cast<Compare>(6))), kC, 0, "compare: unknown value 6"},
        {"text filter ordering", body(text_filter(Compare::less)), kC, 0, "compare: a text filter"},
        {"flag not 0 or 1", Edited({7, BoardFind{"b", false, Sort::none, Display::none}}, [](auto& b) { b[10] = 2; }),
         kC, 0, "create: not 0 or 1"},
        {"creating without a sort", body({7, BoardFind{"b", true, Sort::none, Display::number}}), kC, 0,
         "create: needs a sort"},
        {"max members 0", body({1, LobbyCreate{Visibility::public_lobby, 0}}), kC, 0, "max: outside 1..4"},
        {"user id as a lobby", body({0, LobbyLeave{kBob}}), kC, 0, "lobby: not a lobby id"},
        {"lobby id as a user", body({0, Relay{kLobby, 0, SendMode::reliable, {1}}}), kC, 1, "target: not a user id"},
        {"serial 0", body({0, LobbyInvite{kLobby, make_user_id(0)}}), kC, 0, "invitee: not a user id"},
        {"ticket id 0", body({0, TicketCancel{0}}), kC, 0, "ticket: is 0"},
        {"data of another lobby", body({0, LobbyData{kLobby, make_id(kLobbyKind, kLobbyInstance, 1), {}}}), kS, 0,
         "subject: neither the lobby nor a user"},
        {"content with a failure", body({13, File{Result::failed, 44, {1}}}), kS, 3, "content: length 1"},
        {"shared without a file", body({12, Shared{Result::ok, 0}}), kS, 0, "file: given exactly when shared"},
        {"control byte in a text", body({0, LobbySet{kLobby, DataScope::lobby, "k", "a\x01"}}), kC, 0,
         "value: byte 1 not allowed"},
        {"delete byte in a text", body({0, Refused{RefusedReason::version, "\x7F"}}), kS, 0, "text: byte 127"},
        {"space in a key", body({0, LobbySet{kLobby, DataScope::lobby, "a b", "1"}}), kC, 0, "key: byte 32"},
        {"space in a stat name", body({0, StatsMirror{{{"a b", 1}}}}), kC, 0, "name: byte 32"},
    };
    for (const BadCase& bad : cases) {
        const Decoded decoded = decode(bad.bytes, bad.from, bad.channel);
        // These expectations do not stop the test, so one run reports every row that misbehaves.
        EXPECT_FALSE(decoded) << bad.name;
        EXPECT_NE(decoded.error.find(bad.error), std::string::npos)
            << bad.name << ": \"" << decoded.error << "\" does not say \"" << bad.error << "\"";
    }
}

TEST(Wire, RefusedRequestsKeepTheirEnvelopeForTheAnswer) {
    // A user id stands where a lobby id belongs, so the envelope is fine and only the body is
    // refused. The request id and type must survive that, because whoever answers needs them to
    // tell the sender which request failed.
    const Decoded decoded = decode(encode({77, LobbyJoin{kAlice}}), kC, kControlChannel);
    ASSERT_FALSE(decoded);
    ASSERT_TRUE(decoded.envelope);
    EXPECT_EQ(decoded.envelope->request_id, 77u);
    EXPECT_EQ(type_name(decoded.envelope->type), "LOBBY_JOIN");
}

// Damages the bytes with a byte flip, a truncation or an insertion chosen by the generator.
void Mutate(std::vector<uint8_t>& bytes, std::mt19937& random) {
    // Values around the borders the codec checks: 0 and 1 for flags, 0x1F to 0x21 around the
    // space, 0x7E to 0x80 around the delete byte, and the largest byte.
    static constexpr uint8_t kEdgeBytes[] = {0, 1, 0x1F, 0x20, 0x21, 0x7E, 0x7F, 0x80, 0xFF};
    // The position is drawn before the kind of damage, and empty input takes 0 to avoid a modulo
    // by zero. Reordering or adding draws changes every later mutation of a seeded run.
    const size_t at = bytes.empty() ? 0 : random() % bytes.size();
    switch (random() % 4) {
        case 0:
            // Flipping one bit is certain to change the byte, while the edge byte in the next case
            // may equal what is already there.
            if (!bytes.empty()) bytes[at] ^= static_cast<uint8_t>(1 << (random() % 8));
            break;
        case 1:
            if (!bytes.empty()) bytes[at] = kEdgeBytes[random() % std::size(kEdgeBytes)];
            break;
        case 2:
            // The position is below the size, so at least one byte goes, and position 0 empties
            // the message. Later steps must therefore cope with empty bytes.
            bytes.resize(at);
            break;
        default:
            // Inserts before an existing byte and so shifts the rest; only an empty message gets
            // its new byte at the end.
            bytes.insert(bytes.begin() + static_cast<long>(at), kEdgeBytes[random() % std::size(kEdgeBytes)]);
    }
}

TEST(Wire, DamagedMessagesAreRefusedOrDecodeToThemselves) {
    std::vector<std::vector<uint8_t>> seeds;
    for (const Case& sample : Samples()) {
        std::vector<uint8_t> bytes = encode(sample.message);
        // Larger samples are left out because each round copies its seed and decodes it for every
        // side and channel, including channel numbers just outside the valid range.
        if (bytes.size() <= kRelayMessageMax) seeds.push_back(std::move(bytes));
    }
    // A fixed seed makes every run produce the same damage, so the round number in a failure is
    // enough to reproduce it.
    std::mt19937 random(20260059);
    int valid = 0, refused = 0;
    for (int round = 0; round < 200'000; ++round) {
        // A fresh copy each round keeps damage from building up in the seeds, which are used in
        // turn.
        std::vector<uint8_t> bytes = seeds[round % seeds.size()];
        // One to three steps. They can cancel out, for instance by flipping the same bit twice,
        // which does no harm: an intact message must keep the same promises.
        for (auto steps = 1 + random() % 3; steps > 0; --steps) Mutate(bytes, random);
        const wire_fuzz::Outcome outcome = wire_fuzz::DecodeEverywhere(bytes);
        ASSERT_EQ(outcome.broken, "") << "round " << round;
        // The conditional picks the counter to increment, so each round counts exactly once and
        // the two add up to the number of rounds.
        ++(outcome.accepted > 0 ? valid : refused);
    }
    // Both outcomes occur, so the damage reaches past the envelope checks.
    EXPECT_GT(valid, 5000);
    // Both floors depend on the samples and on Mutate, so changing either one shifts the counts
    // they are compared with.
    EXPECT_GT(refused, 50000);
}

TEST(Wire, EveryTruncationOfEverySampleIsRefused) {
    for (const Case& sample : Samples()) {
        const std::vector<uint8_t> bytes = encode(sample.message);
        if (bytes.size() > kRelayMessageMax) continue;
        // Runs from no bytes at all to one byte short; the full length is excluded because it is
        // valid.
        for (size_t length = 0; length < bytes.size(); ++length) {
            const wire_fuzz::Outcome outcome = wire_fuzz::DecodeEverywhere({bytes.data(), length});
            ASSERT_EQ(outcome.broken, "") << sample.name << " cut to " << length;
            // The check for broken promises is not enough here: a shortened message that decoded
            // and encoded back to itself would pass it. Requiring no acceptance also catches a
            // field that simply runs to the end of the message instead of stating its length.
            ASSERT_EQ(outcome.accepted, 0) << sample.name << " cut to " << length;
        }
    }
}

}  // namespace
}  // namespace shim::online::wire
