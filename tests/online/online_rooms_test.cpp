// The rooms on the test hub: the lobby data a created room publishes, the search filters, what a
// search keeps of the lobbies found and the delay probes to their owners, slow rooms, joining a
// found or an invited room, kicks and leaving, the room lost with the service, and that every
// operation ends at busy 0 whatever becomes of its call.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "room_world.h"

namespace application {
namespace {

using namespace room_world;

// ---- Completion ----------------------------------------------------------------------------------

TEST(RoomCompletion, TenMatchesHeadStartCappedAtOneAndTheLevelAboveSevenTenths) {
    struct Case {
        uint32_t finished, started;
        float ratio;
        int32_t level;
    };
    // The ratio is (finished + 10) / (started + 10), at most 1. For 4 of 10 that is 14/20 = 0.7,
    // still level 1; for 5 of 10 it is 15/20 = 0.75, level 0; 30 of 10 would be 2 and is capped.
    const Case cases[] = {
        {0, 0, 1.0f, 0},    // a new player
        {0, 10, 0.5f, 1},   // none of ten finished
        {4, 10, 0.7f, 1},   // exactly 0.7 is not above it
        {5, 10, 0.75f, 0},  // just above
        {30, 10, 1.0f, 0},  // more finished than started: capped
    };
    for (const Case& c : cases) {
        OnlinePlayRecord record{};
        record.rankedFinished = c.finished;
        record.rankedStarted = c.started;
        EXPECT_FLOAT_EQ(RoomCompletionRatio(record), c.ratio) << c.finished << "/" << c.started;
        EXPECT_EQ(RoomCompletionLevel(record), c.level) << c.finished << "/" << c.started;
    }
}

// ---- Create --------------------------------------------------------------------------------------

TEST(RoomCreate, TheLobbyDataFollowsTheOptionsInOrderWithTheOmissions) {
    struct Case {
        const char* what;
        RoomOptions options;
        bool signedInWithRecord;
        std::vector<std::string> expected;  // "$" stands for the owner's id
    };
    // Every optional setting gets a value, so each of its keys has to appear. The zero for
    // playerLevel matters: zero is a value to publish, not a sign that nothing was chosen.
    RoomOptions valued = RoomOfKind(kRoomPrivate);
    valued.name = "mine";
    valued.friendsOnly = 1;
    valued.roundTime = 2;
    valued.voice = 1;
    valued.playerLevel = 0;
    valued.netLevel = 2;
    RoomOptions ranked = RoomOfKind(kRoomRanked);
    ranked.battleComplete = 0;
    RoomOptions standard = RoomOfKind(kRoomStandard);
    standard.name = "room";
    // The lists fix the order as well as the contents. Settings left at "any" are omitted, except
    // play_time, which is written as 4. A ranked room always states its preference, but its level
    // only when there is a record to compute it from.
    const Case cases[] = {
        {"standard, all any",
         standard,
         true,
         {"robby_name=room", "beta_version=1", "play_time=4", "owner_id=$", "matching_type=1"}},
        {"private, every value set",
         valued,
         false,
         {"robby_name=mine", "friends_only=1", "beta_version=1", "play_time=2", "voice_chat=1", "player_level=0",
          "net_level=2", "owner_id=$", "matching_type=2"}},
        {"ranked with a record (15/20: level 0)",
         ranked,
         true,
         {"robby_name=", "beta_version=1", "play_time=4", "battle_complete_level=0", "battle_complete_preference=0",
          "owner_id=$", "matching_type=0"}},
        {"ranked without a record",
         RoomOfKind(kRoomRanked),
         false,
         {"robby_name=", "beta_version=1", "play_time=4", "battle_complete_preference=1", "owner_id=$",
          "matching_type=0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomWorld world;
        world.device.status = c.signedInWithRecord ? kAccountOnline : kAccountIdle;
        world.device.record = c.signedInWithRecord ? &world.record : nullptr;
        // 5 finished of 10 started gives 15/20 = 0.75, just above the limit, hence level 0 in the
        // ranked case. The signed-out cases have the same numbers but no record pointer, so
        // nothing may come from them.
        world.record.rankedFinished = 5;
        world.record.rankedStarted = 10;
        RoomSide& owner = world.AddSide("owner");
        ASSERT_TRUE(world.CreateRoom(owner, c.options));
        world.Frames(5);  // the data reaches the service

        std::vector<std::string> expected = c.expected;
        // The owner's id is known only after AddSide, so the placeholder is filled in here. Each
        // expected line has at least its key and "=", so back() never meets an empty string.
        for (std::string& line : expected)
            if (line.back() == '$') line = line.substr(0, line.size() - 1) + std::to_string(owner.id());
        std::vector<std::string> written = owner.Writes("set_lobby_data");
        EXPECT_EQ(written, expected);
        const std::vector<std::string> members = owner.Writes("set_member_data");
        // Creating a room writes one member value, the message; a game_play value would show up
        // here as a second entry.
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].rfind("message=", 0), 0u);

        const OnlineId lobby = owner.front->LobbyId();
        // The lists above show what the front asked for. This view shows what the hub stored, so a
        // value the service refused would be noticed here.
        const std::optional<shim::online::test::LobbyView> view = world.hub().lobby(lobby);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->data.at("owner_id"), std::to_string(owner.id())) << "the service took every value";
        EXPECT_EQ(view->visibility, c.options.kind == kRoomPrivate ? shim::online::Visibility::private_lobby
                                                                   : shim::online::Visibility::public_lobby);
        EXPECT_EQ(view->max_members, 2);
        EXPECT_EQ(owner.player->match->LobbyId(), lobby) << "the session knows the room";
        EXPECT_TRUE(owner.front->IsHost());
        EXPECT_EQ(owner.front->GetRoomMemberCount(), 1);
        EXPECT_EQ(owner.front->GetRoomSettings(), c.options);
        EXPECT_EQ(owner.front->IsInviteOnly(), c.options.kind == kRoomPrivate);
    }
}

TEST(RoomCreate, EachCreatedResultHasItsError) {
    struct Case {
        int code;
        int32_t error;
    };
    const Case cases[] = {
        {2, kMatchingErrorUnknown},                                  // failed
        {3, kMatchingErrorSignedOut},                                // no connection
        {9, kMatchingErrorUnknown},                                  // not found
        {10, kMatchingErrorUnknown},                                 // busy
        {shim::online::test::kSwallowed, kMatchingErrorServerBusy},  // no answer: the call times out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RoomWorld world;
        RoomSide& owner = world.AddSide("owner");
        // The answer is scripted before the request, since it applies to this client's next answer
        // of that kind.
        world.hub().script_next(owner.client(), AnswerKind::lobby_created, c.code);
        owner.front->CreateRoom(RoomOfKind(kRoomStandard));
        // Settle must succeed even for the swallowed answer: the operation then ends by its own
        // timeout, with a different error from those of the answers that did come.
        EXPECT_TRUE(world.Settle(owner));
        EXPECT_EQ(owner.front->GetLastError(), c.error);
        EXPECT_EQ(owner.front->LobbyId(), 0u);
        EXPECT_EQ(owner.front->GetRoomMemberCount(), 0);
    }
}

TEST(RoomCreate, ASecondRequestBeforeTheStepReplacesTheFirst) {
    RoomWorld world;
    RoomSide& owner = world.AddSide("owner");
    RoomOptions first = RoomOfKind(kRoomStandard);
    first.name = "first";
    RoomOptions second = RoomOfKind(kRoomPrivate);
    second.name = "second";
    owner.front->CreateRoom(first);
    owner.front->CreateRoom(second);
    // CreateRoom only stores the request and the next frame's step sends it. That is why a second
    // call before any frame can replace the first and only one lobby is made.
    EXPECT_EQ(owner.front->BusyState(), OnlineMatchingImpl::kRequested);
    ASSERT_TRUE(world.Settle(owner));
    EXPECT_EQ(owner.Calls("create_lobby ").size(), 1u);
    EXPECT_EQ(owner.front->GetRoomSettings().name, "second");
    EXPECT_EQ(world.hub().lobby(owner.front->LobbyId())->visibility, shim::online::Visibility::private_lobby);
}

// ---- Search --------------------------------------------------------------------------------------

TEST(RoomSearch, TheFiltersFollowTheOptionSet) {
    struct Case {
        const char* what;
        RoomOptions options;
        bool signedInWithRecord;
        const char* expected;  // distance 0: the searcher's region only; 3: every region
    };
    RoomOptions valued = RoomOfKind(kRoomStandard);
    valued.roundTime = 1;
    valued.voice = 0;
    valued.playerLevel = 1;
    valued.netLevel = 2;
    // Two searches with the same region but different kinds: the distance may become 0 only for
    // the ranked one.
    RoomOptions nearby = RoomOfKind(kRoomRanked);
    nearby.region = 0;
    RoomOptions nearbyStandard = nearby;
    nearbyStandard.kind = kRoomStandard;
    // A standard search has two filters, and four set options bring it to six. A ranked search has
    // three without a record and a fourth with one.
    const Case cases[] = {
        {"standard, all any", RoomOfKind(kRoomStandard), true, "filters=2 distance=3"},
        {"standard, every value", valued, true, "filters=6 distance=3"},
        {"standard, region 0: no distance filter", nearbyStandard, true, "filters=2 distance=3"},
        {"ranked without a record", RoomOfKind(kRoomRanked), false, "filters=3 distance=3"},
        {"ranked with a record, region 0", nearby, true, "filters=4 distance=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomWorld world;
        world.device.status = c.signedInWithRecord ? kAccountOnline : kAccountIdle;
        world.device.record = c.signedInWithRecord ? &world.record : nullptr;
        RoomSide& searcher = world.AddSide("searcher");
        EXPECT_TRUE(world.Search(searcher, c.options));
        const std::vector<std::string> finds = searcher.Calls("find_lobbies ");
        ASSERT_EQ(finds.size(), 1u);
        // The text is cut before " max=", so the test doesn't depend on the result limit.
        EXPECT_EQ(finds[0].substr(0, finds[0].find(" max=")), c.expected);
        EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNoSuchRoom) << "nothing to find";
    }
}

TEST(RoomSearch, TheFiltersReadTheLobbysValueAgainstTheOption) {
    RoomWorld world;
    world.device.status = kAccountOnline;
    world.device.record = &world.record;  // 10/10: level 0
    match_fixture::Player& host = world.AddHost("host");
    // Each of the rooms after this one breaks a single condition, so a missing filter would show
    // as a second result. The net level is a ceiling: 1 passes for an asked 2, 3 does not, and a
    // room that gives no level doesn't pass either.
    const OnlineId fits = world.MakeRoom(host, {{"play_time", "2"}, {"net_level", "1"}});
    world.MakeRoom(host, {{"play_time", "2"}, {"net_level", "3"}});  // slower than asked
    world.MakeRoom(host, {{"play_time", "3"}, {"net_level", "1"}});  // another round time
    world.MakeRoom(host, {{"play_time", "2"}});                      // no net level
    RoomSide& searcher = world.AddSide("searcher");
    RoomOptions options = RoomOfKind(kRoomStandard);
    options.roundTime = 2;
    options.netLevel = 2;
    ASSERT_TRUE(world.Search(searcher, options));
    ASSERT_EQ(searcher.front->GetRoomCount(), 1);
    EXPECT_EQ(searcher.front->GetSearchResult(0).lobby, fits);

    // Ranked: the room's preference at least the searcher's level, its level at most the option.
    match_fixture::Player& ranked = world.AddHost("ranked");
    const std::map<std::string, std::string> rankedRoom{{"matching_type", "0"}, {"battle_complete_level", "1"}};
    // insert keeps keys that are already there, so a value passed in wins over the one in
    // rankedRoom. The room with battle_complete_level 2 below relies on that.
    auto with = [&](std::map<std::string, std::string> more) {
        more.insert(rankedRoom.begin(), rankedRoom.end());
        return more;
    };
    const OnlineId open = world.MakeRoom(ranked, with({{"battle_complete_preference", "1"}}));
    world.MakeRoom(ranked, with({{"battle_complete_preference", "1"}, {"battle_complete_level", "2"}}));
    // The searcher's level is computed from this record at the time of the search: (0 + 10) / (20
    // + 10) is about 0.33, so level 1. The room that prefers 0 then drops out, and the one with
    // level 2 is above the option's 1.
    world.record.rankedStarted = 20;  // 10/30: level 1
    world.MakeRoom(ranked, with({{"battle_complete_preference", "0"}}));
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomRanked)));
    ASSERT_EQ(searcher.front->GetRoomCount(), 1);
    EXPECT_EQ(searcher.front->GetSearchResult(0).lobby, open);
}

