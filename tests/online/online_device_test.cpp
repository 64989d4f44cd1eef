// The online device and the signed-in account on a hub client: the codes' names, the device's
// answers, the account's confirmation (a late success clears an earlier error), and the online
// record: filled from the progress record on the first request, signed in or out, before the
// statistics arrive; taking them in when they come, with what was earned meanwhile counted once;
// and there for the scripts.
#include "online/online_device.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "online/online_device_local.h"
#include "online/online_library.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
#include "script/lua_state.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application {
namespace {

constexpr uint64_t kDeviceFrameMs = 16;

TEST(OnlineDeviceNames, EachTableNamesItsCodesAndAnyOtherCodeByItsLastName) {
    struct Case {
        const char* (*name)(int32_t);
        int32_t code;
        const char* expected;
    };
    const Case cases[] = {
        {DeviceStatusName, 0, "idle"},
        {DeviceStatusName, 2, "ok"},
        {DeviceStatusName, 3, "down_pending"},
        {DeviceStatusName, 4, "error"},
        {DeviceStatusName, -1, "error"},
        {DeviceErrorName, 1, "internal"},
        {DeviceErrorName, 2, "not_supported"},
        {DeviceErrorName, 5, "net_condition"},
        {DeviceErrorName, 0, "unknown"},
        {DeviceErrorName, 6, "unknown"},
        {AccountStatusName, 1, "login"},
        {AccountStatusName, 2, "online"},
        {AccountStatusName, 0, "idle"},
        {AccountStatusName, 3, "idle"},
        {AccountErrorName, 1, "unknown"},
        {AccountErrorName, 4, "no_online_account"},
        {AccountErrorName, 8, "online_data_required"},
        {AccountErrorName, 0, "none"},
        {AccountErrorName, 9, "none"},
        {AccountErrorName, INT32_MIN, "none"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.name(c.code), c.expected) << "code " << c.code;
}

class OnlineDeviceTest : public ::testing::Test {
public:
    OnlineDeviceTest()
        : hub_(61),
          client_(hub_.add_client("player")),
          stats_(client_, progress_),
          invite_(client_),
          account_(client_, progress_, stats_, invite_),
          device_(account_) {}

    void Frames(int count = 5) {
        for (int i = 0; i < count; ++i) {
            hub_.advance(kDeviceFrameMs);
            client_.run_callbacks();
        }
    }
    void ReceiveStatistics() {
        stats_.Request();
        Frames();
        ASSERT_TRUE(stats_.IsReceived());
    }
    // Signed off once the client has noticed the lost connection; the news waiting for it is
    // delivered after, so that no statistics arrive in between.
    void SignOff() {
        hub_.disconnect(client_);
        for (uint64_t waited = 0; client_.signed_in() && waited <= shim::online::test::Hub::kPeerTimeoutMs * 2;
             waited += kDeviceFrameMs)
            hub_.advance(kDeviceFrameMs);
        ASSERT_FALSE(client_.signed_in());
        Frames();
    }
    // Signed in again, and the news the sign-in brings (the statistics it asks for) delivered.
    void SignIn() {
        hub_.reconnect(client_);
        for (uint64_t waited = 0; !client_.signed_in() && waited <= shim::online::test::Hub::kPeerTimeoutMs * 4;
             waited += kDeviceFrameMs)
            Frames(1);
        ASSERT_TRUE(client_.signed_in());
        Frames();
    }
    std::string LastError() const { return AccountErrorName(device_.GetAccountLastError()); }

    shim::online::test::Hub hub_;
    shim::online::Client& client_;
    GameProgress progress_;
    SteamStats stats_;
    SteamFriendInvite invite_;
    OnlinePlayAccountImpl account_;
    OnlineDeviceImpl device_;
};

TEST_F(OnlineDeviceTest, TheDeviceIsUpOnceBroughtUpAndStaysUp) {
    EXPECT_STREQ(DeviceStatusName(device_.GetDeviceStatus()), "idle");
    device_.DeviceUp();
    EXPECT_STREQ(DeviceStatusName(device_.GetDeviceStatus()), "ok");
    device_.DeviceDown();
    EXPECT_STREQ(DeviceStatusName(device_.GetDeviceStatus()), "ok") << "going down changes nothing";
    EXPECT_STREQ(DeviceErrorName(device_.GetDeviceLastError()), "not_supported");
    EXPECT_TRUE(device_.IsAccountPlayable());
    EXPECT_STREQ(AccountStatusName(device_.GetAccountStatus()), "online");
    EXPECT_EQ(device_.GetPersonaName(), client_.persona_name());
    EXPECT_FALSE(device_.GetPersonaName().empty());
    EXPECT_FALSE(device_.IsGuestUser());
    EXPECT_EQ(device_.GetIdleAccountInviteAccepted(), -1);
}

TEST_F(OnlineDeviceTest, AConfirmationReportsWhatIsMissingAndASuccessClearsIt) {
    EXPECT_EQ(LastError(), "none");
    device_.AccountConfirm(0);
    EXPECT_EQ(LastError(), "online_data_required");
    SignOff();
    device_.AccountConfirm(0);
    EXPECT_EQ(LastError(), "no_online_account");
    SignIn();  // signing in asks for the statistics
    ASSERT_TRUE(stats_.IsReceived());
    device_.AccountConfirm(0);
    EXPECT_EQ(LastError(), "none") << "a late sign-in's confirmation succeeds";
}

// The result half of a match the local player won, with the fighters' points.
OnlineGameResult::Half WonHalf(OnlineFighterPoints fighters = {}) {
    OnlineGameResult::Half half;
    half.kind = kOnlineResultWin;
    half.fighters = std::move(fighters);
    return half;
}

constexpr OnlinePlayRecord::Team kRecordTeam{1, 2, 3};

TEST_F(OnlineDeviceTest, TheRecordIsFilledFromTheProgressBeforeTheStatisticsAndOnlyOnce) {
    progress_.rank = 30;
    progress_.rankedWins = 123'456'789;
    progress_.rankedLosses = -1;  // unsigned: far above the cap
    progress_.points = 5'000'000'000;
    progress_.bestWinStreak = 4;
    progress_.currentWinStreak = 9;
    progress_.onlineFighters[7].points = 700;
    progress_.onlineFighters[7].actionCounts[0] = 5;
    progress_.onlineFighters[7].actionCounts[1] = 3;
    progress_.onlineFighters[25].points = 9'000;  // no statistics, but the progress file keeps it
    ASSERT_FALSE(stats_.IsReceived());

    OnlinePlayRecord* record = device_.GetPlayRecord();
    ASSERT_NE(record, nullptr) << "the record is there before the statistics";
    EXPECT_EQ(record->rank, 26u);
    EXPECT_EQ(record->rankedWins, 99'999'999u);
    EXPECT_EQ(record->rankedLosses, 99'999'999u);
    EXPECT_EQ(record->playerPoints, 4'294'967'295u);
    EXPECT_EQ(record->currentWinStreak, 4u) << "never above the best streak";
    EXPECT_EQ(record->fighters[7].points, 700u);
    EXPECT_EQ(record->fighters[7].actionCounts[0], 5u) << "every counter the progress file keeps";
    EXPECT_EQ(record->fighters[7].actionCounts[1], 3u);
    EXPECT_EQ(record->fighters[25].points, 9'000u);
    EXPECT_EQ(record->bestFighterId, 25u);
    EXPECT_TRUE(progress_.UpdateOnlineData(*record)) << "the capped values differ";
    EXPECT_EQ(progress_.onlineFighters[7].actionCounts[0], 5u) << "the mirror keeps what the file held";

    progress_.rank = 3;
    EXPECT_EQ(device_.GetPlayRecord(), record);
    EXPECT_EQ(record->rank, 26u) << "the live record is never refilled";
}

// The progress file keeps no rank points: until the statistics bring them, a record holds the
// fewest that keep its rank, so a ranked result moves from the saved rank instead of from 0.
TEST_F(OnlineDeviceTest, BeforeTheStatisticsTheRankPointsAreTheFewestThatKeepTheRank) {
    struct Case {
        int32_t rank;
        int32_t rankPoints;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0, 0}, {6, 0, 0}, {7, 0, 9'001}, {10, 0, 18'001}, {10, 20'000, 20'000}, {26, 0, 149'001}};
    for (const Case& c : cases) {
        progress_.rank = c.rank;
        progress_.rankPoints = c.rankPoints;
        OnlinePlayAccountImpl account(client_, progress_, stats_, invite_);
        EXPECT_EQ(account.GetPlayRecord()->rankPoints, c.expected) << "rank " << c.rank;
    }

    progress_.rank = 10;
    progress_.rankPoints = 0;
    OnlinePlayRecord* record = device_.GetPlayRecord();
    record->ApplyRankedResult(WonHalf(), 10, kRecordTeam);
    EXPECT_EQ(record->rank, 10u);
    EXPECT_EQ(record->rankPoints, 18'251u);
}

// Nothing earned before the statistics: the record becomes the one they would have built. A
// statistic the service does not hold (0) leaves the filled value; nothing is stored.
TEST_F(OnlineDeviceTest, StatisticsArrivingLaterReplaceWhatTheServiceHolds) {
    progress_.rank = 10;
    progress_.rankedWins = 30;
    progress_.rankedLosses = 2;
    progress_.onlineFighters[7].points = 100;
    progress_.onlineFighters[7].actionCounts[0] = 5;
    client_.set_stat("playerRank", 12);
    client_.set_stat("playerRankPoints", 25'500);
    client_.set_stat("rankedWins", 40);
    client_.set_stat("charSkill7", 900);
    OnlinePlayRecord* record = device_.GetPlayRecord();
    ASSERT_NE(record, nullptr);
    int stores = 0;
    client_.set_recorder([&](std::string_view line) { stores += line.starts_with("store_stats") ? 1 : 0; });

    ReceiveStatistics();
    ASSERT_EQ(device_.GetPlayRecord(), record) << "the same record takes them in";
    client_.set_recorder(nullptr);
    EXPECT_EQ(record->rank, 12u);
    EXPECT_EQ(record->rankPoints, 25'500u);
    EXPECT_EQ(record->rankedWins, 40u);
    EXPECT_EQ(record->rankedLosses, 2u);
    EXPECT_EQ(record->fighters[7].points, 900u);
    EXPECT_EQ(record->fighters[7].actionCounts[0], 5u);
    EXPECT_EQ(record->bestFighterId, 7u);
    EXPECT_EQ(progress_.rankPoints, 25'500);
    EXPECT_EQ(stores, 0);
}

// A ranked and a player match played before the statistics, applied as a battle's beginning (which
// stores the match counts at once) and a match's end apply them: once the statistics arrive, what
// was earned is added to theirs once, the record's rank follows the rank points, the ranked result
// goes below the service's history, and the service and the progress record take the result.
TEST_F(OnlineDeviceTest, WhatWasEarnedBeforeTheStatisticsIsAddedToThemOnce) {
    progress_.rank = 10;
    progress_.rankedWins = 30;
    progress_.rankedLosses = 2;
    progress_.rankedStarted = 50;
    progress_.rankedFinished = 48;
    progress_.playerMatchWins = 6;
    progress_.bestWinStreak = 5;
    progress_.currentWinStreak = 2;
    progress_.matchHistory = 0b10;
    progress_.onlineFighters[7].points = 100;
    const std::vector<std::pair<const char*, int32_t>> service = {
        {"playerRank", 12},          {"playerRankPoints", 25'500},    {"rankedWins", 40},
        {"rankedMatchesStarted", 50}, {"rankedMatchesFinished", 48}, {"consecutiveWins", 7},
        {"currentConsWins", 3},      {"matchHistory", 0b0110},        {"playerSkill", 5'000},
        {"charSkill7", 900},
    };
    for (const auto& [name, value] : service) client_.set_stat(name, value);

    OnlinePlayRecord* record = device_.GetPlayRecord();
    ASSERT_NE(record, nullptr);
    record->rankedStarted += 1;
    stats_.StoreMatchCounts(*record);
    const OnlineGameResult::Half won = WonHalf({{7, OnlinePlayAvatarPoint{.points = 1'000}}});
    record->MergeFighters(won.fighters);
    record->ApplyRankedResult(won, 10, kRecordTeam);
    record->ApplyPlayerMatchResult(WonHalf(), kRecordTeam);
    progress_.UpdateOnlineData(*record);
    stats_.StoreAll(*record);

    ReceiveStatistics();
    ASSERT_EQ(device_.GetPlayRecord(), record);
    struct Field {
        const char* name;
        uint64_t value;
        uint64_t expected;
    };
    const Field fields[] = {
        {"ranked wins", record->rankedWins, 41},
        {"ranked losses (none on the service)", record->rankedLosses, 2},
        {"player-match wins (none on the service)", record->playerMatchWins, 7},
        {"ranked started (stored at the beginning)", record->rankedStarted, 51},
        {"ranked finished", record->rankedFinished, 49},
        {"player points", record->playerPoints, 6'000},
        {"rank points", record->rankPoints, 25'750},
        {"rank", record->rank, 12},
        {"match history", record->matchHistory, 0b011001},
        {"current streak", record->currentWinStreak, 4},
        {"best streak", record->bestWinStreak, 7},
        {"fighter 7's points", record->fighters[7].points, 1'900},
    };
    for (const Field& field : fields) EXPECT_EQ(field.value, field.expected) << field.name;

    for (const auto& [name, expected] : std::vector<std::pair<const char*, int32_t>>{
             {"rankedWins", 41}, {"playerWins", 7}, {"playerRankPoints", 25'750}, {"charSkill7", 1'900}}) {
        int32_t value = 0;
        EXPECT_TRUE(client_.get_stat(name, value));
        EXPECT_EQ(value, expected) << "the service holds " << name;
    }
    EXPECT_EQ(progress_.rankedWins, 41);
    EXPECT_EQ(progress_.playerMatchWins, 7);
    EXPECT_EQ(progress_.rankPoints, 25'750);
}

// Signed out the statistics never arrive, and the record is the progress record's; signing in
// brings them into the same record.
TEST_F(OnlineDeviceTest, SignedOutTheRecordIsTheProgressRecordsUntilASignInBringsTheStatistics) {
    progress_.rankedWins = 30;
    client_.set_stat("rankedWins", 40);
    SignOff();
    ASSERT_FALSE(stats_.IsReceived());
    OnlinePlayRecord* record = device_.GetPlayRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->rankedWins, 30u);
    EXPECT_TRUE(device_.IsAccountPlayable());

    SignIn();
    ASSERT_TRUE(stats_.IsReceived());
    ASSERT_EQ(device_.GetPlayRecord(), record);
    EXPECT_EQ(record->rankedWins, 40u);
}

// The process's device, whose client never starts here: the scripts find the record, and a ranked
// battle's beginning counts in it. The record is the process's: it is put back as it was.
TEST(OnlineRecordScripts, TheScriptsHaveTheRecordBeforeTheStatistics) {
    ASSERT_FALSE(SteamStats::Instance().IsReceived());
    OnlinePlayRecord* record = OnlineDevice::Instance().GetPlayRecord();
    ASSERT_NE(record, nullptr);
    const struct PutBack {
        OnlinePlayRecord& record;
        const OnlinePlayRecord was;
        ~PutBack() { record = was; }
    } putBack{*record, *record};
    const uint32_t started = record->rankedStarted;
    const vorlin::VrRefCountablePtr<LuaState> state = LuaState::Create();
    ASSERT_TRUE(state);
    state->RegisterLibrary("Online", kOnlineLibraryEntries);
    const std::string chunk = "enabled = Online.OnlineEnabledAccountPlayRecord() Online.OnlineBattleBegin('ranked')";
    std::string error;
    ASSERT_EQ(state->RunChunk(chunk.data(), chunk.size(), "record", &error), 0) << error;
    lua_getglobal(state->MainState(), "enabled");
    EXPECT_TRUE(lua_toboolean(state->MainState(), -1));
    EXPECT_EQ(record->rankedStarted, started + 1);
}

// The lobby id rule: a lobby is a valid chat id with the lobby flag.
TEST(LobbyIdRule, OnlyValidChatIdsWithTheLobbyFlagAreLobbies) {
    const auto id = [](uint64_t realm, uint64_t kind, uint64_t instance, uint32_t account) {
        return realm << 56 | kind << 52 | instance << 32 | account;
    };
    struct Case {
        uint64_t id;
        bool lobby;
    };
    const Case cases[] = {
        {shim::online::make_lobby_id(5), true},
        {id(4, 8, 0x40000, 5), true},
        {id(1, 8, 0x40001, 5), true},
        {id(1, 8, 0, 5), false},  // a chat id without the flag
        {shim::online::make_user_id(5), false},
        {id(0, 8, 0x40000, 5), false},  // no realm
        {id(5, 8, 0x40000, 5), false},  // an unknown realm
        {id(1, 1, 5, 5), false},        // an individual's instance above 4
        {0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidLobbyId(c.id), c.lobby) << std::hex << c.id;
}

}  // namespace
}  // namespace application
