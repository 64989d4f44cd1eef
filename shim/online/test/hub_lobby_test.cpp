// Lobbies between real clients through the test hub: who may write what, forged writes, owners
// and members coming and going, searches with their filters and order, joins, peeks at lobbies
// the player is not in, and the data limits.
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "wire.h"

namespace shim::online::hub_lobby_test {
namespace {

using hub_fixture::Recorder;

// Tests add clients to the hub, make calls through them and run frames until the answers arrive,
// then check what the clients report, in places against the lobby the hub itself holds. The
// helpers here wrap calls that answer with a result: they wait through Await, check the answer and
// hand back a plain value. Other writes and requests need a Settle before their effects are read,
// since messages move only as frames run. The helpers check with EXPECT, so a failure inside one
// lets the test go on with a fallback value. Recorders are made after the setup, so their counts
// begin with the steps under test.
class HubLobbyTest : public hub_fixture::HubClientTest {
public:
    OnlineId Create(Client& owner, Visibility visibility, int max_members) {
        // The call is issued before Await starts running frames. Await gives up one second after
        // the client's own call timeout, so a timed out call still comes back as a result and not
        // as an empty optional.
        const std::optional<LobbyCreated> created =
            Await<LobbyCreated>(owner, owner.create_lobby(visibility, max_members));
        EXPECT_TRUE(created && created->result == Result::ok);
        // An id of 0 stands for no lobby, and the test that asked runs on with it after the failed
        // expectation.
        return created ? created->lobby : 0;
    }
    EnterResponse Join(Client& joiner, OnlineId lobby) {
        const std::optional<LobbyEntered> entered = Await<LobbyEntered>(joiner, joiner.join_lobby(lobby));
        // Checks only that an answer came and names the lobby asked for. A refusal passes here, so
        // callers compare the response themselves.
        EXPECT_TRUE(entered && entered->lobby == lobby);
        // A missing answer also gives failed, but then the expectation above has already marked
        // the test as failed.
        return entered ? entered->response : EnterResponse::failed;
    }
    std::vector<OnlineId> Find(Client& searcher, const LobbyQuery& query) {
        const std::optional<LobbyList> list = Await<LobbyList>(searcher, searcher.find_lobbies(query));
        std::vector<OnlineId> found;
        // No answer looks the same to the caller as an empty list, so a test that expects nothing
        // cannot tell the two apart.
        if (!list) return found;
        for (int i = 0; i < list->count; ++i) found.push_back(searcher.lobby_at(i));
        // Reading one past the last result must give 0, and for an empty list that is index 0.
        EXPECT_EQ(searcher.lobby_at(list->count), 0u);
        return found;
    }
    void SetData(Client& owner, OnlineId lobby, const std::string& key, const std::string& value) {
        // The return value only says that the client took the write. Settle then carries it to the
        // hub and the update back, so later steps can rely on it.
        EXPECT_TRUE(owner.set_lobby_data(lobby, key, value)) << key;
        Settle();
    }
};

// ---- Who writes -----------------------------------------------------------------------------------

TEST_F(HubLobbyTest, OnlyTheOwnerWritesLobbyDataAndAForgedWriteGivesTheGuestTheMapBack) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    const OnlineId lobby = Create(alice, Visibility::public_lobby, 2);
    ASSERT_EQ(Join(bob, lobby), EnterResponse::success);
    // Subscribed only after Bob's join, so data events from entering the lobby do not shift the
    // indexes used below.
    Recorder<LobbyDataChanged> alice_changes(alice);
    Recorder<LobbyDataChanged> bob_changes(bob);

    // The writer gets its own change back, as every member does.
    EXPECT_TRUE(alice.set_lobby_data(lobby, "mode", "ranked"));
    Settle();
    ASSERT_EQ(alice_changes.seen.size(), 1u);
    EXPECT_EQ(alice_changes.seen[0].subject, lobby);
    EXPECT_TRUE(alice_changes.seen[0].success);
    ASSERT_EQ(bob_changes.seen.size(), 1u);
    EXPECT_EQ(bob.lobby_data(lobby, "mode"), "ranked");