TEST(RoomSearch, TwelveLobbiesGiveTenResultsEachProbedWithItsIndex) {
    RoomWorld world;
    std::vector<OnlineId> lobbies;
    // Three hosts with four rooms each make twelve, two more than a search keeps. The ids are
    // collected in creation order, the order in which the results are expected.
    for (const char* name : {"host1", "host2", "host3"}) {
        match_fixture::Player& host = world.AddHost(name);
        for (int i = 0; i < 4; ++i) lobbies.push_back(world.MakeRoom(host));
    }
    RoomSide& searcher = world.AddSide("searcher");
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomStandard)));
    EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNone);
    ASSERT_EQ(searcher.front->GetRoomCount(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(searcher.front->GetSearchResult(i).lobby, lobbies[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(searcher.front->GetSearchResult(i).roundTripMs, -1) << "not measured yet";
    }
    // Rooms found are not ready until they have been measured, so a caller waits for this before
    // it trusts the delays.
    EXPECT_FALSE(searcher.front->RoomsAreReady());

    ASSERT_TRUE(world.FramesUntil([&] { return searcher.front->RoomsAreReady(); }));
    for (int i = 0; i < 10; ++i) {
        const RoomSearchResult& result = searcher.front->GetSearchResult(i);
        EXPECT_GT(result.roundTripMs, 0) << i;
        // The session keeps each delay under the index of its result. A mix-up of indexes would
        // give a room another owner's delay, so each one is compared.
        EXPECT_EQ(static_cast<uint64_t>(result.roundTripMs), searcher.player->match->RoundTripMs(i)) << i;
        EXPECT_EQ(result.host.measuredNetLevel, NetLevelFromRtt(static_cast<uint32_t>(result.roundTripMs))) << i;
        EXPECT_EQ(result.options.netLevel, kAnyNetLevel) << "the room's own level stays";
    }
}

TEST(RoomSearch, MeasuredRoundTripsReachTheResultsOnlyAtTheFrontsFrameEnd) {
    RoomWorld world;
    match_fixture::Player& host = world.AddHost("host");
    world.MakeRoom(host);
    RoomSide& searcher = world.AddSide("searcher");
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomStandard)));
    // Frame(false) leaves out the front's frame end, so the session can measure while the front
    // doesn't take the value over. The session shows 0 for not measured, the front -1.
    for (int i = 0; i < 200 && searcher.player->match->RoundTripMs(0) == 0; ++i) world.Frame(false);
    ASSERT_NE(searcher.player->match->RoundTripMs(0), 0u);
    EXPECT_EQ(searcher.front->GetSearchResult(0).roundTripMs, -1) << "the session's call changed nothing";
    // The frame end is raised by hand, which makes it the only thing that can have changed the
    // result.
    searcher.front->OnRendererEvent(kFrameEnd);
    EXPECT_EQ(static_cast<uint64_t>(searcher.front->GetSearchResult(0).roundTripMs),
              searcher.player->match->RoundTripMs(0));
}

