// The shared hit effects on the fake device: effects spawned at the hit's point and facing, the
// eight-effect limit taking the oldest one per frame, finished effects going by themselves, and
// spawns that make nothing.
#include <gtest/gtest.h>

#include "core/game_pause.h"
#include "fighter/common_effect_generator.h"
#include "fighter_fixture.h"

namespace fighter_test {
namespace {

using application::CommonEffectGenerator;

// Action 1 a long spark, action 2 a two-frame one.
constexpr const char* kSparks = "actions = { { { 30 } }, { { 2 } } }";
constexpr int32_t kLongSpark = 1;
constexpr int32_t kShortSpark = 2;

class CommonEffectTest : public FighterTest {
protected:
    void Step(CommonEffectGenerator& generator) {
        application::DrawOrderTable table;
        generator.UpdateSceneContents(table);
    }
};

TEST_F(CommonEffectTest, EffectsStandWhereTheHitWasAndFaceTheStruckSide) {
    CommonEffectGenerator generator(LoadBank("fighter/common_fx", kSparks));
    generator.Spawn(kLongSpark, 120, 40, true, 1);
    generator.Spawn(kLongSpark, -30, 0, false, 0);
    ASSERT_EQ(2u, generator.LiveCount());
    AnimObj& first = *generator.Effects().Front();
    EXPECT_EQ(120.0f, first.Position().x);
    EXPECT_EQ(40.0f, first.Position().y);
    EXPECT_TRUE(first.Proxy().IsMirrored());
    EXPECT_EQ(kLongSpark, first.CurrentAction());
    EXPECT_EQ(application::kAnimHoldImmune | application::kAnimChild,
              first.FlagsA() & (application::kAnimHoldImmune | application::kAnimChild));
    EXPECT_TRUE(first.FlagsB() & application::kAnimHoldImmuneToo);  // bit 0 of the flag
    delete &first;
    AnimObj& second = *generator.Effects().Front();
    EXPECT_FALSE(second.Proxy().IsMirrored());
    EXPECT_FALSE(second.FlagsB() & application::kAnimHoldImmuneToo);
}

TEST_F(CommonEffectTest, TenEffectsOfOneFrameLoseTheirOldestOnePerFrame) {
    CommonEffectGenerator generator(LoadBank("fighter/common_fx", kSparks));
    for (int i = 0; i < 10; ++i) generator.Spawn(kLongSpark, static_cast<float>(i), 0, false, 1);
    Step(generator);
    EXPECT_EQ(9u, generator.LiveCount());
    EXPECT_EQ(1.0f, generator.Effects().Front()->Position().x);  // the oldest went
    Step(generator);
    EXPECT_EQ(8u, generator.LiveCount());
    EXPECT_EQ(2.0f, generator.Effects().Front()->Position().x);
    Step(generator);
    EXPECT_EQ(8u, generator.LiveCount());
}

TEST_F(CommonEffectTest, FinishedEffectsGoByThemselves) {
    CommonEffectGenerator generator(LoadBank("fighter/common_fx", kSparks));
    generator.Spawn(kShortSpark, 0, 0, false, 1);
    for (int frame = 0; frame < 5 && generator.LiveCount() > 0; ++frame) Step(generator);
    EXPECT_EQ(0u, generator.LiveCount());
}

TEST_F(CommonEffectTest, ASpawnThatMakesNoObjectDoesNothing) {
    CommonEffectGenerator withoutBank{AnimObjBankPtr()};
    withoutBank.Spawn(kLongSpark, 0, 0, false, 1);
    EXPECT_EQ(0u, withoutBank.LiveCount());
    Step(withoutBank);

    // A bank still loading makes an empty list.
    opener_->Put("fighter/late_fx.lua", kSparks);
    opener_->Put("fighter/late_fx.pcs", OneImageContainer());
    CommonEffectGenerator loading(AnimObjBank::GetDeferred("fighter/late_fx"));
    loading.Spawn(kLongSpark, 0, 0, false, 1);
    EXPECT_EQ(0u, loading.LiveCount());
}

}  // namespace
}  // namespace fighter_test
