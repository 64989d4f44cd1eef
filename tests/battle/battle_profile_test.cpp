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
