// The script library "Online" over a scripted room front: the room-options tables read and
// written, the kind words, the room count and the list indexes (a negative one is out of range),
// private rooms kept private, readiness and the replay-upload decision; the room screen's events
// and sounds; the delay measured to a room's peer on the test hub; and the ranked battle count.
#include "online/online_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/debug_log.h"
#include "fake_online_device.h"
#include "match_fixture.h"
#include "online/leaderboards.h"
#include "online/online_library_local.h"
#include "online/online_steam_match.h"
#include "online/ranking_browse.h"
#include "online/steam_stats.h"
#include "recording_ranking_browse.h"
#include "save/game_progress.h"
#include "script/lua_state.h"
#include "scripted_front.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"
#include "snd/test.h"
#include "ui/gfx_dispatcher.h"

namespace application {
namespace {

using online_library_detail::RoomScreenUpdater;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The scripted front (a host unless told otherwise), noting what the library asked of it.
class ScriptedRoomFront final : public ScriptedFrontBase {
public:
    ScriptedRoomFront() { host = true; }

    bool IsInGame() const override { return inGame; }
    bool IsVoiceActive(int32_t local) const override { return local != 0 ? localVoice : peerVoice; }
    void Reset() override { ++resets; }
    void JoinRoom(int32_t index) override { joined.push_back(index); }
    void CreateRoom(const RoomOptions& options) override { created.push_back(options); }
    void SearchRoom(const RoomOptions& options, int32_t, bool) override { searched.push_back(options); }
    void GameReady(bool ready) override { readyRequests.push_back(ready); }
    void SetMeasuredNetLevel(int32_t level) override { measuredLevels.push_back(level); }
    int32_t IsWaitUploadReplay() override { return waitUpload; }

    // Three search results; result k is "room k" with round time and net level k, hosted by "host k".
    void FindThree() {
        for (int32_t k = 0; k < 3; ++k) {
            RoomSearchResult& result = results.emplace_back();
            result.options = {
                .name = "room " + std::to_string(k), .kind = kRoomStandard, .roundTime = k, .netLevel = k};
            result.host = {.name = "host " + std::to_string(k),
                           .measuredNetLevel = k,
                           .numbers = {uint16_t(10 + k), 7, uint16_t(20 + k)}};
        }
    }
    // A room of that many members, named "owner" and "guest", with the options.
    void Enter(int32_t count, const RoomOptions& options = {.name = "my room", .kind = kRoomStandard}) {
        room = options;
        members.clear();
        const char* names[] = {"owner", "guest"};
        for (int32_t p = 0; p < count; ++p) {
            OnlineRoomMember& member = members.emplace_back(OnlineRoomMember::Fresh());
            member.SetPlayerName(names[p]);
        }
    }

    bool inGame = false;
    bool localVoice = false;
    bool peerVoice = false;
    int32_t waitUpload = 0;
    int resets = 0;
    std::vector<int32_t> joined;
    std::vector<RoomOptions> created;
    std::vector<RoomOptions> searched;
    std::vector<bool> readyRequests;
    std::vector<int32_t> measuredLevels;
};

// A Lua state with "Online" registered, over a scripted front.
class OnlineLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = LuaState::Create();
        ASSERT_TRUE(state_);
        L = state_->MainState();
        state_->RegisterLibrary("Online", kOnlineLibraryEntries);
        lua_settop(L, 0);
    }

    // The values the code returns, each by tostring and joined with commas; the error message when
    // it fails.
    std::string Run(const std::string& code) {
        const int top = lua_gettop(L);
        std::string text;
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            text = std::string("error: ") + lua_tostring(L, -1);
        } else {
            for (int i = top + 1; i <= lua_gettop(L); ++i) {
                lua_getglobal(L, "tostring");
                lua_pushvalue(L, i);
                lua_call(L, 1, 1);
                if (i > top + 1) text += ",";
                text += lua_tostring(L, -1);
                lua_pop(L, 1);
            }
        }
        lua_settop(L, top);
        return text;
    }

    ScriptedRoomFront front_;
    vorlin::VrRefCountablePtr<LuaState> state_;
    lua_State* L = nullptr;
};

