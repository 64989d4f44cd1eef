// The statistics mirror on a hub client: what arrives goes into the progress record (a 0 keeps a
// value but for the rank points), the best fighter by points, a failed answer allows a new
// request, and the store writes every statistic only once they arrived.
#include "online/steam_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "save/game_progress.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace application {
namespace {

constexpr uint64_t kFrameMs = 16;

class SteamStatsTest : public ::testing::Test {
public:
    SteamStatsTest() : hub_(61), client_(hub_.add_client("player")) {}

    // Frames until the statistics arrived (or a few more).
    void Frames(int count = 5) {
        for (int i = 0; i < count; ++i) {
            hub_.advance(kFrameMs);
            client_.run_callbacks();
        }
    }

    shim::online::test::Hub hub_;
    shim::online::Client& client_;
    GameProgress progress_;
};

TEST_F(SteamStatsTest, ArrivingStatisticsFillTheProgressRecordAndItsBestFighter) {
    progress_.rankedWins = 7;
    progress_.rankPoints = 900;
    progress_.onlineFighters[3].actionCounts[1] = 4;
    client_.set_stat("rankedWins", 0);
    client_.set_stat("playerRankPoints", 0);
    client_.set_stat("playerRank", 12);
    client_.set_stat("playerSkill", -5);
    client_.set_stat("charUsed3", 0);
    client_.set_stat("charSkill4", 600);
    client_.set_stat("charSkill9", 600);
    client_.set_stat("charSkill25", 9999);  // no such statistic is read
    SteamStats stats(client_, progress_);
    stats.Request();
    EXPECT_TRUE(stats.IsRequested());
    Frames();
    ASSERT_TRUE(stats.IsReceived());
    EXPECT_FALSE(stats.IsRequested());
    EXPECT_EQ(progress_.rankedWins, 7) << "a 0 keeps the value";
    EXPECT_EQ(progress_.rankPoints, 0) << "but the rank points are always taken";
    EXPECT_EQ(progress_.rank, 12);
    EXPECT_EQ(progress_.points, static_cast<uint64_t>(int64_t{-5}));
    EXPECT_EQ(progress_.onlineFighters[3].actionCounts[1], 4u);
    EXPECT_EQ(progress_.onlineFighters[4].points, 600u);
    EXPECT_EQ(progress_.onlineFighters[25].points, 0u);
    EXPECT_EQ(progress_.bestFighter, 4) << "ties go to the first";
    EXPECT_EQ(progress_.bestFighterPoints, 600u);
}

// Signed out, the answer fails and a new request may be made; signing in again asks at once.
TEST_F(SteamStatsTest, AFailedAnswerAllowsANewRequestAndSigningInAsksAgain) {
    Frames();  // the first sign-in's news is out
    SteamStats stats(client_, progress_);
    hub_.disconnect(client_);
    Frames(static_cast<int>(shim::online::test::Hub::kPeerTimeoutMs / kFrameMs) + 10);
    ASSERT_FALSE(client_.signed_in());
    stats.Request();
    Frames();
    EXPECT_FALSE(stats.IsRequested());
    EXPECT_FALSE(stats.IsReceived());
    hub_.reconnect(client_);
    for (int i = 0; i < 1000 && !stats.IsReceived(); ++i) Frames(1);
    EXPECT_TRUE(client_.signed_in());
    EXPECT_TRUE(stats.IsReceived());
}

TEST_F(SteamStatsTest, NothingIsStoredBeforeTheStatisticsArriveThenEveryOneInOrder) {
    SteamStats stats(client_, progress_);
    OnlinePlayRecord record;
    record.rank = 5;
    record.rankedWins = 3;
    progress_.onlineFighters[2].points = 77;
    stats.StoreAll(record);
    int32_t value = -1;
    ASSERT_TRUE(client_.get_stat("playerRank", value));
    EXPECT_EQ(value, 0) << "a record filled before the statistics never overwrites them";

    stats.Request();
    Frames();
    ASSERT_TRUE(stats.IsReceived());
    std::vector<std::string> calls;
    client_.set_recorder([&](std::string_view line) {
        if (line.starts_with("set_stat")) calls.emplace_back(line);
    });
    stats.StoreAll(record);
    client_.set_recorder(nullptr);
    ASSERT_TRUE(client_.get_stat("playerRank", value));
    EXPECT_EQ(value, 5);
    ASSERT_TRUE(client_.get_stat("charSkill2", value));
    EXPECT_EQ(value, 77);
    ASSERT_FALSE(calls.empty()) << "the client records its set_stat calls";
    EXPECT_TRUE(calls.front().find("matchHistory") != std::string::npos) << calls.front();
    EXPECT_TRUE(calls.back().find("charSkill37") != std::string::npos) << calls.back();
    EXPECT_EQ(calls.size(), 13u + 2u * 36u);
}

}  // namespace
}  // namespace application