TEST(RoomSearch, LobbiesThatAreNotThisProgramsOrNotOpenToTheSearcherAreSkipped) {
    RoomWorld world;
    match_fixture::Player& stranger = world.AddHost("stranger");
    match_fixture::Player& friendly = world.AddHost("friend");
    const std::string strangerId = std::to_string(stranger.client->self_id());
    const OnlineId open = world.MakeRoom(stranger);
    // Rooms with an owner id that is no number, is empty, or names someone other than the lobby's
    // real owner must all be skipped, as the id in the lobby data is only a claim by whoever wrote
    // it.
    world.MakeRoom(stranger, {{"owner_id", "12x"}});
    world.MakeRoom(stranger, {{"owner_id", ""}});
    world.MakeRoom(stranger, {{"owner_id", std::to_string(friendly.client->self_id())}});  // not the service's
    // Out-of-range values don't cost a room its place in the results. The friend's two rooms, one
    // with values too low and one too high, stay in the list and the bad settings are read as
    // "any".
    const OnlineId negative = world.MakeRoom(
        friendly, {{"play_time", "-1"}, {"voice_chat", "-3"}, {"player_level", "-2"}, {"net_level", "-1"}});
    const OnlineId above =
        world.MakeRoom(friendly, {{"play_time", "9"}, {"voice_chat", "2"}, {"player_level", "7"}, {"net_level", "5"}});
    const OnlineId friendsRoom = world.MakeRoom(friendly, {{"friends_only", "1"}});
    match_fixture::Player& other = world.AddHost("other");
    world.MakeRoom(other, {{"friends_only", "1"}});  // a stranger's friends-only room
    world.MakeRoom(other, {{"beta_version", "0"}});
    // Friends are named by their side's name. This one friendship decides which of the two
    // friends-only rooms is visible to the searcher.
    RoomSide& searcher = world.AddSide("searcher", {.friends = {"friend"}});

    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomStandard)));
    EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNone);
    std::vector<OnlineId> found;
    for (int i = 0; i < searcher.front->GetRoomCount(); ++i) found.push_back(searcher.front->GetSearchResult(i).lobby);
    EXPECT_EQ(found, (std::vector<OnlineId>{open, negative, above, friendsRoom}));
    for (const int index : {1, 2}) {
        const RoomOptions& read = searcher.front->GetSearchResult(index).options;
        EXPECT_EQ(read.roundTime, kAnyRoundTime) << index;
        EXPECT_EQ(read.voice, kAnyVoice) << index;
        EXPECT_EQ(read.playerLevel, kAnyPlayerLevel) << index;
        EXPECT_EQ(read.netLevel, kAnyNetLevel) << index;
    }
    EXPECT_EQ(searcher.front->GetSearchResult(0).options.roundTime, kAnyRoundTime);
    EXPECT_EQ(searcher.front->GetSearchResult(0).options.name, "room");
    EXPECT_EQ(searcher.front->GetSearchResult(0).options.kind, kRoomStandard);
    EXPECT_EQ(searcher.front->GetSearchResult(0).options.betaVersion, 1);

    // The last argument asks for friends' rooms only. It goes by who the owner is, not by the
    // room's friends_only flag: two of the three rooms found don't have the flag.
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomStandard), true));
    found.clear();
    for (int i = 0; i < searcher.front->GetRoomCount(); ++i) found.push_back(searcher.front->GetSearchResult(i).lobby);
    EXPECT_EQ(found, (std::vector<OnlineId>{negative, above, friendsRoom})) << "a friends-only search: friends only";
}

