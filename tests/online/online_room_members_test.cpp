// The members of a room and the match flow on the test hub: the player data block's wire layout,
// readiness agreed through member data, the exchange of the member records (which keeps what the
// peer published since), members leaving and kicked (voice chat and the session ended with them),
// the end of a game (records, room counters, leaderboard uploads, the replay-upload decision), and
// the ranges the peer's records are brought into.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "online/leaderboards.h"
#include "online/steam_voice_chat.h"
#include "room_world.h"
#include "save/owner_setting.h"
#include "voice_test_kit.h"

namespace application::room_members_test {

using namespace room_world;
using online_detail::ScoreUpload;
using online_detail::SteamScoreUploader;

// ---- The fixture -----------------------------------------------------------------------------------

// An owner's room of a kind and a guest in it, both fronts on the hub.
struct MemberRoom {
    // The world comes first because members are initialised in declaration order: the two
    // references below are filled by calls on it, so moving it under them would use it before it
    // is built.
    RoomWorld world;
    RoomSide& owner = world.AddSide("owner");
    RoomSide& guest = world.AddSide("guest");

    // Both sides signed in with the world's record (they share the account).
    void SignIn() {
        // Both sides read one device and one record, so a test that later changes world.record or
        // the device's status changes what both fronts see. Tests with ranked games call this
        // before Enter.
        world.device.status = kAccountOnline;
        world.device.record = &world.record;
    }
    // The guest's card takes the persona name the account has when it joins.
    bool Enter(int32_t kind, const char* guestPersona = nullptr) {
        // Returns false at the first step that fails, so a caller wraps it in ASSERT_TRUE. On
        // success the owner hosts the room, the guest is in it and the owner's session knows its
        // peer; no session is connected yet.
        if (!world.CreateRoom(owner, RoomOfKind(kind))) return false;
        // The device is shared, so the name is swapped once the owner's room exists and before the
        // guest searches and joins.
        if (guestPersona) world.device.persona = guestPersona;
        // Exactly one room is demanded, so that index 0 in the join below can only mean the
        // owner's room.
        if (!world.Search(guest, RoomOfKind(kind)) || guest.front->GetRoomCount() != 1) return false;
        guest.front->JoinRoom(0);
        if (!world.Settle(guest) || guest.front->GetLastError() != kMatchingErrorNone) return false;
        // Settling covers the guest's join only. The owner learns of its peer from its own lobby
        // events, some frames later, and tests that kick or exchange need the peer to be known.
        if (!world.FramesUntil([&] { return owner.player->match->GetPeer() != 0; })) return false;
        world.Frames(5);  // the owner's lobby events
        return true;
    }
    // Both sides connected and the member records exchanged (the owner queued its record when the
    // guest came in).
    bool Exchange() {
        // Both ends are asked to connect before any waiting, since the wait needs both fronts to
        // report a connection.
        owner.front->ConnectSession();
        guest.front->ConnectSession();
        if (!world.FramesUntil([&] { return owner.front->IsSessionConnected() && guest.front->IsSessionConnected(); }))
            return false;
        // Only the guest asks for the exchange here, because the owner's record is already queued.
        // The wait still covers both directions, so after true each side holds the other's record.
        guest.front->ExchangeRoomMemberInfo();
        return world.FramesUntil([&] { return owner.front->IsDataExchanged() && guest.front->IsDataExchanged(); });
    }
    // What the scripts do between two exchanges.
    void ClearPendingSent() {
        // Both sides are cleared together, after the member records have been exchanged and before
        // the player data exchange is started, as EndedRoom::Start does.
        owner.player->match->ClearPendingSent();
        guest.player->match->ClearPendingSent();
    }
    // Readiness travels as lobby member data, so this works straight after Enter, without a
    // connected session. False means that the two fronts did not both get into the game within 200
    // frames.
    bool BothInGame() {
        owner.front->GameReady(true);
        guest.front->GameReady(true);
        return world.FramesUntil([&] { return owner.front->IsInGame() && guest.front->IsInGame(); }, 200);
    }
    // The record at the position as the side holds it.
    const OnlineRoomMember& Record(RoomSide& side, int32_t position) { return side.front->GetRoomMember(position); }
};

// A position is a place in the room, not a point of view. Record(room.owner, kGuestAt) is the
// owner's copy of the guest, while Record(room.guest, kGuestAt) is the guest's own record.
constexpr int32_t kOwnerAt = OnlineMatching::kOwnerPosition;
constexpr int32_t kGuestAt = OnlineMatching::kGuestPosition;

// ---- The player data block on the wire ------------------------------------------------------------

TEST(RoomMemberWire, ThePlayerDataBlockKeepsItsByteLayout) {
    // Values go into the first or last elements of the arrays, so that the offsets below pin where
    // each array starts or ends. For example, colours begins at 40 and its last byte is 40 + 189 *
    // 16 + 15 = 3079, right before fighterPoints at 3080.
    OnlineGamePlayerData block;
    block.padCodes[0] = 0x11;
    block.keyboardCodes[13] = 0x22;
    block.team = {0x8325, 0x0E04, 0x00FF};
    block.contentFlags = OnlineGamePlayerData::kAllContent;
    block.colours[0][0] = 0xAB;
    block.colours[189][15] = 0x80;
    // All eight bytes differ, so a changed byte order shows: the low byte 0x08 must be at 3080 and
    // the high byte 0x01 at 3087. The team values work the same way, 0x8325 giving 0x25 at 28 and
    // 0x83 at 29.
    block.fighterPoints[0] = 0x0102030405060708;
    block.fighterPoints[37] = 0xF1F2F3F4F5F6F7F8;
    block.flag = 0x5A;
    block.reserved1[6] = 0x77;

    // The raw object is copied, so gaps between fields would be seen as well. The last offset
    // checked, 3391, is also the last byte of this array.
    std::array<uint8_t, 3392> bytes{};
    std::memcpy(bytes.data(), &block, bytes.size());
    struct At {
        size_t offset;
        uint8_t value;
    };
    const At golden[] = {
        {0, 0x11},    {27, 0x22},   {28, 0x25},   {29, 0x83},   {30, 0x04},   {31, 0x0E},
        {32, 0xFF},   {33, 0x00},   {36, 0x1F},   {37, 0x00},   {40, 0xAB},   {3079, 0x80},
        {3080, 0x08}, {3087, 0x01}, {3376, 0xF8}, {3383, 0xF1}, {3384, 0x5A}, {3391, 0x77},
    };
    for (const At& at : golden) EXPECT_EQ(bytes[at.offset], at.value) << "offset " << at.offset;
    // The table looks only at bytes that were set. Since bytes can't be negative, a sum equal to
    // that of the set values proves the rest are zero, including the fields this test never
    // touched. 3392 bytes of 255 stay far below the 32-bit limit.
    uint32_t sum = 0;
    for (const uint8_t byte : bytes) sum += byte;
    EXPECT_EQ(sum, 0x11u + 0x22 + 0x25 + 0x83 + 0x04 + 0x0E + 0xFF + 0x1F + 0xAB + 0x80 +
                       (1 + 2 + 3 + 4 + 5 + 6 + 7 + 8) + (0xF1 + 0xF2 + 0xF3 + 0xF4 + 0xF5 + 0xF6 + 0xF7 + 0xF8) +
                       0x5A + 0x77)
        << "no other byte is set";
}

// ---- Readiness ---------------------------------------------------------------------------------------

TEST(RoomReadiness, BothReadyStartTheGameOnBothSides) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    ASSERT_TRUE(room.BothInGame());
    // The last write is compared, not the whole list, because the side that got ready first may
    // have published other states before its start.
    for (RoomSide* side : {&room.owner, &room.guest}) {
        EXPECT_EQ(side->Writes("set_member_data").back(), "game_play=start");
        EXPECT_TRUE(side->front->IsInGame());
    }
    EXPECT_EQ(room.Record(room.owner, kOwnerAt).readiness, OnlineRoomMember::kStart);
    EXPECT_EQ(room.Record(room.guest, kGuestAt).readiness, OnlineRoomMember::kStart);
}

