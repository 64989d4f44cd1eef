// An online match's result from the battle's two sides: who won by the members left, the team
// places, the ranked bonus, a loss's tenth, and which side is the local player's.
#include "online/online_game_result.h"

#include <gtest/gtest.h>

namespace application {
namespace {

// A side of `count` members (fighters 10, 11, 12 in order) with `retired` of them out, whose
// fighter 10 gathered `points`.
BattleProfile::SideRecord Side(uint32_t count, uint32_t retired, uint64_t points) {
    BattleProfile::SideRecord side;
    for (uint32_t i = 0; i < count; ++i) side.team.members[i].fighterId = static_cast<int16_t>(10 + i);
    side.team.count = count;
    side.team.frontIndex = retired;
    side.avatarPoints[10].points = points;
    side.avatarPoints[10].actionCounts[9] = 2;
    return side;
}

TEST(OnlineGameResultTest, MembersLeftDecideAndALossKeepsATenth) {
    const BattleProfile::SideRecord winner = Side(3, 1, 5'000);
    const BattleProfile::SideRecord loser = Side(3, 3, 5'007);
    const OnlineGameResult::Half won = OnlineResultHalf(winner, loser, 0, false);
    EXPECT_EQ(won.kind, kOnlineResultWin);
    EXPECT_EQ(won.fighters.at(10).points, 5'000u);
    EXPECT_EQ(won.fighters.at(10).actionCounts[9], 2u);
    EXPECT_EQ(won.team, (std::array<int32_t, 3>{10, 11, 12}));
    const OnlineGameResult::Half lost = OnlineResultHalf(loser, winner, 1, false);
    EXPECT_EQ(lost.kind, kOnlineResultLoss);
    EXPECT_EQ(lost.fighters.at(10).points, 500u);
    EXPECT_EQ(OnlineResultHalf(winner, winner, 0, false).kind, kOnlineResultDraw);
}

TEST(OnlineGameResultTest, TheRankedBonusGoesToEachFilledPlaceBeforeALossIsCut) {
    const BattleProfile::SideRecord pair = Side(2, 2, 0);
    const OnlineGameResult::Half lost = OnlineResultHalf(pair, Side(3, 0, 0), 0, true);
    EXPECT_EQ(lost.team, (std::array<int32_t, 3>{10, 11, OnlineGameResult::kNoFighter}));
    EXPECT_EQ(lost.fighters.at(10).points, kRankedTeamBonusPoints / 10);
    EXPECT_EQ(lost.fighters.at(11).points, kRankedTeamBonusPoints / 10);
    EXPECT_EQ(lost.fighters.count(12), 0u);
}

TEST(OnlineGameResultTest, HalfZeroIsTheLocalPlayersSide) {
    BattleProfile& profile = BattleProfile::Instance();
    profile.Side(0) = Side(3, 0, 100);
    profile.Side(1) = Side(3, 3, 200);
    const OnlineGameResult host = BuildOnlineGameResult(profile, true, false);
    EXPECT_EQ(host.halves[0].kind, kOnlineResultWin);
    EXPECT_EQ(host.halves[1].kind, kOnlineResultLoss);
    const OnlineGameResult guest = BuildOnlineGameResult(profile, false, false);
    EXPECT_EQ(guest.halves[0].kind, kOnlineResultLoss);
    EXPECT_EQ(guest.halves[0].fighters.at(10).points, 20u);
    profile.Side(0) = {};
    profile.Side(1) = {};
}

}  // namespace
}  // namespace application
