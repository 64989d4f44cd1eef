// The online record's rules: rank points by rank difference, the rank steps, player levels, the
// streak indicator, the loss scaling and the merge of a match's fighter points.
#include "save/online_play_record.h"

#include <gtest/gtest.h>

#include <tuple>

namespace application {
namespace {

constexpr OnlinePlayRecord::Team kTeam = {4, 5, 6};

OnlineGameResult::Half Result(int32_t kind, OnlineFighterPoints fighters = {}) {
    OnlineGameResult::Half half;
    half.kind = kind;
    half.fighters = std::move(fighters);
    return half;
}

OnlineFighterPoints Points(int32_t fighter, uint64_t points) {
    OnlineFighterPoints map;
    map[fighter].points = points;
    return map;
}

TEST(OnlinePlayRecordTest, RankPointsFollowTheRankDifference) {
    // (own rank, opponent rank, kind, change)
    const std::tuple<uint32_t, uint32_t, int32_t, int64_t> cases[] = {
        {0, 20, kOnlineResultWin, 300},    {3, 0, kOnlineResultWin, 300},     {4, 5, kOnlineResultWin, 250},
        {10, 10, kOnlineResultWin, 250},   {10, 9, kOnlineResultWin, 200},    {10, 3, kOnlineResultWin, 10},
        {26, 0, kOnlineResultWin, 10},     {0, 26, kOnlineResultLoss, 50},    {6, 0, kOnlineResultLoss, 50},
        {10, 10, kOnlineResultLoss, -200}, {10, 11, kOnlineResultLoss, -160}, {10, 3, kOnlineResultLoss, -8},
        {10, 17, kOnlineResultLoss, -8},   {10, 14, kOnlineResultLoss, -60},  {10, 10, kOnlineResultDraw, 0},
    };
    for (auto [own, opponent, kind, change] : cases) {
        EXPECT_EQ(RankPointChange(own, opponent, kind), change) << own << " " << opponent << " " << kind;
    }
}

TEST(OnlinePlayRecordTest, RanksDropBelowTheirKeepBoundAndRiseAStepPerBound) {
    // (rank, rank points, new rank)
    const std::tuple<uint32_t, uint64_t, uint32_t> cases[] = {
        {10, 17801, 9}, {10, 18101, 10}, {6, 10000, 7}, {6, 13000, 8},    {0, 499, 0},      {0, 500, 1},
        {0, 9999, 6},   {0, 10000, 7},   {26, 0, 6},    {26, 149001, 26}, {30, 999999, 26}, {25, 150000, 26},
    };
    for (auto [rank, points, expected] : cases)
        EXPECT_EQ(RankForPoints(rank, points), expected) << rank << " " << points;

    // A loss of 200 at rank 10 with 18,001 points drops to 9; with 18,301 it stays.
    for (auto [points, after] : {std::pair{18001u, 9u}, std::pair{18301u, 10u}}) {
        OnlinePlayRecord record;
        record.rank = 10;
        record.rankPoints = points;
        record.ApplyRankedResult(Result(kOnlineResultLoss), 10, kTeam);
        EXPECT_EQ(record.rankPoints, points - 200);
        EXPECT_EQ(record.rank, after);
        EXPECT_EQ(record.rankChange, after < 10 ? 2u : 0u);
        EXPECT_EQ(record.lastRankChange, -200);
    }
}

TEST(OnlinePlayRecordTest, PlayerLevels) {
    const std::pair<uint64_t, int32_t> cases[] = {{0, 0},     {9999, 0},        {10000, 1},       {29999, 1},
                                                  {30000, 2}, {48'509'999, 97}, {48'510'000, 98}, {UINT64_MAX, 98}};
    for (auto [points, level] : cases) EXPECT_EQ(PlayerLevelFromPoints(points), level) << points;
}

TEST(OnlinePlayRecordTest, StreaksHistoryAndCountersOfRankedResults) {
    OnlinePlayRecord record;
    std::vector<int32_t> indicators;
    for (int32_t kind : {kOnlineResultLoss, kOnlineResultLoss, kOnlineResultWin, kOnlineResultWin, kOnlineResultWin,
                         kOnlineResultDraw}) {
        record.ApplyRankedResult(Result(kind), 0, kTeam);
        indicators.push_back(record.streakIndicator);
    }
    EXPECT_EQ(indicators, (std::vector<int32_t>{-1, -2, 0, 1, 2, 2}));
    EXPECT_EQ(record.matchHistory, 0b10'10'01'01'01'11u);
    EXPECT_EQ(record.rankedWins, 3u);
    EXPECT_EQ(record.rankedLosses, 2u);
    EXPECT_EQ(record.rankedFinished, 6u);
    EXPECT_EQ(record.monthlyWins, 3u);
    EXPECT_EQ(record.currentWinStreak, 3u);
    EXPECT_EQ(record.bestWinStreak, 3u);
    EXPECT_EQ(record.team, kTeam);
    for (int i = 0; i < 10; ++i) record.ApplyRankedResult(Result(kOnlineResultWin), 0, kTeam);
    EXPECT_EQ(record.streakIndicator, 5);

    OnlinePlayRecord none;
    none.ApplyRankedResult(Result(kOnlineResultNone), 0, kTeam);
    EXPECT_EQ(none.rankedFinished, 0u);

    OnlinePlayRecord capped;
    capped.rankedWins = OnlinePlayRecord::kCountLimit;
    capped.ApplyRankedResult(Result(kOnlineResultWin), 0, kTeam);
    EXPECT_EQ(capped.rankedWins, OnlinePlayRecord::kCountLimit);
}

// A loss's fighter points count a tenth toward the player points; a draw's count nothing; the
// level change is noted.
TEST(OnlinePlayRecordTest, PlayerPointsOfWinsLossesAndDraws) {
    OnlinePlayRecord record;
    record.playerPoints = 9'000;
    record.ApplyPlayerMatchResult(Result(kOnlineResultWin, Points(2, 1'500)), kTeam);
    EXPECT_EQ(record.playerPoints, 10'500u);
    EXPECT_EQ(record.lastGain, 1'500u);
    EXPECT_EQ(record.levelChanged, 1);
    record.ApplyPlayerMatchResult(Result(kOnlineResultLoss, Points(2, 1'500)), kTeam);
    EXPECT_EQ(record.lastGain, 150u);
    EXPECT_EQ(record.levelChanged, 0);
    record.ApplyPlayerMatchResult(Result(kOnlineResultDraw, Points(2, 1'500)), kTeam);
    EXPECT_EQ(record.lastGain, 0u);
    EXPECT_EQ(record.playerMatches, 3u);
    EXPECT_EQ(record.playerMatchWins, 1u);
    EXPECT_EQ(record.playerMatchLosses, 1u);
    EXPECT_EQ(record.rankedFinished, 0u);

    OnlinePlayRecord full;
    full.playerPoints = UINT32_MAX - 5;
    full.ApplyPlayerMatchResult(Result(kOnlineResultWin, Points(1, 100)), kTeam);
    EXPECT_EQ(full.playerPoints, UINT32_MAX);
}

TEST(OnlinePlayRecordTest, MergeAddsPointsAndCountersAndFindsTheFirstBestFighter) {
    OnlinePlayRecord record;
    OnlineFighterPoints gathered = Points(7, 500);
    gathered[7].actionCounts[1] = 2;
    gathered[3].points = 500;
    gathered[40].points = 9'999;  // no such fighter
    gathered[-1].points = 9'999;
    record.MergeFighters(gathered);
    EXPECT_EQ(record.fighters[7].points, 500u);
    EXPECT_EQ(record.fighters[7].actionCounts[1], 2u);
    EXPECT_EQ(record.bestFighterId, 3u) << "ties go to the first";
    EXPECT_EQ(record.bestFighterPoints, 500u);

    record.fighters[9].actionCounts[0] = OnlinePlayRecord::kCountLimit - 1;
    OnlineFighterPoints more;
    more[9].actionCounts[0] = 5;
    more[9].points = UINT64_MAX;
    record.MergeFighters(more);
    EXPECT_EQ(record.fighters[9].actionCounts[0], OnlinePlayRecord::kCountLimit);
    EXPECT_EQ(record.fighters[9].points, UINT32_MAX);
    EXPECT_EQ(record.bestFighterId, 9u);

    record.Reset(kTeam);
    EXPECT_EQ(record.fighters[9].points, UINT32_MAX) << "a reset keeps the fighters";
    EXPECT_EQ(record.initialised, 1);
    EXPECT_EQ(record.team, kTeam);
    record.ResetAll(kTeam);
    EXPECT_EQ(record.fighters[9].points, 0u);
}

TEST(OnlinePlayRecordTest, AvatarPointsSaturate) {
    EXPECT_EQ(SaturatingAddU32(10, -5), 10u);
    EXPECT_EQ(SaturatingAddU32(10, int64_t{UINT32_MAX} + 7), UINT32_MAX);
    OnlinePlayAvatarPoint point;
    EXPECT_EQ(point.AddActionCount(OnlinePlayAvatarPoint::kNoActionKind, 5), 0u);
    EXPECT_EQ(point.AddActionCount(3, 0), 0u);
    EXPECT_EQ(point.AddActionCount(3, 200'000'000), OnlinePlayAvatarPoint::kActionCountLimit);
}

TEST(OnlinePlayRecordTest, RankedCompletionRatio) {
    OnlinePlayRecord record;
    EXPECT_EQ(record.RankedCompletionRatio(), 0.0f);
    record.rankedStarted = 4;
    record.rankedFinished = 3;
    EXPECT_FLOAT_EQ(record.RankedCompletionRatio(), 0.75f);
    record.rankedFinished = 9;
    EXPECT_EQ(record.RankedCompletionRatio(), 1.0f);
}

}  // namespace
}  // namespace application