// The eight keys of an options table, in the order they are written.
constexpr const char* kLibraryOptionTableKeys =
    "local t = %s; return t.room_name, t.room_type, t.round_time, t.player_level, t.net_level, t.voice, "
    "t.battle_complete, t.region";

std::string ReadKeys(const std::string& table) {
    std::string code = kLibraryOptionTableKeys;
    code.replace(code.find("%s"), 2, table);
    return code;
}

// ---- Options tables -----------------------------------------------------------------------------

TEST_F(OnlineLibraryTest, WrittenTablesHoldEveryKeyWithTheNetLevelOneBelowItsValue) {
    const std::string persona = OnlineDevice::Instance().GetPersonaName();
    EXPECT_EQ(Run(ReadKeys("Online.MatchNewRoomOptionTable()")), persona + ",0,4,2,3,2,1,1");
    front_.FindThree();
    front_.results[2].options.battleComplete = 0;
    EXPECT_EQ(Run(ReadKeys("Online.MatchRoomFeature(2)")), "room 2,0,2,2,1,2,0,1");
}

// Each key read into a ranked search's options (which reach the front unchanged).
TEST_F(OnlineLibraryTest, ReadTablesKeepTheChoicesTheyAllowAndTakeAnyForTheRest) {
    struct Case {
        const char* table;
        std::function<void(RoomOptions&)> expected;
    };
    const Case cases[] = {
        {"{}", [](RoomOptions&) {}},
        {"nil", [](RoomOptions&) {}},
        {"{room_name = 'abc'}", [](RoomOptions& o) { o.name = "abc"; }},
        {"{room_name = 12}", [](RoomOptions& o) { o.name = "12"; }},
        {"{room_name = true}", [](RoomOptions&) {}},
        {"{round_time = 3}", [](RoomOptions& o) { o.roundTime = 3; }},
        {"{round_time = 2.7}", [](RoomOptions& o) { o.roundTime = 2; }},
        {"{round_time = -1}", [](RoomOptions& o) { o.roundTime = kAnyRoundTime; }},
        {"{round_time = 'x'}", [](RoomOptions&) {}},
        {"{player_level = 1}", [](RoomOptions& o) { o.playerLevel = 1; }},
        {"{player_level = -5}", [](RoomOptions& o) { o.playerLevel = kAnyPlayerLevel; }},
        {"{net_level = 2}", [](RoomOptions& o) { o.netLevel = 2; }},
        {"{net_level = '1'}", [](RoomOptions& o) { o.netLevel = 1; }},
        {"{net_level = 0, voice = 1}", [](RoomOptions& o) { o.netLevel = 0, o.voice = 1; }},
        {"{net_level = 3}", [](RoomOptions& o) { o.netLevel = kAnyNetLevel; }},
        {"{net_level = -1}", [](RoomOptions& o) { o.netLevel = kAnyNetLevel; }},
        {"{net_level = 7}", [](RoomOptions& o) { o.netLevel = kAnyNetLevel; }},
        {"{voice = 5}", [](RoomOptions& o) { o.voice = kAnyVoice; }},
        {"{battle_complete = 0, region = 0}", [](RoomOptions& o) { o.battleComplete = 0, o.region = 0; }},
        {"{battle_complete = 7, region = -3}", [](RoomOptions& o) { o.battleComplete = 1, o.region = 1; }},
        {"{room_type = 2}", [](RoomOptions& o) { o.friendsOnly = 1; }},
    };
    for (const Case& c : cases) {
        front_.searched.clear();
        EXPECT_EQ(Run(std::string("Online.MatchSearchRoom('ranked', ") + c.table + ")"), "") << c.table;
        RoomOptions expected = OnlineMatching::MakeRoomOptions(nullptr, kRoomRanked);
        c.expected(expected);
        ASSERT_EQ(front_.searched.size(), 1u) << c.table;
        EXPECT_EQ(front_.searched[0], expected) << c.table;
    }
}