// The guest acts on a readiness the owner has already taken back. The guest must then withdraw its
// start, or one side would enter a game the other is not in.
TEST(RoomReadiness, AWaitAfterReadyMakesAStartingPeerFallBackToReady) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    room.owner.front->GameReady(true);
    // The guest has to hold the owner's ready before the next step; otherwise its own GameReady
    // would find a waiting peer and publish ready instead of start.
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.Record(room.guest, kOwnerAt).readiness == 1; }));
    EXPECT_EQ(room.owner.Writes("set_member_data").back(), "game_play=ready");

    // No frame runs between these two calls, so the guest still sees the owner as ready although
    // the owner has just published wait.
    room.owner.front->GameReady(false);  // published before the guest's start
    room.guest.front->GameReady(true);   // the owner looks ready: start at once
    EXPECT_EQ(room.guest.Writes("set_member_data").back(), "game_play=start");
    // Enough frames for the crossing changes to arrive on both sides, including the start that
    // comes back to the guest itself.
    room.world.Frames(30);
    EXPECT_EQ(room.owner.Writes("set_member_data").back(), "game_play=wait");
    EXPECT_EQ(room.guest.Writes("set_member_data").back(), "game_play=ready") << "back to ready";
    EXPECT_EQ(room.Record(room.guest, kGuestAt).readiness, OnlineRoomMember::kReady);
    EXPECT_EQ(room.Record(room.guest, kOwnerAt).readiness, OnlineRoomMember::kWait);
    EXPECT_EQ(room.Record(room.owner, kGuestAt).readiness, OnlineRoomMember::kReady);
    EXPECT_FALSE(room.owner.front->IsInGame());
    EXPECT_FALSE(room.guest.front->IsInGame()) << "its own start seen back starts nothing any more";
}