TEST(RoomSearch, APrivateRoomIsNeverFound) {
    RoomWorld world;
    RoomSide& owner = world.AddSide("owner");
    // The searcher is the owner's friend and asks for the private kind, so neither friendship nor
    // a wrong kind explains the empty result.
    RoomSide& searcher = world.AddSide("searcher", {.friends = {"owner"}});
    ASSERT_TRUE(world.CreateRoom(owner, RoomOfKind(kRoomPrivate)));
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomPrivate)));
    EXPECT_EQ(searcher.front->GetRoomCount(), 0);
    EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNoSuchRoom);
}

// ---- Slow rooms ----------------------------------------------------------------------------------

TEST(RoomSearch, UnmeasuredRoomsAreNotReadyAndCullAsTheSlowestLevel) {
    RoomWorld world;
    world.hostsAnswer = false;  // no probe is answered
    match_fixture::Player& host = world.AddHost("host");
    const OnlineId levelThree = world.MakeRoom(host, {{"net_level", "3"}, {"robby_name", "three"}});
    world.MakeRoom(host, {{"net_level", "2"}});
    const OnlineId anyLevel = world.MakeRoom(host);
    RoomSide& searcher = world.AddSide("searcher");
    // With no results there is nothing to wait for, so an empty list counts as ready.
    EXPECT_TRUE(searcher.front->RoomsAreReady()) << "no result";

    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomStandard)));
    ASSERT_EQ(searcher.front->GetRoomCount(), 3);
    world.Frames(30);
    EXPECT_FALSE(searcher.front->RoomsAreReady());
    // CullSlowRooms returns how many rooms are left. An unmeasured room is too slow for a room
    // asking for level 2, but still good enough for level 3 and for one that asks for nothing.
    EXPECT_EQ(searcher.front->CullSlowRooms(), 2);
    EXPECT_EQ(searcher.front->GetSearchResult(0).lobby, levelThree);
    EXPECT_EQ(searcher.front->GetSearchResult(1).lobby, anyLevel);
    // The first room stays at index 0 while the third moves up to 1, so the two names show that
    // closing the gap spoils neither the kept entry nor the moved one.
    EXPECT_EQ(searcher.front->GetSearchResult(0).options.name, "three") << "a result kept in its place keeps its name";
    EXPECT_EQ(searcher.front->GetSearchResult(1).options.name, "room");
    EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNone);

    RoomOptions quick = RoomOfKind(kRoomStandard);
    quick.netLevel = 2;
    ASSERT_TRUE(world.Search(searcher, quick));
    ASSERT_EQ(searcher.front->GetRoomCount(), 1) << "the level 2 room";
    // Culling the last room acts like an empty search: the count goes to 0 and the error to no
    // such room, although the search itself had succeeded.
    EXPECT_EQ(searcher.front->CullSlowRooms(), 0) << "the asked level is below the unmeasured one";
    EXPECT_EQ(searcher.front->GetLastError(), kMatchingErrorNoSuchRoom);
    EXPECT_EQ(searcher.front->GetRoomCount(), 0);

    // Ranked rooms: unmeasured ones alone are not ready.
    match_fixture::Player& rankedHost = world.AddHost("ranked");
    world.MakeRoom(rankedHost, {{"matching_type", "0"}, {"battle_complete_level", "0"}});
    ASSERT_TRUE(world.Search(searcher, RoomOfKind(kRoomRanked)));
    ASSERT_EQ(searcher.front->GetRoomCount(), 1);
    world.Frames(30);
    EXPECT_FALSE(searcher.front->RoomsAreReady());
}