// A written net level is read back as it stands: a room of net level 2 is written as 1, which a
// search then asks for; the new table's 3 asks for any.
TEST_F(OnlineLibraryTest, AWrittenNetLevelIsReadBackUnchanged) {
    front_.FindThree();
    EXPECT_EQ(Run("Online.MatchSearchRoom('ranked', Online.MatchRoomFeature(2))"), "");
    front_.results.clear();
    EXPECT_EQ(Run("Online.MatchSearchRoom('standard', Online.MatchNewRoomOptionTable())"), "");
    ASSERT_EQ(front_.searched.size(), 2u);
    EXPECT_EQ(front_.searched[0].netLevel, 1);
    EXPECT_EQ(front_.searched[1].netLevel, kAnyNetLevel);
    EXPECT_EQ(front_.searched[1].name, OnlineDevice::Instance().GetPersonaName());
}

TEST_F(OnlineLibraryTest, AKindWordOutsideTheListRaisesTheArgumentError) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"Online.MatchCreateRoom('Ranked', {})", "bad argument #1 to 'MatchCreateRoom' (invalid option 'Ranked')"},
        {"Online.MatchCreateRoom('x')", "invalid option 'x'"},
        {"Online.MatchSearchRoom('private', {})", "bad argument #1 to 'MatchSearchRoom' (invalid option 'private')"},
    };
    for (const Case& c : cases) EXPECT_THAT(Run(c.code), HasSubstr(c.message)) << c.code;
    EXPECT_EQ(front_.resets, 0);
    EXPECT_THAT(front_.created, IsEmpty());
    EXPECT_THAT(front_.searched, IsEmpty());
}

// "room_type" decides between a private room (2 and up) and a standard one (below 2), whichever
// of the two the kind named; a ranked room stays ranked. Without a table the kind stands.
TEST_F(OnlineLibraryTest, RoomTypeDecidesBetweenPrivateAndStandardButNeverForARankedRoom) {
    struct Case {
        const char* code;
        int32_t kind;
        uint8_t friendsOnly;
    };
    const Case cases[] = {
        {"Online.MatchCreateRoom('private')", kRoomPrivate, 0},
        {"Online.MatchCreateRoom('private', {room_type = 2})", kRoomPrivate, 1},
        {"Online.MatchCreateRoom('private', {room_type = 1})", kRoomStandard, 1},
        {"Online.MatchCreateRoom('private', Online.MatchNewRoomOptionTable())", kRoomStandard, 0},
        {"Online.MatchCreateRoom('standard', {room_type = 2})", kRoomPrivate, 1},
        {"Online.MatchCreateRoom('standard', {room_type = 1})", kRoomStandard, 1},
        {"Online.MatchCreateRoom('standard', Online.MatchNewRoomOptionTable())", kRoomStandard, 0},
        {"Online.MatchCreateRoom('ranked', {room_type = 3})", kRoomRanked, 1},
        {"Online.MatchCreateRoom('ranked', {room_type = 0})", kRoomRanked, 0},
    };
    for (const Case& c : cases) {
        front_.created.clear();
        EXPECT_EQ(Run(c.code), "") << c.code;
        ASSERT_EQ(front_.created.size(), 1u) << c.code;
        EXPECT_EQ(front_.created[0].kind, c.kind) << c.code;
        EXPECT_EQ(front_.created[0].friendsOnly, c.friendsOnly) << c.code;
        EXPECT_EQ(Run("return Online.MatchLastError()"), "none") << c.code;
    }
    EXPECT_EQ(front_.created[0].netLevel, kAnyNetLevel) << "the new table's net level asks for any";
    EXPECT_EQ(Run("Online.MatchSearchRoom('standard', {room_type = 2}) return Online.MatchLastError()"),
              "no_such_room");
    EXPECT_THAT(front_.searched, IsEmpty());
}

// ---- Search results, indexes and members ----------------------------------------------------------

TEST_F(OnlineLibraryTest, TheRoomCountIsNoneWhileBusyOrRefusedOneInARoomElseTheResults) {
    struct Case {
        const char* state;
        std::function<void()> setUp;
        const char* count;
    };
    const Case cases[] = {
        {"idle", [] {}, "0"},
        {"results", [&] { front_.FindThree(); }, "3"},
        {"busy", [&] { front_.FindThree(), front_.busy = true; }, "0"},
        {"in a room", [&] { front_.FindThree(), front_.Enter(2); }, "1"},
        {"refused", [&] { front_.FindThree(), front_.SetCachedError(kMatchingErrorInvalid); }, "0"},
    };
    for (const Case& c : cases) {
        front_.busy = false;
        front_.results.clear();
        front_.members.clear();
        front_.SetCachedError(kMatchingErrorNone);
        c.setUp();
        EXPECT_EQ(Run("return Online.MatchRoomCount()"), c.count) << c.state;
    }
}