TEST(RoomReadiness, AfterTheResetReadyPublishesNothingAndThePeersReadyStarts) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    room.owner.front->ResetMemberGameReadyLobbyData();
    EXPECT_EQ(room.owner.Writes("set_member_data").back(), "game_play=wait");
    // The writes are counted because the last one reads "wait" either way: comparing only the last
    // entry would miss a second wait being published.
    const size_t writes = room.owner.Writes("set_member_data").size();
    room.owner.front->GameReady(true);
    EXPECT_EQ(room.owner.Writes("set_member_data").size(), writes) << "nothing published";

    // The owner's ready above stayed unpublished, so the guest sees a waiting peer and publishes
    // ready. That is what the owner answers with its start, and the guest follows.
    room.guest.front->GameReady(true);
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.owner.front->IsInGame() && room.guest.front->IsInGame(); }));
    EXPECT_EQ(room.owner.Writes("set_member_data").back(), "game_play=start");
}

TEST(RoomReadiness, ThePeersMessageAndBattleReadinessReachTheRemoteSide) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    room.guest.front->SetLocalPlayerRoomMessage(7);
    room.guest.front->SetLocalBattleReady();
    // The wait is on the message alone. Battle readiness was set right after it, and the checks
    // below expect it to have come by the same frame.
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.Record(room.owner, kGuestAt).message == 7; }));
    EXPECT_TRUE(room.owner.front->IsBattleReady(kGuestAt));
    EXPECT_FALSE(room.owner.front->IsBattleReady(kOwnerAt));
    EXPECT_FALSE(room.guest.front->IsBattleReady(kOwnerAt)) << "its own battle readiness is not the peer's";
}

// ---- Members -----------------------------------------------------------------------------------------

TEST(RoomMembers, TheExchangeFillsBothRemoteRecords) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    // The guest is already in the lobby here, yet the count is 1: it follows the records that are
    // present, and the guest's record comes only with the exchange.
    EXPECT_EQ(room.owner.front->GetRoomMemberCount(), 1) << "before the exchange";
    ASSERT_TRUE(room.Exchange());
    const OnlineRoomMember& guestOnOwner = room.Record(room.owner, kGuestAt);
    const OnlineRoomMember& ownerOnGuest = room.Record(room.guest, kOwnerAt);
    EXPECT_EQ(guestOnOwner.present, 1);
    EXPECT_EQ(ownerOnGuest.present, 1);
    // Both names are compared with the same persona because the two sides share one device.
    EXPECT_EQ(guestOnOwner.GetPlayerName(), room.world.device.persona);
    EXPECT_EQ(ownerOnGuest.GetPlayerName(), room.world.device.persona);
    EXPECT_EQ(room.owner.front->GetRoomMemberCount(), 2);
    EXPECT_EQ(room.guest.front->GetRoomMemberCount(), 2);
}

// This takes the bad name through a real exchange and reads the owner's copy, so it also shows
// that a received record is brought into range. The RoomPeerClamp cases below call the clamp
// directly.
TEST(RoomMembers, AnInvalidNameFromThePeerIsCutAtItsLastWholeCharacter) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard, "ab\xC3"));  // a character cut short
    ASSERT_TRUE(room.Exchange());
    EXPECT_EQ(room.Record(room.owner, kGuestAt).GetPlayerName(), "ab");
}

