// The room and match front: the error names, the packed team entries and colour records, the
// member record's bytes, the guarded operations over a front whose room state a test sets (each
// refused when busy or outside a room, acting in one), the options the battle reads, and the
// platform notifier's fixed answers and listener registrations.
#include "online/online_matching.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/controller_settings.h"
#include "online/online_device.h"
#include "online/online_services.h"
#include "save/owner_setting.h"

namespace application {
namespace {

using Calls = std::vector<std::string>;

// A front whose room state the test sets; the operations the guards lead to are recorded.
class RecordingFront final : public OnlineMatching {
public:
    // The two records carry wins of 100 and 101, so a test can tell from the wins alone which
    // position a query answered with.
    RecordingFront() {
        for (int32_t position = 0; position < 2; ++position) {
            members[static_cast<size_t>(position)] = OnlineRoomMember::Fresh();
            members[static_cast<size_t>(position)].present = 1;
            members[static_cast<size_t>(position)].wins = static_cast<uint32_t>(100 + position);
        }
    }

    // Idle in a room of two, as host, in a game.
    void EnterGame() {
        // The exchanged and sync flags are left alone. On a new front both are false, so neither
        // the data exchange nor the lockstep start is refused as already done.
        busy = false;
        memberCount = 2;
        host = true;
        inGame = true;
    }

    // The queries answer straight from the public fields below, so a test moves the front between
    // states by plain assignment, with no network step between.
    bool IsBusy() const override { return busy; }
    int32_t GetLastError() const override { return lastError; }
    int32_t GetRoomCount() const override { return static_cast<int32_t>(results.size()); }
    int32_t GetRoomMemberCount() const override { return memberCount; }
    bool IsHost() const override { return host; }
    bool IsInGame() const override { return inGame; }
    bool IsGamePlayerDataExchanged() const override { return exchanged; }
    bool IsGameSync() const override { return sync; }
    bool IsGameSyncWaitFrame() const override { return waitFrame; }
    // Both dialog answers are fixed at true so that a refresh of the dialog flags has something to
    // set; the flags test expects two ones out of four.
    bool IsPartyInvitationUIShown() const override { return true; }
    bool IsInvitationListUIShown() const override { return true; }
    // Positions 0 and 1 answer whatever memberCount says, so a test that empties the room still
    // finds both records here. Other positions go to the base class, which supplies a record to
    // refer to.
    const OnlineRoomMember& GetRoomMember(int32_t position) const override {
        return position == 0 || position == 1 ? members[static_cast<size_t>(position)]
                                              : OnlineMatching::GetRoomMember(position);
    }
    // The bound is the size of results, so an index below zero or past the end takes the base's
    // answer instead of reading outside the vector.
    const RoomSearchResult& GetSearchResult(int32_t index) const override {
        return index >= 0 && index < GetRoomCount() ? results[static_cast<size_t>(index)]
                                                    : OnlineMatching::GetSearchResult(index);
    }
    const RoomOptions& GetRoomSettings() const override { return settings; }

    // The operations from here on log their name and change no room state: after CreateRoom
    // memberCount is still what it was, and LeaveRoom does not empty the room. A test that needs
    // the new state must set it itself.
    void Reset() override { calls.push_back("Reset"); }
    void CreateRoom(const RoomOptions& options) override {
        calls.push_back("CreateRoom");
        // The options are copied because the front may alter them before passing them on; the
        // round time and region test reads the altered values from here.
        created = options;
    }
    void SearchRoom(const RoomOptions&, int32_t, bool) override { calls.push_back("SearchRoom"); }
    void LeaveRoom() override { calls.push_back("LeaveRoom"); }
    void GameReady(bool) override { calls.push_back("GameReady"); }
    void KickRoomMember() override { calls.push_back("KickRoomMember"); }
    // The block is copied, but of the destination only the address is kept. Nothing is written
    // through it, so the peer's data stays untouched in these tests.
    void ExchangeGamePlayerData(const OnlineGamePlayerData& block, OnlineGamePlayerData* destination) override {
        calls.push_back("ExchangeGamePlayerData");
        sent = block;
        sentTo = destination;
    }
    void SetLocalBattleReady() override { calls.push_back("SetLocalBattleReady"); }
    void StartGameSync() override { calls.push_back("StartGameSync"); }
    void EndGame(const OnlineGameResult&) override { calls.push_back("EndGame"); }

    using OnlineMatching::ClearFrontGameState;
    using OnlineMatching::OwnCard;

    // The starting state is idle, outside a room, without results or errors. Tests that need a
    // room must raise memberCount or call EnterGame.
    bool busy = false;
    int32_t lastError = kMatchingErrorNone;
    int32_t memberCount = 0;
    bool host = false;
    bool inGame = false;
    bool exchanged = false;
    bool sync = false;
    bool waitFrame = false;
    // A standard room is one the kick guard accepts, so a test of the ranked refusal has to change
    // the kind.
    RoomOptions settings = MakeRoomOptions(nullptr, kRoomStandard);
    std::vector<RoomSearchResult> results;
    std::array<OnlineRoomMember, 2> members;