    // Bob's own client refuses this before a frame has run, so the hub's check has to be reached
    // another way.
    EXPECT_FALSE(bob.set_lobby_data(lobby, "mode", "casual"));
    const wire::Message forged{
        .request_id = 0,
        .body = wire::LobbySet{.lobby = lobby, .scope = wire::DataScope::lobby, .key = "mode", .value = "casual"}};
    // Injecting the encoded message as Bob's goes around his client's check and puts the write in
    // front of the hub.
    hub_.inject(bob, wire::encode(forged), wire::kControlChannel);
    Settle();
    EXPECT_EQ(hub_.lobby(lobby)->data.at("mode"), "ranked");
    EXPECT_EQ(bob.lobby_data(lobby, "mode"), "ranked");
    EXPECT_EQ(alice.lobby_data(lobby, "mode"), "ranked");
    ASSERT_EQ(bob_changes.seen.size(), 2u);  // the map came back to the forger only
    EXPECT_EQ(bob_changes.seen[1].subject, lobby);
    EXPECT_EQ(alice_changes.seen.size(), 1u);

    // A member writes its own entry, and everyone reads it.
    EXPECT_TRUE(bob.set_member_data(lobby, "ready", "1"));
    Settle();
    EXPECT_EQ(alice.member_data(lobby, bob.self_id(), "ready"), "1");
    EXPECT_EQ(bob.member_data(lobby, bob.self_id(), "ready"), "1");
    ASSERT_EQ(bob_changes.seen.size(), 3u);
    // The subject tells the two kinds of change apart: it is the lobby's id for lobby data and the
    // member's id for that member's entry.
    EXPECT_EQ(bob_changes.seen[2].subject, bob.self_id());
}

TEST_F(HubLobbyTest, OwnershipMovesWhenTheOwnerLeavesAndALostConnectionIsReportedAsDisconnected) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    Client& carol = Add("carol");
    const OnlineId lobby = Create(alice, Visibility::public_lobby, 3);
    ASSERT_EQ(Join(bob, lobby), EnterResponse::success);
    ASSERT_EQ(Join(carol, lobby), EnterResponse::success);
    Recorder<LobbyMembersChanged> bob_members(bob);
    Recorder<LobbyMembersChanged> carol_members(carol);

    EXPECT_TRUE(alice.leave_lobby(lobby));
    // No frame has run since the call, so the leaver's own client must drop the lobby at once
    // without waiting for the hub.
    EXPECT_EQ(alice.member_count(lobby), 0);
    Settle();
    for (Client* member : {&bob, &carol}) {
        // Bob joined before Carol and is expected to take over. Asking both clients shows that
        // they agree on the new owner.
        EXPECT_EQ(member->lobby_owner(lobby), bob.self_id());
        EXPECT_EQ(member->member_count(lobby), 2);
    }
    // One event for the departure and none for the change of owner, which the client reports only
    // through lobby_owner.
    ASSERT_EQ(bob_members.seen.size(), 1u);
    EXPECT_EQ(bob_members.seen[0].changed, alice.self_id());
    EXPECT_EQ(bob_members.seen[0].change, static_cast<uint8_t>(MemberChange::left));

    hub_.disconnect(carol);
    // Frames rounds up to whole frames, so at least the peer timeout and one further frame pass,
    // enough to notice the silence and deliver the event.
    Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs);
    ASSERT_EQ(bob_members.seen.size(), 2u);
    EXPECT_EQ(bob_members.seen[1].changed, carol.self_id());
    EXPECT_EQ(bob_members.seen[1].change, static_cast<uint8_t>(MemberChange::disconnected));
    EXPECT_EQ(bob.member_count(lobby), 1);
    // Carol's side: every other member reported disconnected, then the lobby is dropped.
    ASSERT_EQ(carol_members.seen.size(), 2u);
    EXPECT_EQ(carol_members.seen[1].changed, bob.self_id());
    EXPECT_EQ(carol_members.seen[1].change, static_cast<uint8_t>(MemberChange::disconnected));
    EXPECT_EQ(carol.member_count(lobby), 0);
    // The lobby outlives both departures and keeps Bob. The pointer is checked first because the
    // next line reads through it.
    ASSERT_TRUE(hub_.lobby(lobby));
    EXPECT_EQ(hub_.lobby(lobby)->members.size(), 1u);
}