// The peer's record as it was sent does not undo what the peer published since: its readiness and
// the net level it measured.
TEST(RoomMembers, ThePeersRecordKeepsWhatThePeerPublishedSinceItWasSent) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));  // the owner's record went out, not ready, not measured
    room.owner.front->GameReady(true);
    room.owner.front->SetMeasuredNetLevel(1);
    // Both published values must have reached the guest before the exchange. If they came after
    // the record, they would overwrite it and the test would pass without showing that the older
    // record left them alone.
    ASSERT_TRUE(room.world.FramesUntil([&] {
        const OnlineRoomMember& owner = room.Record(room.guest, kOwnerAt);
        return owner.readiness == OnlineRoomMember::kReady && owner.netLevel == 1;
    }));
    ASSERT_TRUE(room.Exchange());
    const OnlineRoomMember& owner = room.Record(room.guest, kOwnerAt);
    EXPECT_EQ(owner.present, 1) << "the record came";
    EXPECT_EQ(owner.readiness, OnlineRoomMember::kReady);
    EXPECT_EQ(owner.netLevel, 1);
}

// Voice chat keeps the connection with its peer: a member going, kicked or by leaving, ends the
// voice and the session on both sides, so that the next member connects afresh.
TEST(RoomMembers, AMemberGoingEndsVoiceChatAndTheSessionOnBothSides) {
    // The kit stands outside the loop so that it outlives both rooms and their voice chats.
    voice_test_kit::ManualSoundKit kit;
    ASSERT_TRUE(kit.Started());
    // The two ways differ in who acts: on a kick the owner asks and the guest leaves once it sees
    // the request, otherwise the guest leaves by itself. The result must be the same.
    for (const bool kicked : {true, false}) {
        SCOPED_TRACE(kicked ? "kicked" : "left");
        MemberRoom room;
        ASSERT_TRUE(room.Enter(kRoomStandard));
        ASSERT_TRUE(room.Exchange());
        // A source that delivers zero samples lets voice chat run without any recorded sound.
        const auto silence = [](int16_t*, size_t) { return size_t{0}; };
        for (RoomSide* side : {&room.owner, &room.guest}) {
            side->client().set_voice_source(silence);
            RoomSide& other = side == &room.owner ? room.guest : room.owner;
            ASSERT_TRUE(side->player->match->VoiceChat().Activate(other.id(), RoomOptions{}));
        }
        if (kicked)
            room.owner.front->KickRoomMember();
        else
            room.guest.front->LeaveRoom();
        ASSERT_TRUE(room.world.FramesUntil([&] { return room.owner.front->GetRoomMemberCount() == 1; }));
        // The count above is the owner's view only; these frames let the guest's side finish
        // closing too.
        room.world.Frames(10);
        for (RoomSide* side : {&room.owner, &room.guest}) {
            RoomSide& other = side == &room.owner ? room.guest : room.owner;
            EXPECT_FALSE(side->front->IsSessionConnected()) << side->client().persona_name();
            EXPECT_FALSE(side->player->match->VoiceChat().IsRunningWith(other.id())) << side->client().persona_name();
        }
    }
}