// A join outside the results (a negative index included) resets the room state and is refused
// until a later request succeeds.
TEST_F(OnlineLibraryTest, AJoinOutsideTheResultsResetsAndReadsInvalid) {
    front_.FindThree();
    for (const char* index : {"-1", "5", "3"}) {
        const int resets = front_.resets;
        EXPECT_EQ(Run(std::string("Online.MatchJoinRoom(") + index + ") return Online.MatchLastError()"), "invalid")
            << index;
        EXPECT_EQ(front_.resets, resets + 1) << index;
        EXPECT_EQ(Run("return Online.MatchRoomCount()"), "0") << index;
    }
    EXPECT_THAT(front_.joined, IsEmpty());
    EXPECT_EQ(Run("Online.MatchJoinRoom(2) return Online.MatchRoomCount(), Online.MatchLastError()"), "3,none");
    EXPECT_EQ(Run("Online.MatchJoinRoom() return Online.MatchRoomCount()"), "3");
    EXPECT_THAT(front_.joined, ElementsAre(2, 0));
}

// A negative index is out of range: it never reaches the front's lists.
TEST_F(OnlineLibraryTest, NegativeIndexesGiveTheEmptyAnswers) {
    front_.FindThree();
    const char* detail =
        "local t = Online.MatchRoomSearchResultDetail(%s); "
        "return t.host_icon, t.host_name, t.host_rank, t.measured_net_level";
    const auto Detail = [&](const std::string& arguments) {
        std::string code = detail;
        return Run(code.replace(code.find("%s"), 2, arguments));
    };
    EXPECT_EQ(Run("return Online.MatchRoomFeature(-1)"), "nil");
    EXPECT_EQ(Detail("-1"), "0,,0,4");
    EXPECT_EQ(Detail("1, {host_name = 'kept?', other = 1}"), "21,host 1,11,1");
    EXPECT_EQ(Run("local t = {} return Online.MatchRoomSearchResultDetail(0, t) == t"), "true");
    front_.Enter(2);
    EXPECT_EQ(Run("return Online.MatchRoomMemberPlayerName(-1), Online.MatchRoomMemberPlayerName(1), "
                  "Online.MatchRoomMemberPlayerName(2)"),
              "owner,guest,owner");
    EXPECT_EQ(
        Run("return Online.MatchRoomFeature(-1), Online.MatchRoomFeature(1), Online.MatchRoomFeature().room_name"),
        "nil,nil,my room");
}

// ---- Readiness and the replay upload ------------------------------------------------------------

TEST_F(OnlineLibraryTest, GameReadyTakesABooleanOrNilAndRaisesForAnythingElse) {
    front_.Enter(2);
    for (const char* argument : {"5", "'yes'", "{}"})
        EXPECT_THAT(Run(std::string("Online.MatchGameReady(") + argument + ")"), EndsWith(": invalid parameter"))
            << argument;
    EXPECT_EQ(Run("return Online.MatchGameReady()"), "false");
    EXPECT_EQ(Run("return Online.MatchGameReady(true)"), "false");
    front_.members[0].readiness = OnlineRoomMember::kReady;
    EXPECT_EQ(Run("return Online.MatchGameReady(false)"), "true");
    EXPECT_THAT(front_.readyRequests, ElementsAre(true, false));
}

// After a won ranked match the replay waits for the player's decision; deciding ends the wait.
TEST_F(OnlineLibraryTest, TheReplayWaitsForTheUploadDecisionUntilItIsTaken) {
    front_.Enter(2);
    front_.inGame = true;
    front_.waitUpload = 2;
    OnlinePlayRecord record{};
    record.matchHistory = 0b0110;
    front_.members[0].SetCard(record);
    EXPECT_EQ(Run("return Online.MatchIsWaitUploadReplay()"), "false") << "the last match was lost";
    record.matchHistory = 0b1001;
    front_.members[0].SetCard(record);
    EXPECT_EQ(Run("return Online.MatchIsWaitUploadReplay()"), "true");
    EXPECT_EQ(Run("Online.MatchSetReplayUploadPermit(false) return Online.MatchIsWaitUploadReplay()"), "false");
    EXPECT_EQ(front_.GetReplayUploadDecision(), OnlineMatching::kUploadRefused);
}

