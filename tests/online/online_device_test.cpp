// The online device and the signed-in account on a hub client: the codes' names, the device's
// answers, the account's confirmation (a late success clears an earlier error), and the online
// record, filled from the progress record only once the statistics arrived.
#include "online/online_device.h"

#include <gtest/gtest.h>

#include <string>

#include "online/online_device_local.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/game_progress.h"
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
    // Signed off once the service has noticed the lost connection.
    void SignOff() {
        hub_.disconnect(client_);
        for (uint64_t waited = 0; client_.signed_in() && waited <= shim::online::test::Hub::kPeerTimeoutMs * 2;
             waited += kDeviceFrameMs)
            Frames(1);
        ASSERT_FALSE(client_.signed_in());
    }
    void SignIn() {
        hub_.reconnect(client_);
        for (uint64_t waited = 0; !client_.signed_in() && waited <= shim::online::test::Hub::kPeerTimeoutMs * 4;
             waited += kDeviceFrameMs)
            Frames(1);
        ASSERT_TRUE(client_.signed_in());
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

TEST_F(OnlineDeviceTest, TheRecordIsFilledOnceTheStatisticsArrivedAndOnlyOnce) {
    progress_.rank = 30;
    progress_.rankedWins = 123'456'789;
    progress_.rankedLosses = -1;  // unsigned: far above the cap
    progress_.points = 5'000'000'000;
    progress_.bestWinStreak = 4;
    progress_.currentWinStreak = 9;
    progress_.onlineFighters[7].points = 700;
    progress_.onlineFighters[7].actionCounts[1] = 3;
    progress_.onlineFighters[25].points = 9'000;  // no statistics, not filled
    EXPECT_EQ(device_.GetPlayRecord(), nullptr) << "no record before the statistics";

    ReceiveStatistics();  // the service holds none: the progress record keeps its values
    OnlinePlayRecord* record = device_.GetPlayRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->rank, 26u);
    EXPECT_EQ(record->rankedWins, 99'999'999u);
    EXPECT_EQ(record->rankedLosses, 99'999'999u);
    EXPECT_EQ(record->playerPoints, 4'294'967'295u);
    EXPECT_EQ(record->currentWinStreak, 4u) << "never above the best streak";
    EXPECT_EQ(record->fighters[7].points, 700u);
    EXPECT_EQ(record->fighters[7].actionCounts[1], 3u);
    EXPECT_EQ(record->fighters[25].points, 0u);
    EXPECT_EQ(record->bestFighterId, 7u);

    progress_.rank = 3;
    EXPECT_EQ(device_.GetPlayRecord(), record);
    EXPECT_EQ(record->rank, 26u) << "the live record is never refilled";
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