// ---- Searches -------------------------------------------------------------------------------------

TEST_F(HubLobbyTest, FiltersAndDistances) {
    Client& far = Add("far", {.region = 2, .friends = {}});
    Client& alice = Add("alice", {.region = 1, .friends = {}});
    Client& bob = Add("bob", {.region = 1, .friends = {}});
    const OnlineId far_lobby = Create(far, Visibility::public_lobby, 2);  // made first, listed last
    const OnlineId lobby = Create(alice, Visibility::public_lobby, 2);
    // The last two values are there to fail as numbers: "5x" has a trailing letter, and
    // 99999999999 is beyond the 2147483647 that a filter's 32-bit number can hold.
    for (const auto& [key, value] : {std::pair{"level", "5"}, {"name", "dojo"}, {"bad", "5x"}, {"huge", "99999999999"}})
        SetData(alice, lobby, key, value);

    using enum Compare;
    struct Case {
        LobbyFilter filter;
        bool listed;
    };
    auto number = [](const char* key, Compare compare, int32_t value) {
        return LobbyFilter{.key = key, .is_number = true, .number = value, .text = {}, .compare = compare};
    };
    auto text = [](const char* key, Compare compare, const char* value) {
        return LobbyFilter{.key = key, .is_number = false, .number = 0, .text = value, .compare = compare};
    };
    // Each comparison is tried around the stored 5, so less with 6 matches and less with 5 does
    // not. A missing or unreadable number fails the filter whatever the comparison: "missing" is
    // not listed even for not_equal, nor "huge" for greater than 0. Text is compared with case, so
    // "Dojo" does not match "dojo".
    const Case cases[] = {
        {number("level", equal, 5), true},          {number("level", not_equal, 5), false},
        {number("level", less, 6), true},           {number("level", less, 5), false},
        {number("level", less_equal, 5), true},     {number("level", greater, 5), false},
        {number("level", greater, 4), true},        {number("level", greater_equal, 5), true},
        {number("level", greater_equal, 6), false}, {number("missing", not_equal, 1), false},
        {number("bad", equal, 5), false},           {number("huge", greater, 0), false},
        {text("name", equal, "dojo"), true},        {text("name", not_equal, "dojo"), false},
        {text("name", equal, "Dojo"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.key + " " + std::to_string(static_cast<int>(c.filter.compare)));
        LobbyQuery query;
        query.filters = {c.filter};
        EXPECT_EQ(Find(bob, query), c.listed ? std::vector<OnlineId>{lobby} : std::vector<OnlineId>{});
    }

    LobbyQuery close;
    // A query left at its default distance stays within Bob's region 1 and leaves out the lobby in
    // region 2.
    EXPECT_EQ(Find(bob, close), std::vector<OnlineId>{lobby});
    for (Distance distance : {Distance::near, Distance::far, Distance::worldwide}) {
        LobbyQuery query;
        query.distance = distance;
        // The lobby in the searcher's own region comes first although the other was made earlier,
        // so nearness goes before creation order.
        EXPECT_EQ(Find(bob, query), (std::vector<OnlineId>{lobby, far_lobby}));
    }
}

TEST_F(HubLobbyTest, PrivateFullAndOwnLobbiesAreNeverListedAndResultsKeepCreationOrder) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    Client& carol = Add("carol");
    Create(alice, Visibility::private_lobby, 2);
    Create(alice, Visibility::public_lobby, 1);  // full with its owner
    Create(bob, Visibility::public_lobby, 2);    // bob's own
    std::vector<OnlineId> carols;
    // Create waits for each answer before the next call, so the ids are stored in creation order
    // and can be compared directly with the search result.
    for (int i = 0; i < 3; ++i) carols.push_back(Create(carol, Visibility::public_lobby, 4));

    EXPECT_EQ(Find(bob, LobbyQuery{}), carols);
    LobbyQuery two;
    two.max_results = 2;
    // The limit cuts the end of the ordered list: of three matches the two oldest stay.
    EXPECT_EQ(Find(bob, two), (std::vector<OnlineId>{carols[0], carols[1]}));
    // Each listed lobby's owner comes with it.
    EXPECT_EQ(bob.lobby_owner(carols[1]), carol.self_id());
    EXPECT_EQ(bob.user_name(carol.self_id()), "carol");
}