// ---- The room screen ------------------------------------------------------------------------------

// Hears the UI events as "name(value, ...)" and the posted sounds by name.
class RoomScreenSpy final : public GFX_dispatcherHook {
public:
    RoomScreenSpy() {
        JoinUIEvents();
        snd::test::record(true);
        snd::test::take_record();
    }
    ~RoomScreenSpy() override { snd::test::record(false); }

    void Dispatch(const char* name, const GFX_Value* values, int count) override {
        std::string event = std::string(name) + "(";
        for (int i = 0; i < count; ++i) event += (i ? "," : "") + std::to_string(int(UIValueNumber(values, count, i)));
        events.push_back(event + ")");
    }
    std::vector<std::string> Sounds() {
        std::vector<std::string> sounds;
        for (const std::string& line : snd::test::take_record()) {
            if (line.rfind("post ", 0) == 0) sounds.push_back(line.substr(5, line.find(' ', 5) - 5));
        }
        return sounds;
    }
    void Clear() {
        events.clear();
        snd::test::take_record();
    }

    std::vector<std::string> events;
};

class RoomScreenTest : public OnlineLibraryTest {
protected:
    // A two-member room whose every value the updater has reported.
    void Settled(bool host) {
        front_.host = host;
        front_.Enter(2);
        updater_.Update(front_, true, true);
        spy_.Clear();
    }

    RoomScreenUpdater updater_;
    RoomScreenSpy spy_;
};

TEST_F(RoomScreenTest, AForcedUpdateOfAOneMemberRoomSendsEveryEventInOrder) {
    front_.Enter(1);
    front_.members[0].message = 5;
    EXPECT_EQ(Run("Online.MatchUpdateInRoomUIContents(true, false)"), "");
    EXPECT_THAT(spy_.events, ElementsAre("eventSetRoomData()", "eventSetPlayerData(0)", "eventSetOnlineMessage(0,5)",
                                         "eventSetPreparation(0,0)", "eventSetPlayerDataVisible(1)"));
    EXPECT_THAT(spy_.Sounds(), IsEmpty());
}

// A guest arriving in the local player's room sends everything once, and the host hears the
// challenger; the guest's side hears nothing. Nothing changed: no event.
TEST_F(RoomScreenTest, AGuestJoiningSendsEverythingAndTheHostAloneHearsTheChallenger) {
    const std::vector<std::string> joined = {"eventSetDetailDataWindow()", "eventSetRoomData()",
                                             "eventSetPlayerData(0)",      "eventSetOnlineMessage(0,0)",
                                             "eventSetPreparation(0,0)",   "eventSetPlayerData(1)",
                                             "eventSetOnlineMessage(1,0)", "eventSetPreparation(1,0)"};
    struct Case {
        bool host;
        std::vector<std::string> sounds;
    };
    for (const Case& c : {Case{true, {"se_online_challenger"}}, Case{false, {}}}) {
        front_.host = c.host;
        front_.Enter(1);
        updater_.Update(front_, false, false);
        spy_.Clear();
        front_.Enter(2);
        updater_.Update(front_, false, false);
        EXPECT_THAT(spy_.events, ElementsAreArray(joined)) << "host " << c.host;
        EXPECT_EQ(spy_.Sounds(), c.sounds) << "host " << c.host;
        spy_.Clear();
        updater_.Update(front_, false, false);
        EXPECT_THAT(spy_.events, IsEmpty());
    }
}

// A readiness shown while the other member is not ready plays the decide sound once; both
// becoming ready together plays none.
TEST_F(RoomScreenTest, TheDecideSoundPlaysOnlyWhileSomebodyIsNotReady) {
    Settled(true);
    front_.members[1].readiness = OnlineRoomMember::kReady;
    updater_.Update(front_, false, false);
    EXPECT_THAT(spy_.events, ElementsAre("eventSetPreparation(1,1)"));
    EXPECT_THAT(spy_.Sounds(), ElementsAre("se_decide"));

    Settled(true);
    front_.members[0].readiness = OnlineRoomMember::kReady;
    front_.members[1].readiness = OnlineRoomMember::kStart;
    updater_.Update(front_, false, false);
    EXPECT_THAT(spy_.events, ElementsAre("eventSetPreparation(0,1)", "eventSetPreparation(1,1)"));
    EXPECT_THAT(spy_.Sounds(), IsEmpty());
}