// How a room ends for each side when a member goes.
TEST(RoomMembers, AMemberGoingEndsTheRoomAsItsKindAndTheGameSay) {
    // Before a game only a standard room outlives its owner, and a kick costs the owner nothing.
    // In a game each departure listed ends the room for the side that stays, whatever its kind and
    // whoever goes.
    enum class Goes { owner, guest, kicked };
    struct Case {
        const char* name;
        int32_t kind;
        bool inGame;
        Goes goes;
        int32_t stayerError;  // -1: the stayer keeps the room
    };
    const Case cases[] = {
        {"standard room, owner leaves: taken over", kRoomStandard, false, Goes::owner, -1},
        {"ranked room, owner leaves", kRoomRanked, false, Goes::owner, kMatchingErrorMemberLost},
        {"standard game, guest leaves", kRoomStandard, true, Goes::guest, kMatchingErrorMemberLost},
        {"standard game, owner leaves", kRoomStandard, true, Goes::owner, kMatchingErrorMemberLost},
        {"ranked game, guest leaves", kRoomRanked, true, Goes::guest, kMatchingErrorMemberLost},
        {"kicked guest", kRoomStandard, false, Goes::kicked, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemberRoom room;
        room.SignIn();
        ASSERT_TRUE(room.Enter(c.kind));
        if (c.inGame) {
            ASSERT_TRUE(room.BothInGame());
            // The session and the game sync are started so that the checks for a stopped sync
            // further down have something to stop.
            room.owner.front->ConnectSession();
            room.guest.front->ConnectSession();
            room.owner.front->StartGameSync();
            room.guest.front->StartGameSync();
            room.world.Frames(20);
        }
        // In the kicked case the guest is the goer and the owner stays, because only a leaving
        // owner swaps the two roles.
        RoomSide& stayer = c.goes == Goes::owner ? room.guest : room.owner;
        RoomSide& goer = c.goes == Goes::owner ? room.owner : room.guest;
        if (c.goes == Goes::kicked) {
            room.owner.front->KickRoomMember();
            // A kick is a request that the guest acts on when it sees it, so this needs frames,
            // whereas LeaveRoom below acts on the caller's own side.
            ASSERT_TRUE(room.world.FramesUntil([&] { return goer.front->LobbyId() == 0; }));
            EXPECT_EQ(goer.front->GetLastError(), kMatchingErrorKicked);
        } else {
            goer.front->LeaveRoom();
        }
        room.world.Frames(60);  // no lobby data changes after the leave
        if (c.stayerError < 0) {
            EXPECT_NE(stayer.front->LobbyId(), 0u);
            // These checks fit both kept rooms: after the kick the owner is still host, and after
            // a takeover the guest is host with its own record moved to the owner's position.
            EXPECT_TRUE(stayer.front->IsHost());
            EXPECT_EQ(stayer.front->GetRoomMember(kOwnerAt).present, 1);
            EXPECT_EQ(stayer.front->GetRoomMember(kGuestAt).present, 0);
        } else {
            EXPECT_EQ(stayer.front->LobbyId(), 0u);
            EXPECT_EQ(stayer.front->GetLastError(), c.stayerError);
            EXPECT_FALSE(stayer.front->IsGameSync());
            EXPECT_FALSE(stayer.player->match->IsGameSync());
        }
    }
}

// ---- The end of a game ------------------------------------------------------------------------------

// Keeps the uploads and answers the monthly board's rank when asked.
class RecordingUploader final : public SteamScoreUploader {
public:
    // The object puts itself into the shared slot and its destructor empties the slot again. Two
    // of them alive at once would break this: the second replaces the first, and whichever dies
    // first leaves the slot empty.
    RecordingUploader() { Slot().Install(this); }
    ~RecordingUploader() override { Slot().Install(nullptr); }
    void Upload(const ScoreUpload& upload, RankCallback onRank) override {
        uploads.push_back(upload);
        // Only an upload that brings a callback replaces the kept one, so later uploads without
        // one don't erase it. The rank is answered when the test calls it, or not at all.
        if (onRank) rankCallback = std::move(onRank);
    }
    bool IsBusy() const override { return false; }
    std::vector<ScoreUpload> uploads;
    RankCallback rankCallback;
};

// A result: the local half's outcome and team, the peer's fighters.
OnlineGameResult MakeResult(int32_t localKind, const OnlineFighterPoints& remoteFighters = {}) {
    // Half 0 is the local side and half 1 the peer. The peer's outcome is the opposite: a local
    // win gives it a loss, and any other local kind gives it a win.
    OnlineGameResult result;
    result.halves[0].kind = localKind;
    result.halves[0].team = {3, 4, -1};
    result.halves[0].fighters[3].points = 500;
    result.halves[1].kind = localKind == kOnlineResultWin ? kOnlineResultLoss : kOnlineResultWin;
    result.halves[1].fighters = remoteFighters;
    return result;
}

// A room in game with the guest's player data (its fighters' points) at the owner.
struct EndedRoom : MemberRoom {
    RecordingUploader uploader;
    // A member, not a local of Start, because its address is handed to the exchange, which goes on
    // over later frames.
    OnlineGamePlayerData guestView;  // where the guest's copy of the owner's data goes

    bool Start(int32_t kind, bool signedIn) {
        if (signedIn) SignIn();
        // The steps build on each other: the room, then the game, then the connection and member
        // records, and last the player data that EndGame reads for the peer's fighters.
        if (!Enter(kind) || !BothInGame() || !Exchange()) return false;
        OnlineGamePlayerData guestData;
        // The three values are in rising order so that a result can change the leader. With 12 and
        // 9 replaced by small values, fighter 5 leads with 900; with nothing replaced, fighter 12
        // leads with more than 32 bits can hold.
        guestData.fighterPoints[5] = 900;
        guestData.fighterPoints[9] = 1000;
        guestData.fighterPoints[12] = 5'000'000'000;
        ClearPendingSent();
        owner.front->ExchangePlayerDataFromFront();
        guest.front->ExchangeGamePlayerData(guestData, &guestView);
        // Only the owner's side is waited for, since the tests end the game there and read its
        // records.
        return world.FramesUntil([&] { return owner.front->IsGamePlayerDataExchanged(); });
    }
};

TEST(RoomEndGame, ARankedGameUpdatesTheRecordsAndUploadsThreeScoresInOrder) {
    EndedRoom room;
    room.world.record.rankPoints = 1200;
    room.world.record.rankedWins = 8;
    room.world.record.monthlyWins = 2;
    ASSERT_TRUE(room.Start(kRoomRanked, true));
    // Set before EndGame because each upload carries the icon: it is the 6 after the score in the
    // expected entries. The setting is process-wide, so the test puts the defaults back at the
    // end.
    OwnerSetting::Instance().SetOnlineIcon(6);
    room.owner.front->EndGame(MakeResult(kOnlineResultWin, {{12, {50, {}}}, {9, {100, {}}}}));

    const OnlinePlayRecord& record = room.world.record;
    EXPECT_EQ(record.rankedWins, 9u);
    EXPECT_EQ(record.monthlyWins, 3u);
    EXPECT_EQ(record.fighters[3].points, 500u) << "the local fighters' points merged";
    const std::array<int32_t, 3> team{3, 4, -1};
    // The whole list is compared, which checks number, order and contents at once. The rank score
    // is read from the updated record, so this test doesn't fix how many points a win gives; the
    // win counts are the old 8 and 2 plus one.
    const std::vector<ScoreUpload> expected = {
        {kPlayerRankBoard, static_cast<int32_t>(record.rankPoints), 6, 3, team},
        {kTotalWinsBoard, 9, 6, 3, team},
        {kMonthlyWinsBoard, 3, 6, 3, team},
    };
    EXPECT_EQ(room.uploader.uploads, expected);

    const OnlineRoomMember& own = room.Record(room.owner, kOwnerAt);
    const OnlineRoomMember& peer = room.Record(room.owner, kGuestAt);
    EXPECT_EQ(own.Card().rankedWins, 9u) << "the local card is the record's";
    EXPECT_EQ(peer.Card().rankedLosses, 1u) << "the peer's card took the loss";
    EXPECT_EQ(own.wins, 1u);
    EXPECT_EQ(own.losses, 0u);
    EXPECT_EQ(peer.losses, 1u);
    // The peer's points with this game's values in place (12: 50, 9: 100): fighter 5 leads.
    EXPECT_EQ(peer.Card().bestFighterId, 5u);
    EXPECT_EQ(peer.Card().bestFighterPoints, 900u);

    EXPECT_FALSE(room.owner.player->match->IsPeerConnected()) << "the next game connects again";
    EXPECT_EQ(room.owner.Writes("set_member_data").back(), "game_play=wait");
    EXPECT_EQ(peer.readiness, OnlineRoomMember::kWait);
    EXPECT_TRUE(room.owner.front->IsInGame()) << "until the last result is cleared";
    room.owner.front->ResetLastGameResult();
    EXPECT_FALSE(room.owner.front->IsInGame());
    OwnerSetting::Instance().SetDefaults();
}

TEST(RoomEndGame, ThePeersBestFighterCountsAreCappedTo32Bits) {
    EndedRoom room;
    ASSERT_TRUE(room.Start(kRoomStandard, false));
    // The result brings no fighters for the peer, so fighter 12 keeps its 5,000,000,000 points.
    // Cut to 32 bits without the cap that would become 705,032,704, which looks plausible but is
    // wrong.
    room.owner.front->EndGame(MakeResult(kOnlineResultLoss));
    const OnlinePlayRecord card = room.Record(room.owner, kGuestAt).Card();
    EXPECT_EQ(card.bestFighterId, 12u);
    EXPECT_EQ(card.bestFighterPoints, 0xFFFFFFFFu);
}

TEST(RoomEndGame, WithoutARecordOnlyTheRoomCountersAndTheResultChange) {
    EndedRoom room;
    ASSERT_TRUE(room.Start(kRoomRanked, true));  // a ranked room is found by a signed-in player
    // Only the status changes; the device still points to the record. EndGame therefore has to go
    // by the status and not by whether a record is there.
    room.world.device.status = kAccountIdle;
    // Taken as a copy before the game ends, so that the byte comparison below has the old state to
    // compare with.
    const OnlinePlayRecord cardBefore = room.Record(room.owner, kOwnerAt).Card();
    room.owner.front->EndGame(MakeResult(kOnlineResultLoss));
    EXPECT_TRUE(room.uploader.uploads.empty());
    const OnlineRoomMember& own = room.Record(room.owner, kOwnerAt);
    EXPECT_EQ(std::memcmp(own.card.data(), &cardBefore, OnlineRoomMember::kCardBytes), 0);
    EXPECT_EQ(own.losses, 1u);
    EXPECT_EQ(room.Record(room.owner, kGuestAt).wins, 1u);
    EXPECT_EQ(room.Record(room.owner, kGuestAt).Card().rankedWins, 0u) << "the peer's card is not applied";
    EXPECT_EQ(room.owner.front->IsWaitUploadReplay(), 0);
    EXPECT_TRUE(room.owner.front->IsInGame());
}

TEST(RoomEndGame, TheMonthlyRankDecidesTheReplayUpload) {
    struct Case {
        int32_t outcome;
        bool answered;
        int32_t rank;
        int32_t state;
    };
    // A win with a rank of 100 or better gives 2, and 101 already gives 0. A win whose rank has
    // not come gives 1, and a loss gives 0 with or without an answer. In the unanswered rows the 0
    // is what MonthlyRank returns before the callback.
    const Case cases[] = {
        {kOnlineResultWin, true, 57, 2},
        {kOnlineResultWin, true, 100, 2},
        {kOnlineResultWin, true, 101, 0},
        {kOnlineResultWin, false, 0, 1},
        {kOnlineResultLoss, true, 57, 0},
        {kOnlineResultLoss, false, 0, 0},
        {kOnlineResultWin, true, SteamScoreUploader::kNoRank, 0},  // the monthly upload failed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "outcome " << c.outcome << " rank " << c.rank);
        EndedRoom room;
        ASSERT_TRUE(room.Start(kRoomRanked, true));
        room.owner.front->EndGame(MakeResult(c.outcome));
        // The callback is there after a loss too, because the monthly board is uploaded for either
        // outcome of a ranked game.
        ASSERT_TRUE(room.uploader.rankCallback);
        if (c.answered) room.uploader.rankCallback(c.rank);
        EXPECT_EQ(room.owner.front->MonthlyRank(), c.rank);
        EXPECT_EQ(room.owner.front->IsWaitUploadReplay(), c.state);
        EXPECT_EQ(room.owner.front->IsWaitUploadReplay(), c.state) << "settled";
    }
}

TEST(RoomEndGame, TheServerTimeCountsHundredNanosecondsSince1601) {
    MemberRoom room;
    // The constant is the number of seconds from 1601 to 1970, where Unix time starts, and the
    // factor turns seconds into units of 100 ns. A server time of 0 would give
    // 116,444,736,000,000,000.
    const uint64_t seconds = room.owner.client().server_time();
    EXPECT_EQ(room.owner.front->GetServerTime(), (seconds + 11'644'473'600ull) * 10'000'000ull);
}

// ---- The peer's records brought into range ---------------------------------------------------------

TEST(RoomPeerClamp, BadMemberFieldsComeIntoRange) {
    struct Case {
        const char* name;
        void (*spoil)(OnlineRoomMember&);
        void (*check)(const OnlineRoomMember&);
    };
    const Case cases[] = {
        {"rank",
         [](OnlineRoomMember& m) {
             // The card is read out, changed and written back, as changing the local copy alone
             // would not reach the member.
             OnlinePlayRecord c = m.Card();
             c.rank = 4000;
             m.SetCard(c);
         },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.Card().rank, 26u); }},
        {"best fighter",
         [](OnlineRoomMember& m) {
             // Fighter ids run from 0 to 37. A best fighter outside that falls back to 0, unlike
             // the rank above, which is capped at its highest value.
             OnlinePlayRecord c = m.Card();
             c.bestFighterId = 38;
             m.SetCard(c);
         },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.Card().bestFighterId, 0u); }},
        {"team",
         [](OnlineRoomMember& m) {
             // Each place is judged by itself: 38 and 254 become 255, the value for no fighter,
             // while 37 is the highest valid id and stays.
             m.team = {38, 37, 254};
         },
         [](const OnlineRoomMember& m) {
             EXPECT_EQ(m.team, (std::array<uint8_t, 3>{255, 37, 255}));
         }},
        {"net level high", [](OnlineRoomMember& m) { m.netLevel = 5; },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.netLevel, 4); }},
        {"net level low", [](OnlineRoomMember& m) { m.netLevel = -1; },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.netLevel, 4); }},
        {"readiness", [](OnlineRoomMember& m) { m.readiness = 3; },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.readiness, 0); }},
        {"present", [](OnlineRoomMember& m) { m.present = 200; },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.present, 1); }},
        {"name cut short", [](OnlineRoomMember& m) { std::memcpy(m.name.data(), "Zo\xC3\xAB\xE2\x82", 6); },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.GetPlayerName(), "Zo\xC3\xAB"); }},
        {"name with a bad byte",
         [](OnlineRoomMember& m) {
             // The literal is split because a hex escape takes in all hex digits that follow, and
             // c and d are such digits. The name ends before the bad byte, so the valid characters
             // after it are dropped too.
             std::memcpy(m.name.data(),
                         "ab\xFF"
                         "cd",
                         5);
         },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.GetPlayerName(), "ab"); }},
        {"name of 32 bytes", [](OnlineRoomMember& m) { m.name.fill('x'); },
         [](const OnlineRoomMember& m) { EXPECT_EQ(m.GetPlayerName(), std::string(32, 'x')); }},
        {"good record",
         [](OnlineRoomMember& m) {
             // Values at the edge of what is allowed, to show that the clamp leaves a valid record
             // as it is.
             m.team = {0, 37, 255};
             m.netLevel = 3;
             m.readiness = 2;
         },
         [](const OnlineRoomMember& m) {
             EXPECT_EQ(m.team, (std::array<uint8_t, 3>{0, 37, 255}));
             EXPECT_EQ(m.netLevel, 3);
             EXPECT_EQ(m.readiness, 2);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh record and spoils one thing, so a failure points to a
        // single rule.
        OnlineRoomMember member = OnlineRoomMember::Fresh();
        c.spoil(member);
        ClampPeerMember(member);
        c.check(member);
    }
}