// ---- Join ----------------------------------------------------------------------------------------

// An owner's standard room and a guest that found it.
struct FoundRoomWorld {
    // As in any struct, the members are built in this order: the world, then the two sides made
    // from it. The sides are friends of each other, so either can see the other's rooms. A test
    // may still change options before it creates the room.
    RoomWorld world;
    RoomSide& owner = world.AddSide("owner", {.friends = {"guest"}});
    RoomSide& guest = world.AddSide("guest", {.friends = {"owner"}});
    RoomOptions options = [] {
        RoomOptions o = RoomOfKind(kRoomStandard);
        o.name = "the room";
        o.roundTime = 1;
        return o;
    }();

    // Afterwards the owner is in its room and the guest holds it as result 0, but has not joined.
    bool Ready() {
        if (!world.CreateRoom(owner, options)) return false;
        return world.Search(guest, RoomOfKind(kRoomStandard)) && guest.front->GetRoomCount() == 1;
    }
    bool Join() {
        guest.front->JoinRoom(0);
        return world.Settle(guest) && guest.front->GetLastError() == kMatchingErrorNone;
    }
    // Goes through the owner's lobby id, so it may be used only while the owner is still in its
    // room; after that there is no lobby to look up.
    size_t OwnersLobbyMembers() { return world.hub().lobby(owner.front->LobbyId())->members.size(); }
};

TEST(RoomJoin, AJoinedRoomHoldsTheResultsOptionsAndTheOwnersName) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    ASSERT_TRUE(room.Join());
    RoomSide& guest = room.guest;
    EXPECT_EQ(guest.front->LobbyId(), room.owner.front->LobbyId());
    EXPECT_EQ(guest.player->match->LobbyId(), guest.front->LobbyId());
    EXPECT_FALSE(guest.front->IsHost());
    RoomOptions expected = room.options;
    // The options above never set this. The expected value is the one the lobby carries, so
    // equality also shows that the guest took its settings from the lobby data.
    expected.betaVersion = 1;  // read from the lobby
    EXPECT_EQ(guest.front->GetRoomSettings(), expected);
    EXPECT_EQ(guest.front->GetRoomMember(OnlineMatching::kGuestPosition).present, 1);
    // No record has been exchanged yet. The owner's name is there already because the join fills
    // it in from the service.
    EXPECT_EQ(guest.front->GetRoomMember(OnlineMatching::kOwnerPosition).GetPlayerName(),
              room.owner.client().persona_name());
    EXPECT_EQ(guest.Writes("set_member_data").back(), "game_play=wait");
    EXPECT_EQ(room.OwnersLobbyMembers(), 2u);
}

TEST(RoomJoin, EachEnterResponseHasItsErrorAndLeavesNoRoom) {
    struct Case {
        int code;
        int32_t error;
    };
    const Case cases[] = {
        {2, kMatchingErrorNoSuchRoom},
        {4, kMatchingErrorFullRoom},
        {5, kMatchingErrorUnknown},
        {shim::online::test::kSwallowed, kMatchingErrorInvalid},  // timed out: no entered lobby
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        FoundRoomWorld room;
        ASSERT_TRUE(room.Ready());
        // Ready has finished its own calls, so the scripted answer can only hit the join below.
        room.world.hub().script_next(room.guest.client(), AnswerKind::lobby_entered, c.code);
        room.guest.front->JoinRoom(0);
        EXPECT_TRUE(room.world.Settle(room.guest));
        EXPECT_EQ(room.guest.front->GetLastError(), c.error);
        EXPECT_EQ(room.guest.front->LobbyId(), 0u);
        // A refused or unanswered join must not leave the guest behind as a member the owner would
        // wait for.
        EXPECT_EQ(room.OwnersLobbyMembers(), 1u);
    }
}

TEST(RoomJoin, ALobbyThatStoppedBeingThisProgramsIsLeftWithUnknown) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    // The guest found the room while it was still valid, so its result is now out of date. The
    // join goes through, and only the data read on entering shows that the lobby no longer belongs
    // to this program.
    room.owner.client().set_lobby_data(room.owner.front->LobbyId(), "beta_version", "");
    room.world.Frames(5);
    room.guest.front->JoinRoom(0);
    EXPECT_TRUE(room.world.Settle(room.guest));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorUnknown);
    EXPECT_EQ(room.guest.front->LobbyId(), 0u);
    // The guest had really entered, so it has to leave again, and the service needs some frames to
    // show that.
    EXPECT_TRUE(room.world.FramesUntil([&] { return room.OwnersLobbyMembers() == 1u; })) << "the guest left";
}

TEST(RoomJoin, AJoinWithNoTargetFailsWithoutARequest) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    // No frame runs between the three calls, so a single step sees the last index, 99, which is
    // past the one result.
    for (const int32_t index : {1, -1, 99}) room.guest.front->JoinRoom(index);  // only the last one counts
    EXPECT_TRUE(room.world.Settle(room.guest));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorInvalid);
    // Tried alone because the loop above overwrote its -1 before any step could look at it.
    room.guest.front->JoinRoom(-1);
    EXPECT_TRUE(room.world.Settle(room.guest));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorInvalid) << "-1 is no invitation";
    room.guest.front->JoinInvitedRoom();
    EXPECT_TRUE(room.world.Settle(room.guest));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorInvalid);
    EXPECT_TRUE(room.guest.Calls("join_lobby").empty());
}