// The voice, and the net level only when watched, send the position's data.
TEST_F(RoomScreenTest, VoiceAndAWatchedNetLevelSendThePositionsData) {
    Settled(true);
    front_.peerVoice = true;
    updater_.Update(front_, false, false);
    EXPECT_THAT(spy_.events, ElementsAre("eventSetPlayerData(1)"));
    spy_.Clear();
    front_.members[0].netLevel = 1;
    updater_.Update(front_, false, false);
    EXPECT_THAT(spy_.events, IsEmpty()) << "an unwatched level is remembered unreported";
    front_.members[0].netLevel = 2;
    updater_.Update(front_, false, true);
    EXPECT_THAT(spy_.events, ElementsAre("eventSetPlayerData(0)"));
}

// The remembered values outlive a room: the next room reports only what differs from the last.
TEST_F(RoomScreenTest, TheRememberedValuesAreKeptFromOneRoomToTheNext) {
    front_.Enter(2);
    front_.members[0].message = 3;
    front_.members[1].message = 4;
    updater_.Update(front_, false, false);
    spy_.Clear();
    front_.Enter(2, {.name = "another room", .kind = kRoomStandard});
    front_.members[0].message = 3;
    front_.members[1].message = 9;
    updater_.Update(front_, false, false);
    EXPECT_THAT(spy_.events, ElementsAre("eventSetOnlineMessage(1,9)"));
}

// ---- The delay to the room's peer -------------------------------------------------------------

class DelayMeasureTest : public match_fixture::MatchTest {
protected:
    ScriptedRoomFront front_;
};

TEST_F(DelayMeasureTest, WithoutAPeerTheAnswerIsNoPeer) {
    const auto loner = match_fixture::MakePlayer(hub_.add_client("loner"));
    EXPECT_EQ(online_library_detail::MeasureGameDelayFromLobby(*loner->match, front_),
              online_library_detail::kDelayNoPeer);
    EXPECT_FALSE(loner->match->IsProbePassActive());
}

// Called every frame: a probe sent, waiting for its reply, the level (handed to the front), then a
// new probe.
TEST_F(DelayMeasureTest, InARoomAProbeIsSentThenWaitedForThenItsLevelAnswersAndANewOneGoes) {
    std::vector<int32_t> answers;
    for (int frame = 0; frame < 600 && (answers.size() < 2 || answers.back() != online_library_detail::kDelayProbeSent);
         ++frame) {
        answers.push_back(online_library_detail::MeasureGameDelayFromLobby(*owner_->match, front_));
        Frame();
    }
    ASSERT_GE(answers.size(), 3u);
    EXPECT_EQ(answers.front(), online_library_detail::kDelayProbeSent);
    EXPECT_EQ(answers.back(), online_library_detail::kDelayProbeSent);
    const int32_t level = answers[answers.size() - 2];
    EXPECT_GE(level, 0);
    EXPECT_LE(level, 3);
    for (size_t i = 1; i + 2 < answers.size(); ++i) EXPECT_EQ(answers[i], online_library_detail::kDelayWaiting) << i;
    EXPECT_THAT(front_.measuredLevels, ElementsAre(level));
}

// ---- Ranked battles ---------------------------------------------------------------------------