    // Names are kept in call order and tests compare the whole list, so a missing, extra or
    // reordered call fails as well as a wrong one.
    Calls calls;
    RoomOptions created;
    OnlineGamePlayerData sent{};
    const OnlineGamePlayerData* sentTo = nullptr;
};

// ---- Error names ----

TEST(MatchingErrorNames, EachCodeHasItsNameAndTwoAndAnyOtherCodeReadUnknown) {
    // The position in this table is the error code, 0 to 12. A new code needs its name added at
    // the matching place, since the loop below runs up to kMatchingErrorKicked and indexes the
    // table with it.
    const char* const names[] = {"none",        "invalid",     "unknown",     "net_condition", "signed_out",
                                 "no_playable", "server_lost", "server_busy", "no_such_room",  "full_room",
                                 "restricted",  "member_lost", "kicked"};
    for (int32_t code = 0; code <= kMatchingErrorKicked; ++code) {
        EXPECT_STREQ(MatchingErrorName(code), names[code]) << "code " << code;
    }
    // 13 is the first code past the table and -1 lies before it; both must give a name rather than
    // an out-of-range read. The same word is also the proper name of code 2.
    for (int32_t code : {13, 64, -1}) EXPECT_STREQ(MatchingErrorName(code), "unknown") << "code " << code;
}

// The cached code is refreshed from the last error only when idle with none cached.
TEST(MatchingErrorNames, TheLastErrorNameKeepsTheCachedCodeWhileBusyOrSet) {
    RecordingFront front;
    front.lastError = kMatchingErrorSignedOut;
    front.busy = true;
    // The front starts with no cached error, so the name stays "none" although the last error is
    // already signed_out.
    EXPECT_EQ(front.GetLastErrorName(), "none") << "busy: the cached code stays";
    front.busy = false;
    EXPECT_EQ(front.GetLastErrorName(), "signed_out");
    EXPECT_EQ(front.CachedError(), kMatchingErrorSignedOut);
    // The last error is still signed_out here, so the name can only be full_room if the cached
    // code wins over it.
    front.SetCachedError(kMatchingErrorFullRoom);
    EXPECT_EQ(front.GetLastErrorName(), "full_room") << "a cached code is not overwritten";
}

// ---- Packed forms ----

TEST(PackedForms, AColourRecordOfAllThirtyOnesFillsFifteenBytesAndTheFlagTheTopBit) {
    // Four groups of six 5-bit values make 120 bits, which is exactly bytes 0 to 14. Byte 15 is
    // left for the flag in its bit 7, and its other bits stay zero.
    PackedColourValues values;
    for (auto& group : values.groups) group.fill(31);
    for (bool flag : {true, false}) {
        values.flag = flag;
        const auto bytes = PackColourRecord(values);
        for (size_t i = 0; i < 15; ++i) EXPECT_EQ(bytes[i], 0xFF) << "byte " << i;
        EXPECT_EQ(bytes[15], flag ? 0x80 : 0x00);
    }
}

// Each value keeps its own 5 bits, spanning bytes where it falls; a value above 31 loses its
// high bits rather than spilling into its neighbour.
TEST(PackedForms, ColourValuesRoundTripAtTheirBitPositions) {
    PackedColourValues values;
    for (size_t g = 0; g < 4; ++g) {
        // The formula gives neighbours that differ: group 0 holds 3, 10, 17, 24, 31, 6 and group 1
        // starts at 9. A value read from the place next to its own would therefore not match.
        for (size_t j = 0; j < 6; ++j) values.groups[g][j] = static_cast<uint8_t>((g * 6 + j * 7 + 3) % 32);
    }
    values.flag = true;
    EXPECT_EQ(UnpackCustomColours(PackColourRecord(values)).groups, values.groups);
    EXPECT_TRUE(UnpackCustomColours(PackColourRecord(values)).flag);

    PackedColourValues single;
    // Group 1, entry 1 is value 1 * 6 + 1 = 7, so it starts at bit 7 * 5 = 35. Byte 4 covers bits
    // 32 to 39, and five ones from bit 35 up give 0xF8.
    single.groups[1][1] = 0x1F;  // bits 35..39: the top 5 bits of byte 4
    EXPECT_EQ(PackColourRecord(single)[4], 0xF8);
    // 0x3F has a sixth bit that would fall on bit 40, the lowest bit of byte 5, which belongs to
    // the next value. Masking to 5 bits keeps byte 5 at zero.
    single.groups[1][1] = 0x3F;
    const auto bytes = PackColourRecord(single);
    EXPECT_EQ(bytes[4], 0xF8);
    EXPECT_EQ(bytes[5], 0x00) << "the sixth bit is dropped";
}

// An entry is 16 bits: the fighter in the low byte, the colour from bit 8 and the alternative flag
// in bit 15. So 0x8325 is fighter 0x25 = 37, colour 3, flag set. Fighter 37 and colour 14 are
// accepted while 38 and 15 are not, and a bad part empties the whole entry instead of being
// clamped.
TEST(PackedForms, TeamEntriesPackAndUnpackOnlyListedFightersAndColours) {
    EXPECT_EQ(UnpackColourTriples(0x8F26), (TeamEntryTriple{-1, 0, 0})) << "fighter 38";
    EXPECT_EQ(UnpackColourTriples(0x8325), (TeamEntryTriple{37, 3, 1}));
    EXPECT_EQ(UnpackColourTriples(0x0F05), (TeamEntryTriple{-1, 0, 0})) << "colour 15";
    EXPECT_EQ(UnpackColourTriples(0x0E05), (TeamEntryTriple{5, 14, 0}));

    // The third entry has an alternative of 2, which does not fit the single flag bit. It is
    // packed as set, so unpacking would give 1 and not the original 2.
    const auto packed =
        PackTeamEntries({TeamEntryTriple{37, 3, 1}, TeamEntryTriple{-1, 0, 0}, TeamEntryTriple{0, 0, 2}});
    EXPECT_EQ(packed[0], 0x8325);
    EXPECT_EQ(UnpackColourTriples(packed[1]), (TeamEntryTriple{-1, 0, 0})) << "an empty entry stays empty";
    EXPECT_EQ(packed[2], 0x8000) << "any alternative value sets the flag";
}

// Fighter f, slot s sits at byte 40 + 80 f + 16 s of the block; outside the fighters and slots
// the record is empty.
TEST(PackedForms, AMembersColourRecordIsReadFromItsPlaceInTheBlock) {
    OnlineGamePlayerData block{};
    // Writing through raw bytes ties the test to the offsets themselves, so a change in the
    // block's layout fails here even if the code still agrees with its own struct.
    auto* raw = reinterpret_cast<uint8_t*>(&block);
    // The offset is 40 + 2960 + 64 = 3064, the last slot of the last fighter. 0x1F fills the five
    // bits of the record's first value, and 0x80 fifteen bytes later is its flag.
    raw[40 + 80 * 37 + 16 * 4] = 0x1F;
    raw[40 + 80 * 37 + 16 * 4 + 15] = 0x80;
    const PackedColourValues read = UnpackMemberCustomColours(block, 37, 4);
    EXPECT_EQ(read.groups[0][0], 31);
    EXPECT_TRUE(read.flag);
    // Each pair steps just outside one bound. Slot 5 of fighter 0 would compute to byte 120, which
    // is slot 0 of fighter 1, so a check on the byte offset alone would not refuse it.
    for (auto [fighter, slot] : {std::pair{38, 0}, std::pair{-1, 0}, std::pair{0, 5}, std::pair{0, -1}}) {
        const PackedColourValues empty = UnpackMemberCustomColours(block, fighter, slot);
        EXPECT_EQ(empty.groups, PackedColourValues{}.groups) << fighter << "/" << slot;
        EXPECT_FALSE(empty.flag);
    }
}

// ---- The member record ----

TEST(RoomMemberRecord, ItsBytesAreTheWireLayout) {
    OnlinePlayRecord record{};
    // Each byte of the points has its own value, so the table below shows both where the field
    // lies and that its lowest byte comes first: 01 to 08 at bytes 8 to 15.
    record.playerPoints = 0x0807060504030201;
    record.rankPoints = 0x0C0B0A09;
    record.rank = 26;
    record.initialised = 1;
    record.levelChanged = 0x5A;
    // These points are set only to show that they are lost: the card read back at the end of the
    // test has zero there.
    record.fighters[0].points = 77;  // beyond the card

    OnlineRoomMember member = OnlineRoomMember::Fresh();
    member.SetCard(record);
    member.SetPlayerName("Rin");
    member.wins = 0x11223344;
    member.losses = 0x55667788;
    member.netLevel = 2;
    member.icon = 0x0A0B;
    member.message = 19;
    // The team is stored as one byte per fighter at bytes 159 to 161: 0x05, 0x25 and 0xFF for the
    // empty place. Colours have no room in this record.
    member.team = {5, 37, OnlineRoomMember::kNoFighter};
    member.flags = OnlineRoomMember::kVoiceEnabledFlag;
    member.readiness = OnlineRoomMember::kStart;
    member.present = 1;

    // The layout is written out by hand rather than taken from field offsets, so a field that
    // moves, grows or changes its padding is caught. The number at the end of each row is the
    // offset of its first byte.
    const uint8_t expected[176] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0
        0x09, 0x0A, 0x0B, 0x0C, 0x1A, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 16
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 32
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 48
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 64
        0,    0,    0,    0x01, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 80
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x5A, 0,    0,    0,     // 96
        0x52, 0x69, 0x6E, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 112
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,     // 128
        0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x02, 0,    0,    0,    0x0B, 0x0A, 0x13, 0x05,  // 144
        0x25, 0xFF, 0x01, 0,    0x02, 0,    0,    0,    0x01, 0,    0,    0,    0,    0,    0,    0,     // 160
    };
    // The bytes are copied out of the object as they lie in memory and all 176 are compared, the
    // zero gaps between fields included. A fresh record must therefore start out zeroed, or
    // leftover bytes would show up here.
    uint8_t bytes[176];
    std::memcpy(bytes, &member, sizeof bytes);
    for (size_t i = 0; i < sizeof bytes; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;

    // Card rebuilds a full play record from the stored part, so what lies outside that part comes
    // back as a default.
    const OnlinePlayRecord card = member.Card();
    EXPECT_EQ(card.playerPoints, record.playerPoints);
    EXPECT_EQ(card.levelChanged, 0x5A);
    EXPECT_EQ(card.fighters[0].points, 0u) << "only the card travels";
}

// The name field holds 32 bytes, not necessarily ending in a zero; a name cut to fit keeps whole
// characters.
TEST(RoomMemberRecord, TheNameIsAtMostThirtyTwoBytesOfWholeCharacters) {
    OnlineRoomMember member = OnlineRoomMember::Fresh();
    // A name that fills the field leaves no room for a closing zero, so reading it back must stop
    // at 32 bytes by count.
    member.SetPlayerName(std::string(40, 'x'));
    EXPECT_EQ(member.GetPlayerName(), std::string(32, 'x'));
    // The last character takes two bytes in UTF-8, which makes 33 in all. Cutting at 32 would keep
    // 0xC3 without its second half, so the whole character is dropped and byte 31 stays zero.
    member.SetPlayerName(std::string(31, 'a') + "\xC3\xA9");
    EXPECT_EQ(member.GetPlayerName(), std::string(31, 'a'));
    EXPECT_EQ(member.name[31], '\0');
    // The field still holds 31 letters from the step before; without clearing or ending the new
    // name, "Ko" would read back with old letters behind it.
    member.SetPlayerName("Ko");
    EXPECT_EQ(member.GetPlayerName(), "Ko") << "a shorter name clears the rest";
}

// Without a signed-in account the card is the defaults; the rest comes from the owner settings.
TEST(RoomMemberRecord, TheLocalPlayerCardTakesTheOwnerSettings) {
    // The owner settings are one shared object for the whole process, so values set here would
    // reach later tests. The SetDefaults call at the end puts them back.
    OwnerSetting& owner = OwnerSetting::Instance();
    owner.SetOnlineIcon(182);
    owner.SetOnlineMessage(7);
    // The arguments are the team place, the fighter, the colour and the alternative. The member
    // record takes only the fighter, so colour 3 and alternative 1 leave no trace in the team
    // checked below, and fighter -1 becomes kNoFighter.
    owner.SetOnlineTeamMember(0, 12, 3, 1);
    owner.SetOnlineTeamMember(1, 37, 0, 0);
    owner.SetOnlineTeamMember(2, -1, 0, 0);

    const OnlineRoomMember card = BuildLocalPlayerCard(OnlineDevice::Instance());
    EXPECT_EQ(card.GetPlayerName(), OnlineDevice::Instance().GetPersonaName().substr(0, 32));
    EXPECT_EQ(card.card, OnlineRoomMember::Fresh().card);
    EXPECT_EQ(card.present, 1);
    EXPECT_EQ(card.netLevel, kAnyNetLevel);
    EXPECT_EQ(card.icon, 182);
    EXPECT_EQ(card.message, 7);
    EXPECT_EQ(card.team, (std::array<uint8_t, 3>{12, 37, OnlineRoomMember::kNoFighter}));
    EXPECT_EQ(card.flags & OnlineRoomMember::kVoiceEnabledFlag, 0);
    owner.SetDefaults();
}

// ---- The guarded operations ----

// How each guarded operation fares busy (even with members), outside a room (even in a game) and
// in one: the operations it calls and the cached error (kKept: left as it was).
constexpr int32_t kKept = -100;
// This code differs from both "none" and "invalid", the two results the table expects when an
// operation sets the error. An untouched cache can thus be told from one that was cleared or set.
constexpr int32_t kEarlierError = kMatchingErrorRestricted;

// One row holds the expected calls and cached error for the three states that GuardTest runs the
// operation in.
struct GuardCase {
    const char* name;
    std::function<void(RecordingFront&)> act;
    // Whether the in-room run is also in a game. The operations of a running match need true,
    // while the room operations are run with false.
    bool inGameInRoom;
    Calls busyCalls;
    int32_t busyError;
    Calls outsideCalls;
    int32_t outsideError;
    Calls roomCalls;
    int32_t roomError;
};

RoomOptions Standard() { return OnlineMatching::MakeRoomOptions(nullptr, kRoomStandard); }

// Three kinds of guard show here. Creating, searching and leaving answer a refusal with Reset and
// the invalid error, and clear the cached error when accepted. Leaving while outside a room calls
// nothing but still clears the error. The remaining operations are refused silently and never
// touch the cached error. Creating is accepted even from inside a room, after a Reset, whereas
// searching there is refused.
const GuardCase kGuardCases[] = {
    {"CreateRoom",
     [](RecordingFront& f) { f.CreateRoomFromOptions(Standard()); },
     false,
     {"Reset"},
     kMatchingErrorInvalid,
     {"Reset", "CreateRoom"},
     kMatchingErrorNone,
     {"Reset", "CreateRoom"},
     kMatchingErrorNone},
    {"SearchRoom",
     [](RecordingFront& f) { f.SearchRoomFromOptions(Standard(), 0, false); },
     false,
     {"Reset"},
     kMatchingErrorInvalid,
     {"SearchRoom"},
     kMatchingErrorNone,
     {"Reset"},
     kMatchingErrorInvalid},
    {"LeaveRoom",
     [](RecordingFront& f) { f.LeaveRoomFromFront(); },
     false,
     {"Reset"},
     kMatchingErrorInvalid,
     {},
     kMatchingErrorNone,
     {"LeaveRoom"},
     kMatchingErrorNone},
    {"GameReady",
     [](RecordingFront& f) { f.GameReadyFromFront(true); },
     false,
     {},
     kKept,
     {},
     kKept,
     {"GameReady"},
     kKept},
    {"Kick", [](RecordingFront& f) { f.KickFromFront(); }, false, {}, kKept, {}, kKept, {"KickRoomMember"}, kKept},
    {"ExchangePlayerData",
     [](RecordingFront& f) { f.ExchangePlayerDataFromFront(); },
     true,
     {},
     kKept,
     {},
     kKept,
     {"ExchangeGamePlayerData"},
     kKept},
    {"StartGameSync",
     [](RecordingFront& f) { f.StartGameSyncFromFront(); },
     true,
     {},
     kKept,
     {},
     kKept,
     {"StartGameSync"},
     kKept},
    {"EndGame",
     [](RecordingFront& f) { f.EndGameFromFront(OnlineGameResult{}); },
     true,
     {},
     kKept,
     {},
     kKept,
     {"EndGame"},
     kKept},
    {"SetLocalBattleReady",
     [](RecordingFront& f) { f.SetLocalBattleReadyFromFront(); },
     true,
     {},
     kKept,
     {},
     kKept,
     {"SetLocalBattleReady"},
     kKept},
};

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, RefusedBusyOrOutsideARoomAndActingInOne) {
    const GuardCase& c = GetParam();
    struct State {
        const char* name;
        bool busy;
        int32_t members;
        bool inGame;
        // A reference into the test parameter, which outlives the test body, so the lists are not
        // copied for each state.
        const Calls& calls;
        int32_t error;
    };
    // For the match operations the first two rows differ from the acting row in one thing only,
    // the busy flag or the member count, so a refusal can be put down to that guard.
    const State states[] = {
        {"busy", true, 2, true, c.busyCalls, c.busyError},
        {"outside a room", false, 0, true, c.outsideCalls, c.outsideError},
        {"in a room", false, 2, c.inGameInRoom, c.roomCalls, c.roomError},
    };
    for (const State& state : states) {
        // A new front for each state keeps the recorded calls and the cached error of one run out
        // of the next.
        RecordingFront front;
        // EnterGame comes first because it overwrites busy, memberCount and inGame; what remains
        // of it after the next lines is the host role, which the kick needs.
        front.EnterGame();
        front.busy = state.busy;
        front.memberCount = state.members;
        front.inGame = state.inGame;
        front.SetCachedError(kEarlierError);
        c.act(front);
        EXPECT_EQ(front.calls, state.calls) << state.name;
        EXPECT_EQ(front.CachedError(), state.error == kKept ? kEarlierError : state.error) << state.name;
    }
}

// The row's name becomes part of the test's name, so GoogleTest requires it to be unique and made
// of letters, digits and underscores, without spaces.
INSTANTIATE_TEST_SUITE_P(Operations, GuardTest, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Any round time makes a room of 60 s rounds, and a created room has no region filter.
TEST(GuardedOperations, ACreatedRoomHasAChosenRoundTimeAndRegionOne) {
    struct Case {
        int32_t roundTime;
        int32_t region;
        int32_t createdRoundTime;
    };
    // Round time 4 is turned into 1, while 2 and 0 pass through unchanged. The region ends as 1
    // whether it was given as 0 or already as 1.
    for (const Case& c : {Case{4, 0, 1}, Case{2, 0, 2}, Case{0, 1, 0}}) {
        RecordingFront front;
        RoomOptions options = OnlineMatching::MakeRoomOptions(nullptr, kRoomRanked);
        options.roundTime = c.roundTime;
        options.region = c.region;
        options.voice = 1;
        front.CreateRoomFromOptions(options);
        // This has to stop the test on failure: if CreateRoom was not reached, created still holds
        // default options and the checks below would say nothing.
        ASSERT_EQ(front.calls, (Calls{"Reset", "CreateRoom"}));
        EXPECT_EQ(front.created.roundTime, c.createdRoundTime) << "round time " << c.roundTime;
        EXPECT_EQ(front.created.region, 1);
        EXPECT_EQ(front.created.voice, 1) << "the other options stay";
    }
}

// No room of the empty kind is made; private and empty kinds are not searched for.
TEST(GuardedOperations, TheEmptyAndPrivateKindsAreRefused) {
    RecordingFront front;
    // The front is idle and outside a room, so the kind alone causes the refusal. Creating reports
    // "invalid", whereas the searches below report "no such room".
    front.CreateRoomFromOptions(OnlineMatching::MakeRoomOptions(nullptr, kRoomNone));
    EXPECT_EQ(front.calls, Calls{"Reset"});
    EXPECT_EQ(front.CachedError(), kMatchingErrorInvalid);
    for (int32_t kind : {kRoomPrivate, kRoomNone}) {
        RecordingFront searcher;
        searcher.SearchRoomFromOptions(OnlineMatching::MakeRoomOptions(nullptr, kind), 10, false);
        EXPECT_EQ(searcher.calls, Calls{"Reset"}) << "kind " << kind;
        EXPECT_EQ(searcher.CachedError(), kMatchingErrorNoSuchRoom);
    }
}

// Only the host of an unranked room with a guest kicks, and only while not ready itself.
TEST(GuardedOperations, AKickNeedsAnUnreadyHostOfAnUnrankedRoomWithAGuest) {
    struct Case {
        const char* name;
        std::function<void(RecordingFront&)> change;
    };
    // Each entry spoils one condition of a state in which the kick is accepted, the same one as in
    // the Kick row of the guard table.
    const Case refusals[] = {
        {"guest", [](RecordingFront& f) { f.host = false; }},
        {"ranked", [](RecordingFront& f) { f.settings.kind = kRoomRanked; }},
        {"alone", [](RecordingFront& f) { f.memberCount = 1; }},
        {"ready", [](RecordingFront& f) { f.members[0].readiness = OnlineRoomMember::kReady; }},
    };
    for (const Case& c : refusals) {
        RecordingFront front;
        front.EnterGame();
        // EnterGame leaves the front in a game, so this returns it to the lobby state in which a
        // kick goes through; otherwise a refusal might have a second cause.
        front.inGame = false;
        c.change(front);
        front.KickFromFront();
        EXPECT_TRUE(front.calls.empty()) << c.name;
    }
}

TEST(GuardedOperations, TheLockstepStartsOnceAndTheLocalPlayerIsReadyOnce) {
    RecordingFront front;
    front.EnterGame();
    front.sync = true;
    front.StartGameSyncFromFront();
    EXPECT_TRUE(front.calls.empty()) << "already synchronised";

    EXPECT_FALSE(front.IsBattleReady(OnlineMatching::kOwnerPosition));
    front.SetLocalBattleReadyFromFront();
    // The second call finds the local player already ready and is dropped, so one entry is
    // recorded and the peer is not told twice.
    front.SetLocalBattleReadyFromFront();
    EXPECT_EQ(front.calls, Calls{"SetLocalBattleReady"});
    EXPECT_TRUE(front.IsBattleReady(OnlineMatching::kOwnerPosition)) << "the host's own position";
    EXPECT_FALSE(front.IsBattleReady(OnlineMatching::kGuestPosition));
    // Readiness is kept for the local player, not for a position. Giving up the host role moves
    // the local player to the guest position, and the same readiness is now seen there.
    front.host = false;
    EXPECT_TRUE(front.IsBattleReady(OnlineMatching::kGuestPosition)) << "a guest's own position";
    front.memberCount = 0;
    EXPECT_FALSE(front.IsBattleReady(OnlineMatching::kGuestPosition)) << "outside a room";

    // The room is filled again first, so that the next false answer comes from the cleared state
    // and not from being outside a room.
    front.memberCount = 2;
    front.ClearFrontGameState();
    EXPECT_FALSE(front.IsBattleReady(OnlineMatching::kGuestPosition));
    front.SetLocalBattleReadyFromFront();
    EXPECT_EQ(front.calls, (Calls{"SetLocalBattleReady", "SetLocalBattleReady"})) << "ready again after a game";
}

// The local data sent before a match: player 1's first 14 pad and keyboard codes, the owner's
// online team packed, every content, each colour-edit set packed in its place, no points without
// an online record; the peer's block is the destination. Once exchanged, nothing is sent again.
TEST(GuardedOperations, TheExchangedPlayerDataIsFilledFromTheSettings) {
    OwnerSetting& owner = OwnerSetting::Instance();
    owner.SetOnlineTeamMember(0, 37, 3, 1);
    owner.SetOnlineTeamMember(1, 4, 14, 0);
    owner.SetOnlineTeamMember(2, -1, 0, 0);
    // All values at 31 give fifteen bytes of 0xFF. The alternative 0x100 has a zero low byte, so
    // the flag byte is expected to be 0x00 despite the nonzero setting.
    owner.CustomColourSet(6, 3).values.fill(31);
    owner.CustomColourSet(6, 3).alternative = 0x100;  // only the low byte counts
    owner.CustomColourSet(0, 1).values[0] = 5;
    owner.CustomColourSet(0, 1).alternative = 1;
    const ControllerSettings& bindings = ControllerSettings::Instance();

    RecordingFront front;
    front.EnterGame();
    front.ExchangePlayerDataFromFront();
    ASSERT_EQ(front.calls, Calls{"ExchangeGamePlayerData"});
    const OnlineGamePlayerData& sent = front.sent;
    // The addresses are compared, not the contents, because the received data has to land in the
    // front's own peer block, where it is read later.
    EXPECT_EQ(front.sentTo, &front.PeerPlayerData());
    for (size_t i = 0; i < OnlineGamePlayerData::kBindingCodes; ++i) {
        EXPECT_EQ(sent.padCodes[i], bindings.SlotAt(ControllerSettings::kPadPlayer1).codes[i]);
        EXPECT_EQ(sent.keyboardCodes[i], bindings.SlotAt(ControllerSettings::kKeyboardPlayer1).codes[i]);
    }
    // Fighter 37, colour 3 with the flag gives 0x8325, fighter 4 with colour 14 gives 0x0E04, and
    // the empty place is 0x00FF.
    EXPECT_EQ(sent.team, (std::array<uint16_t, 3>{0x8325, 0x0E04, 0x00FF}));
    EXPECT_EQ(sent.contentFlags, 0x1F);
    // The sets lie five to a fighter, so fighter 6, slot 3 is entry 33, at byte 40 + 33 * 16 = 568
    // of the block.
    const auto& sixThree = sent.colours[6 * 5 + 3];
    EXPECT_EQ(std::count(sixThree.begin(), sixThree.begin() + 15, 0xFF), 15);
    EXPECT_EQ(sixThree[15], 0x00);
    EXPECT_EQ(sent.colours[1], (std::array<uint8_t, 16>{5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}));
    EXPECT_EQ(sent.fighterPoints, (std::array<uint64_t, 38>{}));
    EXPECT_EQ(sent.flag, 0);

    // The recorder does not raise this flag by itself, so the test plays the part of a finished
    // exchange before trying again.
    front.exchanged = true;
    front.ExchangePlayerDataFromFront();
    EXPECT_EQ(front.calls.size(), 1u) << "already exchanged";
    owner.SetDefaults();
}

// The lockstep's stall counts only in a room whose lockstep runs.
TEST(GuardedOperations, TheStallCountsOnlyInARoomWhoseLockstepRuns) {
    struct Case {
        const char* name;
        bool busy;
        int32_t members;
        bool sync;
        bool stalled;
    };
    for (const Case& c : {Case{"busy", true, 2, true, false}, Case{"outside", false, 0, true, false},
                          Case{"no lockstep", false, 2, false, false}, Case{"running", false, 2, true, true}}) {
        RecordingFront front;
        front.busy = c.busy;
        front.memberCount = c.members;
        front.sync = c.sync;
        // The wait is reported in all four cases, so whether it counts depends only on the busy,
        // member and lockstep conditions.
        front.waitFrame = true;
        EXPECT_EQ(front.IsRoomGameSync(), c.stalled) << c.name;
        EXPECT_EQ(front.IsRoomGameSyncWaitFrame(), c.stalled) << c.name;
    }
}

// ---- What the battle and the menus read ----

// Busy: the defaults; in a room: its settings; else the first search result's, or the defaults.
TEST(FrontQueries, TheCurrentRoomOptionsFollowTheRoomState) {
    RecordingFront front;
    EXPECT_EQ(front.GetCurrentRoomOptions(), front.DefaultOptions());
    EXPECT_EQ(front.GetCurrentRoomOptions().roundTime, kAnyRoundTime);

    RoomSearchResult found;
    found.options = OnlineMatching::MakeRoomOptions(nullptr, kRoomRanked);
    found.options.roundTime = 3;
    found.host.name = "host";
    // The second result is blank, so the round time of 3 shows that the first entry is the one
    // used.
    front.results = {found, RoomSearchResult{}};
    EXPECT_EQ(front.GetCurrentRoomOptions().roundTime, 3);
    EXPECT_EQ(front.GetHostPart(0).name, "host");
    EXPECT_EQ(front.GetSearchResultName(0), "host");

    front.memberCount = 2;
    // 0 differs from the search result's 3 and from the default, so the next check can tell which
    // of the three sources answered. The results are still there but the room takes precedence.
    front.settings.roundTime = 0;
    EXPECT_EQ(front.GetCurrentRoomOptions().roundTime, 0);
    EXPECT_EQ(front.GetHostPart(0), RoomHostPart{}) << "in a room";

    front.busy = true;
    EXPECT_EQ(front.GetCurrentRoomOptions(), front.DefaultOptions());
    EXPECT_EQ(front.GetHostPart(0), RoomHostPart{}) << "busy";

    front.busy = false;
    front.memberCount = 0;
    // With two results, index 2 is the first one past the end and -1 lies before the start; both
    // give an empty host part.
    for (int32_t index : {2, -1}) EXPECT_EQ(front.GetHostPart(index), RoomHostPart{}) << "index " << index;
}

// Outside a room, or a guest alone, the own card; in a room, the member at the local position.
TEST(FrontQueries, TheLocalPlayerDataIsTheLocalMembersRecordInARoom) {
    RecordingFront front;
    // Addresses are compared because a copy or another blank record would have the same contents
    // as the own card.
    EXPECT_EQ(&front.LocalPlayerData(), &front.OwnCard());
    EXPECT_EQ(front.LocalPlayerData().team, (std::array<uint8_t, 3>{255, 255, 255})) << "a fresh card";
    front.memberCount = 2;
    front.host = true;
    EXPECT_EQ(front.LocalPlayerData().wins, 100u);
    front.host = false;
    EXPECT_EQ(front.LocalPlayerData().wins, 101u);
    // The local player is a guest, whose position is the second one, but only one member is
    // present. The own card is used instead of a record nobody has filled.
    front.memberCount = 1;
    EXPECT_EQ(&front.LocalPlayerData(), &front.OwnCard());
}

TEST(FrontQueries, NewOptionsAreTheDefaultsOfTheKindWithTheNameOrThePersonaName) {
    const std::string name = "room";
    const RoomOptions options = OnlineMatching::MakeRoomOptions(&name, kRoomPrivate);
    RoomOptions expected;
    expected.name = "room";
    expected.kind = kRoomPrivate;
    EXPECT_EQ(options, expected);
    // A null name means different things in the two functions: here the name stays empty, while
    // SetRoomOptionsName puts in the persona name.
    EXPECT_EQ(OnlineMatching::MakeRoomOptions(nullptr, kRoomStandard).name, "");

    RoomOptions named = options;
    OnlineMatching::SetRoomOptionsName(nullptr, named);
    EXPECT_EQ(named.name, OnlineDevice::Instance().GetPersonaName());
    const std::string other = "other";
    OnlineMatching::SetRoomOptionsName(&other, named);
    EXPECT_EQ(named.name, "other");
}

// The dialog flags follow the front's answers unless an overlay covers the game; notification 1
// (the platform's dialogs closed) clears them, any other leaves them.
TEST(FrontQueries, ThePlatformDialogFlagsAreRefreshedAndClearedByNotificationOne) {
    RecordingFront front;
    // The flags are a stored copy, not live answers. They change on a refresh or on the closing
    // notification, so they keep their ones even though the front goes on answering true.
    front.RefreshPlatformDialogFlags();
    EXPECT_EQ(front.PlatformDialogFlags(), (std::array<uint8_t, 4>{0, 1, 0, 1}));
    front.Notify(2);
    EXPECT_EQ(front.PlatformDialogFlags(), (std::array<uint8_t, 4>{0, 1, 0, 1}));
    front.Notify(PlatformNotify::kPlatformDialogsClosed);
    EXPECT_EQ(front.PlatformDialogFlags(), (std::array<uint8_t, 4>{}));
}

TEST(FrontQueries, TheOfflineFrontHasNoRoomNoResultsAndNoNameInput) {
    OnlineMatching front;
    // The string starts out filled to show that a failed name input empties the caller's text
    // instead of leaving it as it was.
    std::string text = "left over";
    EXPECT_FALSE(front.GetRoomNameInput(text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(front.GetRoomMember(0).present, 0);
    // A position that cannot exist gives a blank record rather than a failure, so callers may read
    // the result without checking the position first.
    EXPECT_EQ(front.GetRoomMember(-7).team, OnlineRoomMember::Fresh().team);
    EXPECT_EQ(front.GetSearchResult(3).roundTripMs, -1);
    EXPECT_EQ(front.GetSearchResultName(0), "");
    EXPECT_FALSE(front.IsRoomGameSyncWaitFrame());
    EXPECT_EQ(front.GetLastErrorName(), "none");
}

// ---- Platform notifications ----

// The PC's fixed answers, for any user index.
TEST(PlatformNotifications, EveryUserIsSignedInAndNothingCoversTheGame) {
    PlatformNotify& notify = PlatformNotify::Instance();
    for (int32_t user : {-1, 0, 1, 3}) {
        EXPECT_TRUE(notify.IsUserLoggedIn(user)) << user;
        EXPECT_TRUE(notify.IsGuestUserLoggedIn(user)) << user;
        EXPECT_FALSE(notify.IsLoginStateChanged(user)) << user;
        // The call comes before the busy check below, which shows that asking for the login dialog
        // does not leave one pending.
        notify.StartLoginUI(user);
    }
    EXPECT_FALSE(notify.IsLoginUIBusy());
    EXPECT_FALSE(notify.IsSystemUIShown());
}

// The listener has no code to unregister itself; leaving the lists is the work of its base class
// when the object ends.
class CountingListener final : public PlatformNotify::Listener {
public:
    void Notify(int32_t) override { ++notified; }
    int notified = 0;
};

// Each registration is one more entry in its list; a listener ending takes all of its entries
// with it. The front registers itself once, in list 1.
TEST(PlatformNotifications, ListenersLeaveTheirListsWhenTheyEnd) {
    PlatformNotify& notify = PlatformNotify::Instance();
    // Other objects may already be registered in this shared notifier, so the checks compare
    // against the starting counts instead of fixed numbers.
    const int32_t before[3] = {notify.ListenerCount(0), notify.ListenerCount(1), notify.ListenerCount(2)};
    {
        CountingListener listener;
        notify.AddListener(listener, 2);
        notify.AddListener(listener, 2);
        notify.AddListener(listener, 0);
        // Only lists 0 to 2 exist. Adding to 3 or -1 is ignored, and the last check of the test
        // finds list 3 still empty.
        notify.AddListener(listener, 3);
        notify.AddListener(listener, -1);
        EXPECT_EQ(notify.ListenerCount(2), before[2] + 2) << "added twice, two entries";
        EXPECT_EQ(notify.ListenerCount(0), before[0] + 1);
        EXPECT_EQ(listener.notified, 0) << "nothing is posted";
    }
    EXPECT_EQ(notify.ListenerCount(2), before[2]);
    EXPECT_EQ(notify.ListenerCount(0), before[0]);
    {
        // Two fronts alive together add one entry each, and closing the scope removes both, so no
        // entry is left pointing at a front that has ended.
        OnlineMatching first;
        OnlineMatching second;
        EXPECT_EQ(notify.ListenerCount(1), before[1] + 2);
    }
    EXPECT_EQ(notify.ListenerCount(1), before[1]);
    EXPECT_EQ(notify.ListenerCount(3), 0);
}

}  // namespace
}  // namespace application