TEST(RoomJoin, AnInvitedRoomIsJoinedWithTheOptionsOfItsLobby) {
    FoundRoomWorld room;
    // Only the room is created, without a search by the guest. It has no results, so the settings
    // checked below can have come only from the lobby.
    ASSERT_TRUE(room.world.CreateRoom(room.owner, room.options));
    EXPECT_FALSE(room.guest.front->ShowRoomInviteUI()) << "no room to invite to";
    EXPECT_TRUE(room.owner.front->ShowRoomInviteUI());
    EXPECT_EQ(room.owner.Calls("invite_friends_to_lobby ").size(), 1u);
    room.guest.invites->ConnectLobby(room.owner.front->LobbyId());  // as "+connect_lobby" names it
    // The front can join only once the invitation is known to the invites object, which takes
    // frames after the id was handed over.
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.guest.invites->InvitedLobby() != 0; }));
    room.guest.front->JoinInvitedRoom();
    ASSERT_TRUE(room.world.Settle(room.guest));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorNone);
    EXPECT_EQ(room.guest.front->LobbyId(), room.owner.front->LobbyId());
    EXPECT_EQ(room.guest.front->GetRoomSettings().name, "the room");
    EXPECT_EQ(room.guest.front->GetRoomSettings().roundTime, 1);
    EXPECT_EQ(room.guest.invites->InvitedLobby(), 0u) << "the invitation is taken";
}

TEST(RoomJoin, AJoinWhoseResultsWentEndsInvalidAndLeavesTheLobby) {
    FoundRoomWorld room;
    // The room and the search both ask for level 2, so an unmeasured room is found but will not
    // survive a cull.
    room.options.netLevel = 2;
    ASSERT_TRUE(room.world.CreateRoom(room.owner, room.options));
    // The owner's probe replies come late: the result stays unmeasured.
    room.world.hub().set_link(room.owner.client(), shim::online::test::Direction::client_to_service,
                              {.delay_min_ms = 3000, .delay_max_ms = 3000});
    RoomOptions quick = RoomOfKind(kRoomStandard);
    quick.netLevel = 2;
    ASSERT_TRUE(room.world.Search(room.guest, quick));
    ASSERT_EQ(room.guest.front->GetRoomCount(), 1);
    room.guest.front->JoinRoom(0);
    // One frame moves the join from requested to waiting. Culling before that would test something
    // else, a join whose target is gone before it is sent.
    room.world.Frame();  // the step: the join is under way
    ASSERT_EQ(room.guest.front->BusyState(), OnlineMatchingImpl::kWaiting);
    // This empties the results while the join is in flight. When the answer comes, its index no
    // longer leads to a room, so the guest ends as invalid and leaves the lobby it has just
    // entered.
    EXPECT_EQ(room.guest.front->CullSlowRooms(), 0) << "unmeasured, culled at the asked level 2";
    EXPECT_TRUE(room.world.FramesUntil([&] { return !room.guest.front->IsBusy(); }));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorInvalid);
    EXPECT_TRUE(room.world.FramesUntil([&] { return room.OwnersLobbyMembers() == 1u; }));
}

// ---- Kick, leave ---------------------------------------------------------------------------------

TEST(RoomKick, TheKickedGuestLeavesKickedAndMayComeBack) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    ASSERT_TRUE(room.Join());
    // The owner can kick only a peer it knows, and its session hears of the guest later than the
    // guest's own join ends.
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.owner.player->match->GetPeer() != 0; }));
    room.owner.front->SetMeasuredNetLevel(2);
    // The guest's call must do nothing. If it worked, the owner would be the one to lose the room.
    room.guest.front->KickRoomMember();  // the guest may not
    room.owner.front->KickRoomMember();
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.guest.front->LobbyId() == 0; }));
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorKicked);
    EXPECT_STREQ(MatchingErrorName(room.guest.front->GetLastError()), "kicked");
    EXPECT_FALSE(room.guest.front->IsBusy());

    const OnlineId lobby = room.owner.front->LobbyId();
    // The kick is published as lobby data under the member's id. Left in place, it would throw the
    // same player out again on the next join, so the owner has to remove it.
    ASSERT_TRUE(room.world.FramesUntil([&] {
        return room.world.hub().lobby(lobby)->data.count("kick_member_id") == 0;
    })) << "the owner withdraws the kick once the member left";
    EXPECT_EQ(room.world.hub().lobby(lobby)->data.count("net_level_0"), 0u)
        << "the level measured to the member went with it";
    EXPECT_EQ(room.OwnersLobbyMembers(), 1u);
    EXPECT_FALSE(room.owner.front->IsMemberLost()) << "a room change after the loss clears it";
    EXPECT_EQ(room.owner.front->GetRoomMember(OnlineMatching::kGuestPosition).present, 0);

    ASSERT_TRUE(room.world.Search(room.guest, RoomOfKind(kRoomStandard)));
    ASSERT_TRUE(room.Join());
    // Time for a leftover kick to take effect; right after the join the guest would be in the room
    // in either case.
    room.world.Frames(30);
    EXPECT_EQ(room.guest.front->LobbyId(), lobby) << "not kicked again";
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorNone);
}