TEST(OnlineRankedBattle, ARankedBattleCountsAndStoresTheStartedMatches) {
    shim::online::test::Hub hub(67);
    shim::online::Client& client = hub.add_client("player");
    GameProgress progress;
    SteamStats stats(client, progress);
    FakeOnlineDevice device;
    OnlinePlayRecord record{};
    record.rankedFinished = 4;
    device.record = &record;
    online_library_detail::BeginOnlineBattle("ranked", device, stats);
    online_library_detail::BeginOnlineBattle("ranked", device, stats);
    for (const char* other : {"Ranked", "ranked ", "", "player"})
        online_library_detail::BeginOnlineBattle(other, device, stats);
    EXPECT_EQ(record.rankedStarted, 2u);
    int32_t started = 0;
    int32_t finished = 0;
    ASSERT_TRUE(client.get_stat("rankedMatchesStarted", started));
    ASSERT_TRUE(client.get_stat("rankedMatchesFinished", finished));
    EXPECT_EQ(started, 2);
    EXPECT_EQ(finished, 4);

    record.rankedStarted = OnlinePlayRecord::kCountLimit;
    online_library_detail::BeginOnlineBattle("ranked", device, stats);
    EXPECT_EQ(record.rankedStarted, OnlinePlayRecord::kCountLimit);
    device.record = nullptr;
    online_library_detail::BeginOnlineBattle("ranked", device, stats);
}

// ---- Rankings, score uploads and statistics --------------------------------------------------------

// Score uploads noted instead of made, installed while it lives.
class NotedScoreUploads final : public online_detail::SteamScoreUploader {
public:
    NotedScoreUploads() { Slot().Install(this); }
    ~NotedScoreUploads() override { Slot().Install(nullptr); }
    void Upload(const online_detail::ScoreUpload& upload, RankCallback) override { uploads.push_back(upload); }
    bool IsBusy() const override { return !uploads.empty(); }

    std::vector<online_detail::ScoreUpload> uploads;
};

// The board argument: a number truncated, a numeric string as its number, anything else board 0;
// the board past the last releases every view, one further out is ignored. Without a view the
// queries answer 0 and nil.
TEST_F(OnlineLibraryTest, TheRankingFunctionsSelectBoardsAndReadTheBrowse) {
    gravnor_test::RecordingRankingBrowse browse;
    EXPECT_EQ(Run("return Online.RankingStatus(), Online.RankingViewRange(), Online.RankingScrollSize(), "
                  "Online.RankingCheckMyRecord(), Online.RankingIsBusy()"),
              "0,0,0,nil,false");
    Run("Online.RankingSelectViewTable('3')");
    EXPECT_EQ(browse.CurrentView(), 3);
    Run("Online.RankingSelectViewTable(5.9)");
    EXPECT_EQ(browse.CurrentView(), 5);
    Run("Online.RankingSelectViewTable({})");
    EXPECT_EQ(browse.CurrentView(), 0);
    EXPECT_EQ(browse.BoardsRead(), (std::vector<int32_t>{3, 5, 0}));
    EXPECT_EQ(Run("return Online.RankingStatus(), Online.RankingIsBusy()"), "1,true");

    std::vector<RankingRow> rows(30);
    for (int32_t i = 0; i < 30; ++i) rows[static_cast<size_t>(i)].rank = i + 1;
    rows[12].flags = RankingRow::kCurrentFlag | RankingRow::kReplayFlag;
    browse.DeliverRead(0, 0, 100, rows);
    EXPECT_EQ(Run("return Online.RankingStatus(), Online.RankingViewRange(), Online.RankingScrollSize(), "
                  "Online.RankingCheckMyRecord(), Online.RankingRowRank(2), Online.RankingRowRank(-1)"),
              "2,10,100,nil,3,0");
    EXPECT_EQ(Run("return Online.RankingSetViewPosition(7), Online.RankingCheckMyRecord(), "
                  "Online.RankingRowReplayFlg(5), Online.RankingRowReplayFlg()"),
              "7,12,true,false");

    Run("Online.RankingSelectViewTable(99)");
    EXPECT_EQ(browse.CurrentView(), 0);
    Run("Online.RankingSelectViewTable(42)");
    EXPECT_EQ(Run("return Online.RankingStatus(), Online.RankingViewRange()"), "0,0");
}