// ---- Joins and peeks ------------------------------------------------------------------------------

TEST_F(HubLobbyTest, JoinResponses) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    Client& carol = Add("carol");
    const OnlineId open = Create(alice, Visibility::public_lobby, 4);
    // With room for one, the owner alone fills it. The join is expected to answer full, not to be
    // refused for being private.
    const OnlineId full = Create(alice, Visibility::private_lobby, 1);
    std::vector<OnlineId> others;
    for (int i = 0; i < 3; ++i) others.push_back(Create(carol, Visibility::public_lobby, 4));

    struct Case {
        const char* what;
        OnlineId lobby;
        EnterResponse response;
    };
    // The order matters, because each success adds to the lobbies Bob is in. Starting from his
    // own, open makes two, others[0] three and others[1] four. Repeating a join succeeds without
    // adding to the count, even at four, and others[2] then fails although it has room.
    const Case cases[] = {
        {"open", open, EnterResponse::success},
        {"member already", open, EnterResponse::success},
        {"full", full, EnterResponse::full},
        {"no such lobby", make_lobby_id(0x7fff'fff0u), EnterResponse::no_such_lobby},
        {"third", others[0], EnterResponse::success},
        {"fourth", others[1], EnterResponse::success},
        {"fourth again", others[1], EnterResponse::success},
        {"a fifth lobby", others[2], EnterResponse::failed},
    };
    // Bob's own lobby, open, others[0] and others[1] make four: a fifth fails.
    Create(bob, Visibility::private_lobby, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Join(bob, c.lobby), c.response);
    }
    // Alice and Bob: his second join of the same lobby did not enter him twice.
    EXPECT_EQ(hub_.lobby(open)->members.size(), 2u);
}

TEST_F(HubLobbyTest, ScriptedAnswersReachTheCaller) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    const OnlineId lobby = Create(alice, Visibility::public_lobby, 2);

    // The lobby has a free place, so full can only come from the script.
    hub_.script_next(bob, test::AnswerKind::lobby_entered, static_cast<int>(EnterResponse::full));
    EXPECT_EQ(Join(bob, lobby), EnterResponse::full);
    EXPECT_EQ(bob.member_count(lobby), 0);

    hub_.script_next(alice, test::AnswerKind::lobby_created, test::kSwallowed);
    const uint64_t asked = hub_.now_ms();
    // Awaited directly because Create expects ok, which a swallowed answer cannot give.
    const std::optional<LobbyCreated> created =
        Await<LobbyCreated>(alice, alice.create_lobby(Visibility::public_lobby, 2));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->result, Result::timeout);
    // Measured on the hub's clock, which moves 16 ms a frame, so the wait is simulated time.
    EXPECT_GE(hub_.now_ms() - asked, Client::kCallTimeoutMs);

    hub_.script_next(bob, test::AnswerKind::lobby_entered, test::kSwallowed);
    const std::optional<LobbyEntered> entered = Await<LobbyEntered>(bob, bob.join_lobby(lobby));
    ASSERT_TRUE(entered);
    // A join that gets no answer is told apart from a refusal by this flag, where a create reports
    // it in its result.
    EXPECT_TRUE(entered->transport_failed);
}