TEST(RoomLeave, TheOwnerWithdrawsItsRoomAndTheGuestTakesAStandardRoomOver) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    ASSERT_TRUE(room.Join());
    const OnlineId lobby = room.owner.front->LobbyId();
    room.guest.front->SetMeasuredNetLevel(1);
    room.owner.front->SetMeasuredNetLevel(2);
    // Both levels must have arrived first, or the check that the owner's value is withdrawn would
    // pass because it was never there.
    ASSERT_TRUE(room.world.FramesUntil([&] {
        return room.owner.front->GetRoomMember(OnlineMatching::kGuestPosition).netLevel == 1 &&
               room.guest.front->GetRoomMember(OnlineMatching::kOwnerPosition).netLevel == 2;
    })) << "each side reads the other's level";

    // A copy, not a reference: the takeover moves this record to the owner's position and clears
    // the place it is read from.
    const OnlineRoomMember guestRecord = room.guest.front->GetRoomMember(OnlineMatching::kGuestPosition);
    // The checks on the owner follow without a frame between, which shows that leaving takes
    // effect at once and is no pending operation.
    room.owner.front->LeaveRoom();
    EXPECT_EQ(room.owner.front->GetLastError(), kMatchingErrorNone);
    EXPECT_FALSE(room.owner.front->IsBusy());
    EXPECT_EQ(room.owner.front->LobbyId(), 0u);
    // The guest becomes host only when it notices that the owner has gone. The frames after that
    // let its new lobby data reach the service.
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.guest.front->IsHost(); }));
    room.world.Frames(10);
    const shim::online::test::LobbyView view = *room.world.hub().lobby(lobby);
    EXPECT_EQ(view.data.at("owner_id"), std::to_string(room.guest.id()));
    EXPECT_EQ(view.data.at("robby_name"), room.guest.client().persona_name());
    EXPECT_EQ(view.data.count("net_level_0"), 0u) << "withdrawn by the leaving owner";
    EXPECT_EQ(room.guest.front->GetRoomSettings().name, room.guest.client().persona_name());
    const OnlineRoomMember& moved = room.guest.front->GetRoomMember(OnlineMatching::kOwnerPosition);
    EXPECT_EQ(moved.present, 1) << "its own record moved to the owner's place";
    EXPECT_EQ(moved.netLevel, guestRecord.netLevel);
    EXPECT_EQ(room.guest.front->GetRoomMember(OnlineMatching::kGuestPosition).present, 0);
}

// ---- The service lost --------------------------------------------------------------------------------

// The room goes with the service: whoever loses it is out of the room with "server_lost" (the guest
// takes nothing over), and the member who keeps the service sees the other disconnected.
TEST(RoomServiceLost, TheSideThatLosesTheServiceLosesTheRoom) {
    enum class Lost { aloneOwner, owner, guest };
    const Lost cases[] = {Lost::aloneOwner, Lost::owner, Lost::guest};
    for (const Lost lost : cases) {
        SCOPED_TRACE(static_cast<int>(lost));
        FoundRoomWorld room;
        ASSERT_TRUE(room.Ready());
        if (lost != Lost::aloneOwner) {
            ASSERT_TRUE(room.Join());
        }
        // A lone owner has no peer to wait for, so the condition is true at once; otherwise the
        // owner must know the guest before a connection is cut.
        ASSERT_TRUE(room.world.FramesUntil([&] {
            return lost == Lost::aloneOwner || room.owner.player->match->GetPeer() != 0;
        }));
        RoomSide& loser = lost == Lost::guest ? room.guest : room.owner;
        RoomSide& keeper = lost == Lost::guest ? room.owner : room.guest;
        const OnlineId lobby = room.owner.front->LobbyId();
        room.world.hub().disconnect(loser.client());
        // Cleared right after the cut, before any frame, so that the check for lobby writes below
        // sees only what the loser did from then on.
        loser.calls.clear();
        // The loser gets a longer limit than usual, because it gives up the room only after it has
        // noticed the loss of its connection.
        ASSERT_TRUE(room.world.FramesUntil([&] { return loser.front->LobbyId() == 0; }, kRoomLostConnectionFrames));
        EXPECT_EQ(loser.front->GetLastError(), kMatchingErrorServerLost);
        EXPECT_STREQ(MatchingErrorName(loser.front->GetLastError()), "server_lost");
        EXPECT_FALSE(loser.front->IsBusy());
        EXPECT_EQ(loser.front->GetRoomMemberCount(), 0);
        EXPECT_TRUE(loser.Calls("set_lobby_data").empty()) << "nothing taken over";
        // In this case the keeper variable refers to the guest, who never joined, so the checks
        // below don't apply.
        if (lost == Lost::aloneOwner) continue;
        room.world.Frames(10);
        EXPECT_EQ(keeper.front->LobbyId(), lobby) << "the other member keeps the room";
        // True for both remaining cases: the owner stays host when the guest drops out, and the
        // guest becomes host when the owner does. Either way the guest's position ends up empty.
        EXPECT_TRUE(keeper.front->IsHost());
        EXPECT_EQ(keeper.front->GetRoomMember(OnlineMatching::kGuestPosition).present, 0);
    }
}

// ---- Every operation ends ----------------------------------------------------------------------------