TEST(RoomPeerClamp, BadPlayerDataComesIntoRangeAndGoodDataStays) {
    OnlineGamePlayerData block;
    // The low byte is the fighter: 0x25 is 37 and valid, 0x26 is 38 and not. A bad entry is
    // replaced as a whole by 0x00FF, so no part of its colour is left.
    block.team = {0x8325, 0x0026, 0x7F04};  // fine; fighter 38; colour 15 with stray bits
    block.contentFlags = -1;
    // With all bits set, only the last byte of the row may change, from 0xFF to 0x80; its
    // neighbour at 14 shows that the mask doesn't reach further.
    block.colours[7].fill(0xFF);
    block.flag = 9;
    block.reserved0 = {1, 2};
    ClampPeerPlayerData(block);
    EXPECT_EQ(block.team, (std::array<uint16_t, 3>{0x8325, 0x00FF, 0x00FF}));
    EXPECT_EQ(block.contentFlags, OnlineGamePlayerData::kAllContent);
    EXPECT_EQ(block.colours[7][15], 0x80) << "the unused bits cleared, the flag kept";
    EXPECT_EQ(block.colours[7][14], 0xFF);
    EXPECT_EQ(block.flag, 0);
    EXPECT_EQ(block.reserved0, (std::array<uint8_t, 2>{}));
}