TEST_F(HubLobbyTest, ALobbyNotJoinedHasNoMembersButItsDataCanBeRequested) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    const OnlineId lobby = Create(alice, Visibility::private_lobby, 2);
    SetData(alice, lobby, "map", "harbour");
    Recorder<LobbyDataChanged> changes(bob);

    EXPECT_TRUE(bob.request_lobby_data(lobby));
    // Asking for a lobby that does not exist is accepted too. The failure shows only later, as an
    // event with success false.
    EXPECT_TRUE(bob.request_lobby_data(make_lobby_id(0x7fff'fff0u)));
    Settle();
    ASSERT_EQ(changes.seen.size(), 2u);
    EXPECT_EQ(changes.seen[0].lobby, lobby);
    EXPECT_EQ(changes.seen[0].subject, lobby);
    EXPECT_TRUE(changes.seen[0].success);
    EXPECT_FALSE(changes.seen[1].success);
    EXPECT_EQ(bob.lobby_data(lobby, "map"), "harbour");
    EXPECT_EQ(bob.lobby_owner(lobby), alice.self_id());
    // Having the data does not make Bob a member: the count stays 0 and the first member slot
    // reads as 0.
    EXPECT_EQ(bob.member_count(lobby), 0);
    EXPECT_EQ(bob.member_at(lobby, 0), 0u);
}

// ---- Limits ---------------------------------------------------------------------------------------

TEST_F(HubLobbyTest, DataLimits) {
    Client& alice = Add("alice");
    const OnlineId lobby = Create(alice, Visibility::public_lobby, 2);
    // Both strings are exactly at their limit, so adding one character below tests the first
    // length that is refused.
    const std::string key64(wire::kKeyMax, 'k');
    const std::string value255(wire::kValueMax, 'v');

    // Single entries: the key and value sizes, and bytes a key may not hold.
    EXPECT_TRUE(alice.set_lobby_data(lobby, key64, "1"));
    EXPECT_FALSE(alice.set_lobby_data(lobby, key64 + "k", "1"));
    EXPECT_FALSE(alice.set_lobby_data(lobby, "", "1"));
    EXPECT_FALSE(alice.set_lobby_data(lobby, "two words", "1"));
    EXPECT_TRUE(alice.set_lobby_data(lobby, "v", value255));
    EXPECT_FALSE(alice.set_lobby_data(lobby, "v", value255 + "v"));
    Settle();
    // Only the two accepted writes arrived, and the refused ones left nothing behind.
    EXPECT_EQ(hub_.lobby(lobby)->data.size(), 2u);
    EXPECT_TRUE(alice.set_lobby_data(lobby, key64, ""));  // an empty value removes the key
    EXPECT_TRUE(alice.set_lobby_data(lobby, "v", ""));
    Settle();
    EXPECT_TRUE(hub_.lobby(lobby)->data.empty());

    // The map as a whole: 32 keys, then 2048 bytes. Whatever the client lets through, the service
    // keeps the map within them and the client's cache agrees with it.
    for (size_t i = 0; i < wire::kLobbyDataKeysMax + 1; ++i)
        alice.set_lobby_data(lobby, "key" + std::to_string(i), "1");
    Settle();
    EXPECT_EQ(hub_.lobby(lobby)->data.size(), wire::kLobbyDataKeysMax);
    // The loop wrote one key too many, numbered from 0, so the last one carries the limit as its
    // number and is the one missing.
    EXPECT_EQ(alice.lobby_data(lobby, "key" + std::to_string(wire::kLobbyDataKeysMax)), "");
    // Empties the map again, so that the next step runs into the byte limit and not the key limit.
    for (size_t i = 0; i < wire::kLobbyDataKeysMax; ++i) alice.set_lobby_data(lobby, "key" + std::to_string(i), "");
    Settle();
    // Each entry takes a one-byte key and 255 bytes of value. Eight come to 2048, and the ninth,
    // "i", would make 2304.
    for (int i = 0; i < 9; ++i) alice.set_lobby_data(lobby, std::string(1, static_cast<char>('a' + i)), value255);
    Settle();
    const auto data = hub_.lobby(lobby)->data;
    EXPECT_EQ(data.size(), 8u);  // 8 × 256 bytes fill the 2048
    EXPECT_EQ(alice.lobby_data(lobby, "i"), "");

    // A member's own entry: 8 keys and 512 bytes.
    for (int i = 0; i < 9; ++i) alice.set_member_data(lobby, "m" + std::to_string(i), "1");
    Settle();
    // Alice is the sole member, so hers is entry 0. Nine entries of three bytes are only 27 bytes,
    // so it is the key count that stops "m8".
    EXPECT_EQ(hub_.lobby(lobby)->members[0].data.size(), wire::kMemberDataKeysMax);
    EXPECT_EQ(alice.member_data(lobby, alice.self_id(), "m8"), "");
}

}  // namespace
}  // namespace shim::online::hub_lobby_test