TEST(RoomOperations, EveryOperationEndsAtBusyZeroWhateverBecomesOfItsCall) {
    enum class Op { create, search, join };
    enum class Fate { result, late, timeout, offline, disconnect };
    struct Case {
        Op op;
        Fate fate;
        int32_t error;
    };
    // A request made signed out fails "signed_out"; one whose connection goes on the way,
    // "server_lost".
    const Case cases[] = {
        {Op::create, Fate::result, kMatchingErrorNone},
        {Op::create, Fate::late, kMatchingErrorNone},
        {Op::create, Fate::timeout, kMatchingErrorServerBusy},
        {Op::create, Fate::offline, kMatchingErrorSignedOut},
        {Op::create, Fate::disconnect, kMatchingErrorServerLost},
        {Op::search, Fate::result, kMatchingErrorNone},
        {Op::search, Fate::late, kMatchingErrorNone},
        {Op::search, Fate::timeout, kMatchingErrorInvalid},
        {Op::search, Fate::offline, kMatchingErrorSignedOut},
        {Op::search, Fate::disconnect, kMatchingErrorServerLost},
        {Op::join, Fate::result, kMatchingErrorNone},
        {Op::join, Fate::late, kMatchingErrorNone},
        {Op::join, Fate::timeout, kMatchingErrorInvalid},
        {Op::join, Fate::offline, kMatchingErrorSignedOut},
        {Op::join, Fate::disconnect, kMatchingErrorServerLost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.op) << ", fate "
                                        << static_cast<int>(c.fate));
        FoundRoomWorld room;
        ASSERT_TRUE(room.Ready());
        RoomWorld& world = room.world;
        // Create is run by the owner, who already has a room, and the other two by the guest, who
        // holds one search result and is in no room.
        RoomSide& side = c.op == Op::create ? room.owner : room.guest;
        if (c.fate == Fate::offline) {
            world.hub().disconnect(side.client());
            // Waits until the client itself knows it is signed out. Without that the request would
            // still go out and fail as a lost connection, which is the disconnect case.
            ASSERT_TRUE(world.FramesUntil([&] { return !side.client().signed_in(); }, kRoomLostConnectionFrames));
        }
        if (c.fate == Fate::timeout) {
            const AnswerKind kind = c.op == Op::create   ? AnswerKind::lobby_created
                                    : c.op == Op::search ? AnswerKind::lobby_list
                                                         : AnswerKind::lobby_entered;
            // Swallowing the answer has to be set up before the request, and the kind must match
            // the operation, or the answer would still arrive.
            world.hub().script_next(side.client(), kind, shim::online::test::kSwallowed);
        }
        switch (c.op) {
            case Op::create:
                side.front->CreateRoom(RoomOfKind(kRoomStandard));
                break;
            case Op::search:
                side.front->SearchRoom(RoomOfKind(kRoomStandard), 0, false);
                break;
            case Op::join:
                side.front->JoinRoom(0);
                break;
        }
        // After this frame the request is on its way, which is what sets the late and disconnect
        // cases apart from an operation dropped before it was sent.
        world.Frame();  // the step
        if (c.fate == Fate::late) {
            ASSERT_EQ(side.front->BusyState(), OnlineMatchingImpl::kWaiting);
            // Leaving gives up the operation but can't call back the request, so its answer still
            // comes later and must be recognised as belonging to nothing.
            side.front->LeaveRoom();
            EXPECT_FALSE(side.front->IsBusy()) << "a leave drops the operation at once";
        }
        if (c.fate == Fate::disconnect) world.hub().disconnect(side.client());
        // The limit is long enough for an operation that ends only by its own timeout. The late
        // case is already idle here and passes at once.
        EXPECT_TRUE(world.FramesUntil([&] { return !side.front->IsBusy(); }, kRoomTimeOutFrames));
        world.Frames(c.fate == Fate::late ? 60 : 1);  // the late result comes and is ignored
        EXPECT_FALSE(side.front->IsBusy());
        EXPECT_EQ(side.front->GetLastError(), c.error);
        if (c.fate == Fate::late) {
            EXPECT_EQ(side.front->LobbyId(), 0u) << "nothing of the late result was taken";
            EXPECT_EQ(side.front->GetRoomCount(), 0);
            if (c.op == Op::join) {
                EXPECT_EQ(room.OwnersLobbyMembers(), 1u) << "the late join's lobby is left";
            }
            if (c.op == Op::create) {
                // The owner left its first room when it asked for a new one. The lobby made by the
                // late answer is the second: nobody wants it, and without this leave the owner
                // would stay in it unknowingly.
                EXPECT_EQ(side.Calls("leave_lobby ").size(), 2u) << "the old room and the late one";
            }
        }
    }
}

TEST(RoomOperations, AbandonAndResetClearTheRoom) {
    FoundRoomWorld room;
    ASSERT_TRUE(room.Ready());
    ASSERT_TRUE(room.Join());
    // Works like a leave with a reason: the room is cleared at once with the net condition error,
    // and the owner sees the guest gone some frames later.
    room.guest.front->AbandonOnlineGame();
    EXPECT_EQ(room.guest.front->GetLastError(), kMatchingErrorNetCondition);
    EXPECT_EQ(room.guest.front->GetRoomMemberCount(), 0);
    EXPECT_TRUE(room.world.FramesUntil([&] { return room.OwnersLobbyMembers() == 1u; }));

    // The search is only stored at this point, so the reset can drop it before the next frame's
    // step would send it. The five frames after that prove that no call goes out.
    room.owner.front->SearchRoom(RoomOfKind(kRoomStandard), 0, false);
    room.owner.front->Reset();
    EXPECT_FALSE(room.owner.front->IsBusy());
    EXPECT_EQ(room.owner.front->GetLastError(), kMatchingErrorNone);
    room.world.Frames(5);
    EXPECT_TRUE(room.owner.Calls("find_lobbies").empty()) << "the reset dropped the step";
}

}  // namespace
}  // namespace application