// A replay download outside the page starts nothing and writes its line to the log; one inside
// starts; the detail read completes at once.
TEST_F(OnlineLibraryTest, DownloadsStartOnlyForRowsOfThePage) {
    gravnor_test::RecordingRankingBrowse browse;
    std::vector<RankingRow> rows(5);
    for (int32_t i = 0; i < 5; ++i) rows[static_cast<size_t>(i)].rank = i + 1;
    browse.SelectView(0);
    browse.DeliverRead(0, 0, 5, rows);
    vorlin::VrDebuggerLog& log = vorlin::VrDebuggerLog::Instance();
    const uint32_t mask = log.Mask();
    log.SetMask(vorlin::kLogWarning);
    testing::internal::CaptureStderr();
    Run("Online.RankingReplayDownloadStart(-1) Online.RankingReplayDownloadStart(5)");
    const std::string text = testing::internal::GetCapturedStderr();
    log.SetMask(mask);
    EXPECT_NE(text.find("opps!! LuaRankingDownloadStart() invalid arg.-1\n"), std::string::npos) << text;
    EXPECT_EQ(browse.replayReads, 0);
    EXPECT_EQ(Run("return Online.RankingReplayDownloadState(), Online.RankingIsReadyReplayDownload()"), "0,true");
    Run("Online.RankingReplayDownloadStart(4)");
    EXPECT_EQ(browse.replayReads, 1);
    EXPECT_EQ(Run("return Online.RankingReplayDownloadState(), Online.RankingIsReadyReplayDownload()"), "1,false");
    EXPECT_EQ(Run("Online.RankingDetailDownloadStart(0) return Online.RankingDetailDownloadState(), "
                  "Online.RankingIsReadyDetailDownload(), Online.RankingDetailDownloadError()"),
              "2,true,0");
    EXPECT_THAT(Run("Online.RankingReplayDownloadStart()"), HasSubstr("bad argument #1"));
}

// The time-attack upload goes to the general board, then the fighter's; the default fighter (-1)
// and any id outside the fighters upload nothing.
TEST_F(OnlineLibraryTest, TimeAttackUploadsRefuseFightersOutsideTheList) {
    NotedScoreUploads noted;
    Run("Online.UploadTimeAttackScore(100) Online.UploadTimeAttackScore(100, -1) "
        "Online.UploadTimeAttackScore(100, 38)");
    EXPECT_TRUE(noted.uploads.empty());
    EXPECT_EQ(Run("return Online.UploadTimeAttackScoreIsBusy(), Online.SteamLeaderboardUploadIsBusy()"), "false,false");
    Run("Online.UploadTimeAttackScore(250, 3)");
    ASSERT_EQ(noted.uploads.size(), 2u);
    EXPECT_EQ(noted.uploads[0].board, kTimeAttackGeneralBoard);
    EXPECT_EQ(noted.uploads[1].board, kTimeAttackFirstFighterBoard + 3);
    EXPECT_EQ(noted.uploads[1].score, 250);
    EXPECT_EQ(Run("return Online.UploadTimeAttackScoreIsBusy(), Online.SteamLeaderboardUploadIsBusy(), "
                  "Online.UploadTimeAttackScoreLastError()"),
              "true,true,0");
}

TEST_F(OnlineLibraryTest, TheFixedAnswersAndTheDebugStub) {
    EXPECT_EQ(Run("return Online.GetAvatarSelectCount(), Online.GetAvatarSelectCount(38)"), "0,0");
    EXPECT_EQ(Run("return Online.Debug(2, 'name', 1, 'last')"), "last");
    EXPECT_EQ(Run("return Online.Debug()"), "");
}

// Without a request the statistics are never asked for; a request asks once while signed in, and
// the answer turns the check true.
TEST(OnlineCheckUserStats, ARequestAsksOnceAndTheAnswerTurnsTheCheckTrue) {
    shim::online::test::Hub hub(71);
    shim::online::Client& client = hub.add_client("player");
    GameProgress progress;
    SteamStats stats(client, progress);
    std::vector<std::string> requests;
    client.set_recorder([&](std::string_view line) {
        if (line.starts_with("request_stats")) requests.emplace_back(line);
    });
    EXPECT_FALSE(online_library_detail::CheckUserStats(stats, false));
    EXPECT_FALSE(stats.IsRequested());
    EXPECT_FALSE(online_library_detail::CheckUserStats(stats, true));
    EXPECT_FALSE(online_library_detail::CheckUserStats(stats, true));
    EXPECT_EQ(requests.size(), 1u);
    hub.advance(16);
    client.run_callbacks();
    EXPECT_TRUE(online_library_detail::CheckUserStats(stats, false));
}

}  // namespace
}  // namespace application
