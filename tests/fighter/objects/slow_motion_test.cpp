// The slow-motion counter: the slow-tick bit sequence of a half-speed run and its standstill
// while the game is frozen.
#include "fighter/objects/slow_motion.h"

#include <gtest/gtest.h>

#include "core/game_pause.h"

namespace {

using application::SlowMotion;

// Steps the process-wide slow-motion counter by hand and checks its accumulator, tick flag and
// remaining frames. Counter and pause are singletons shared with other tests, so each test starts
// and ends at normal speed.
class SlowMotionTest : public ::testing::Test {
protected:
    void SetUp() override { Normal(); }
    void TearDown() override {
        application::GamePause& pause = application::GamePause::Instance();
        // The pause is lifted before Normal() steps the counter, since frozen steps do not run the
        // count down.
        pause.Cancel();
        pause.OnRendererEvent(0);
        Normal();
    }
    static void Normal() {
        SlowMotion::Instance().Start(0, 0);
        SlowMotion::Instance().Step();
    }
};

TEST_F(SlowMotionTest, FiveFramesAtHalfSpeedTickEverySecondFrameThenNormalSpeedReturns) {
    SlowMotion& slow = SlowMotion::Instance();
    ASSERT_TRUE(slow.IsSlowTick());
    slow.Start(5, SlowMotion::kHalfSpeed);
    // Half speed adds 0x8000 a step, and reaching 0x10000 makes a tick. The fifth step leaves
    // 0x8000, yet the sixth reads 0x10000, not 0x18000: the leftover half is dropped.
    const struct {
        uint32_t accumulator;
        bool tick;
    } expected[] = {{0x8000, false}, {0x10000, true}, {0x8000, false}, {0x10000, true},
                    {0x8000, false}, {0x10000, true}, {0x10000, true}};
    for (const auto& frame : expected) {
        slow.Step();
        EXPECT_EQ(slow.Accumulator(), frame.accumulator);
        EXPECT_EQ(slow.IsSlowTick(), frame.tick);
    }
    EXPECT_EQ(slow.FramesLeft(), 0);
    EXPECT_EQ(slow.Rate(), 0);
}

TEST_F(SlowMotionTest, WhileFrozenTheCountDoesNotRunDown) {
    SlowMotion& slow = SlowMotion::Instance();
    application::GamePause& pause = application::GamePause::Instance();
    slow.Start(3, SlowMotion::kHalfSpeed);
    pause.SetCheatPause(true);
    pause.OnRendererEvent(0);
    ASSERT_TRUE(pause.IsFrozen());
    // Four steps exceed the count of 3, so an unfrozen run would have ended.
    for (int i = 0; i < 4; ++i) slow.Step();
    EXPECT_EQ(slow.FramesLeft(), 3);
    EXPECT_TRUE(slow.IsSlowTick());

    pause.Cancel();
    pause.OnRendererEvent(0);
    slow.Step();
    EXPECT_EQ(slow.FramesLeft(), 2);
    EXPECT_FALSE(slow.IsSlowTick());
}

}  // namespace
