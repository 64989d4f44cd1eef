#include "battle/battle_profile.h"

#include <gtest/gtest.h>

namespace {

class Profile final : public application::BattleProfile {
public:
    uint32_t GetScore(int side, int k) const override { return k == 1 ? scores[side] : 999999; }
    uint32_t GetChallengerSide() const override { return challenger; }
    uint32_t scores[2] = {0, 0};
    uint32_t challenger = 0;
};

// Score word 1 decides: side 1's without a challenger, side 0's once one has come in.
TEST(BattleProfile, TheDecidingScoreIsThatOfTheSideTheChallengerMakes) {
    Profile profile;
    profile.scores[0] = 150;
    profile.scores[1] = 5;
    EXPECT_EQ(profile.GetDecidingScore(), 5);
    profile.challenger = 1;
    EXPECT_EQ(profile.GetDecidingScore(), 150);
}

}  // namespace

namespace {

// The installed profile answers until it is taken out again; then the base profile answers, with
// what was written into it before.
TEST(BattleProfile, AnInstalledProfileStandsInForTheBaseOneUntilRemoved) {
    application::BattleProfile& base = application::BattleProfile::Instance();
    base.Side(0).winCount = 7;
    Profile installed;
    installed.challenger = 1;
    application::BattleProfile::Install(&installed);
    EXPECT_EQ(&application::BattleProfile::Instance(), &installed);
    EXPECT_EQ(application::BattleProfile::Instance().GetChallengerSide(), 1u);
    application::BattleProfile::Install(nullptr);
    EXPECT_EQ(&application::BattleProfile::Instance(), &base);
    EXPECT_EQ(base.Side(0).winCount, 7u);
    base.Side(0) = {};
}

// The player's side: side 0 only while a player operates it.
TEST(BattleProfile, ThePlayerSideIsSideZeroOnlyWhileAPlayerOperatesIt) {
    application::BattleProfile profile;
    EXPECT_EQ(profile.PlayerSide(), 1);
    profile.Side(0).operatorKind = application::BattleProfile::kOperatorPlayer;
    EXPECT_EQ(profile.PlayerSide(), 0);
}

}  // namespace