TEST(RoomPeerClamp, ThePeersPlayerDataArrivesInRange) {
    MemberRoom room;
    ASSERT_TRUE(room.Enter(kRoomStandard));
    ASSERT_TRUE(room.BothInGame());
    ASSERT_TRUE(room.Exchange());
    OnlineGamePlayerData bad;
    bad.team = {0xFFFF, 0x0325, 0x00FF};
    bad.fighterPoints[2] = 77;
    // The guest's destination for the owner's data. It isn't read, but it has to live until the
    // exchange is over.
    OnlineGamePlayerData unused;
    room.ClearPendingSent();
    room.owner.front->ExchangePlayerDataFromFront();
    room.guest.front->ExchangeGamePlayerData(bad, &unused);
    ASSERT_TRUE(room.world.FramesUntil([&] { return room.owner.front->IsGamePlayerDataExchanged(); }));
    // The values went through the real exchange: 0xFFFF came out as 0x00FF, while 0x0325, fighter
    // 37 with a valid colour, and the empty place are unchanged.
    EXPECT_EQ(room.owner.front->PeerPlayerData().team, (std::array<uint16_t, 3>{0x00FF, 0x0325, 0x00FF}));
    EXPECT_EQ(room.owner.front->PeerPlayerData().fighterPoints[2], 77u);
}

}  // namespace application::room_members_test
