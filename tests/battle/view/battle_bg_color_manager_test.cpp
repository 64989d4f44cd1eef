// The background colour effects stepped frame by frame: the colour matrix and multipliers of each
// frame, the effect-end sound, the last-member pulse, the finish effect and the pause.
#include "battle/view/battle_bg_color_manager.h"

#include <gtest/gtest.h>

#include <snd/test.h>

#include <string>
#include <vector>

#include "core/game_pause.h"
#include "shader_blocks.h"
#include "ui/gfx_dispatcher.h"

namespace {

using application::BattleBGColorManager;
using application::ShaderParamPtr;
using Effect = BattleBGColorManager::Effect;

using gravnor_test::Float4Of;
using gravnor_test::kTolerance;
using gravnor_test::MatrixOf;
using gravnor_test::NewFloat4Block;
using gravnor_test::NewMatrixBlock;

// The effect-end sounds posted while the body runs.
template <class Body>
int EndSoundsDuring(Body body) {
    snd::test::record(true);
    body();
    snd::test::record(false);
    int posted = 0;
    for (const std::string& line : snd::test::take_record())
        if (line.starts_with("post black_out_off")) ++posted;
    return posted;
}

class BGColorTest : public testing::Test {
protected:
    void SetUp() override { manager.BindShaderConstants(colorize, foreground, front); }

    void Run(int frames) {
        for (int i = 0; i < frames; ++i) manager.OnRendererEvent(application::kAfterDraw);
    }
    // Entry (row, column) of the colour matrix.
    float Colour(int row, int column) const { return MatrixOf(colorize)[4 * row + column]; }
    float ForegroundW() const { return Float4Of(foreground)[3]; }

    application::Renderer renderer{[] { return uint64_t{0}; }};
    BattleBGColorManager manager{renderer};
    ShaderParamPtr colorize = NewMatrixBlock();
    ShaderParamPtr foreground = NewFloat4Block();
    ShaderParamPtr front = NewFloat4Block();
};

// A blackout of 60 frames: 16 frames of fade-in (t = k / 16), held black to frame 60, then 32
// frames back to the identity; the foreground multiplier follows 1 - t; "black_out_off" once,
// when the 60 frames are over.
TEST_F(BGColorTest, ABlackoutOfSixtyFramesFollowsItsColourFrameByFrame) {
    manager.StartEffect(Effect::kBlackout, 60);
    for (int k = 1; k <= 100; ++k) {
        const float expected = k <= 16 ? 1 - k / 16.0f : k <= 60 ? 0 : k <= 92 ? (k - 60) / 32.0f : 1;
        const int posted = EndSoundsDuring([&] { Run(1); });
        EXPECT_EQ(posted, k == 60 ? 1 : 0) << "frame " << k;
        for (int channel = 0; channel < 3; ++channel)
            ASSERT_NEAR(Colour(channel, channel), expected, kTolerance) << "frame " << k;
        ASSERT_NEAR(Colour(0, 1), 0, kTolerance);
        ASSERT_NEAR(Colour(3, 3), 1, kTolerance);
        ASSERT_NEAR(ForegroundW(), expected, kTolerance) << "frame " << k;
    }
}

// n = 0 runs frame by frame exactly as n = 1: one frame of fade-in, then back.
TEST_F(BGColorTest, ZeroFramesBehaveAsOne) {
    std::vector<float> runs[2];
    for (uint32_t frames : {0u, 1u}) {
        manager.Reset();
        manager.StartEffect(Effect::kGrey, frames);
        for (int k = 0; k < 12; ++k) {
            Run(1);
            runs[frames].push_back(Colour(0, 0));
            runs[frames].push_back(Colour(1, 0));
        }
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NEAR(runs[0][0], 0.299f * 0.125f + 0.875f, kTolerance) << "one frame of fade-in";
    EXPECT_NEAR(runs[0].back(), 0, kTolerance) << "back to the identity";
}

// An effect started during another fades from the colour reached, not from the identity.
TEST_F(BGColorTest, AnEffectStartedDuringAnotherStartsFromTheCurrentColour) {
    manager.StartEffect(Effect::kBlackout, 60);
    Run(8);  // half way to black: diagonal 0.5
    ASSERT_NEAR(Colour(0, 0), 0.5f, kTolerance);
    manager.StartEffect(Effect::kGrey, 10);
    Run(1);  // t = 0.625: grey x 0.625 + the half-black diagonal x 0.375
    EXPECT_NEAR(Colour(0, 0), 0.299f * 0.625f + 0.5f * 0.375f, kTolerance);
    EXPECT_NEAR(Colour(0, 1), 0.299f * 0.625f, kTolerance);
}

// The red flash is solid red at once, the front multiplier off while it lasts and back on when
// the fade back begins. Without a front multiplier block the same runs and writes the others.
TEST_F(BGColorTest, TheRedFlashTurnsTheFrontOffWhileItLasts) {
    manager.StartEffect(Effect::kRedFlash, 3);
    Run(1);
    EXPECT_NEAR(Colour(3, 0), 1, kTolerance) << "red added whatever the colour";
    EXPECT_EQ(Float4Of(front)[3], 0);
    Run(2);
    EXPECT_EQ(Float4Of(front)[3], 0);
    Run(1);
    EXPECT_EQ(Float4Of(front)[3], 1);

    manager.BindShaderConstants(colorize, foreground, ShaderParamPtr());
    manager.StartEffect(Effect::kRedFlash, 3);
    Run(5);
    EXPECT_NEAR(Colour(3, 0), 1 - 2 * BattleBGColorManager::kFadeOutRate, kTolerance);
}

// After the last member's knock-out the rest colour alternates between grey and a red-tinted grey
// every 16 frames until the next reset.
TEST_F(BGColorTest, TheLastMemberPulseAlternatesEverySixteenFrames) {
    manager.StartLastMemberPulse();
    Run(15);
    for (int k = 0; k < 64; ++k) {
        Run(1);
        const bool tinted = (k / 16) % 2 == 1;
        ASSERT_NEAR(Colour(0, 0), 0.299f, kTolerance) << k;
        ASSERT_NEAR(Colour(0, 1), tinted ? 0.299f * 0.25f : 0.299f, kTolerance) << k;
    }
    manager.Reset();
    Run(1);
    EXPECT_EQ(MatrixOf(colorize), application::kIdentityMatrix);
}

// The finish takes the foreground to black within 4 frames, ignores further effects and the pulse,
// and brings the foreground back within 32 frames of "eventFnishStop".
TEST_F(BGColorTest, TheFinishWaitsForItsStopEvent) {
    manager.StartFinish();
    Run(4);
    EXPECT_EQ(ForegroundW(), 0);
    manager.StartEffect(Effect::kBlackout, 60);
    manager.StartLastMemberPulse();
    Run(40);
    EXPECT_EQ(ForegroundW(), 0) << "held until the movie reports the stop";
    EXPECT_EQ(MatrixOf(colorize), application::kIdentityMatrix);

    const auto listenerCount = [] { return application::GFX_dispatcherHook::HookList().Count(); };
    const size_t listeners = listenerCount();
    application::BroadcastUIEvent("eventFnishStop", nullptr, 0);
    Run(31);
    EXPECT_LT(ForegroundW(), 1);
    Run(1);
    EXPECT_EQ(ForegroundW(), 1);
    EXPECT_EQ(listenerCount(), listeners - 1) << "the listener is gone";
    EXPECT_TRUE(manager.IsFinishRunning()) << "until the next reset";
}

// A pause freezes every colour; the effect goes on where it stopped.
TEST_F(BGColorTest, APauseFreezesEveryColour) {
    application::GamePause& pause = application::GamePause::Instance();
    manager.StartEffect(Effect::kBlackout, 60);
    Run(4);
    pause.SetCheatPause(true);
    pause.OnRendererEvent(application::kAfterDraw);
    ASSERT_TRUE(pause.IsFrozen());
    Run(10);
    EXPECT_NEAR(Colour(0, 0), 0.75f, kTolerance);
    EXPECT_NEAR(ForegroundW(), 0.75f, kTolerance);
    pause.SetCheatPause(false);
    pause.OnRendererEvent(application::kAfterDraw);
    Run(1);
    EXPECT_NEAR(Colour(0, 0), 0.6875f, kTolerance);
}

// A reset during an effect posts the pending end sound and puts the identity back at once.
TEST_F(BGColorTest, AResetEndsAnEffectWithItsSound) {
    manager.StartEffect(Effect::kRedMono, 60);
    Run(3);
    EXPECT_EQ(EndSoundsDuring([&] { manager.Reset(); }), 1);
    EXPECT_EQ(MatrixOf(colorize), application::kIdentityMatrix);
    EXPECT_EQ(EndSoundsDuring([&] { manager.Reset(); }), 0);
}

// Scripted effects are found by their object method's name; another name finds none.
TEST(BGColorMethods, EffectsAreFoundByMethodName) {
    EXPECT_EQ(BattleBGColorManager::FindEffectMethod("Opt_15"), Effect::kBlackout);
    EXPECT_EQ(BattleBGColorManager::FindEffectMethod("Opt_66"), Effect::kRedFlash);
    EXPECT_FALSE(BattleBGColorManager::FindEffectMethod("Opt_17"));
}

// Without the colour matrix and the foreground multiplier nothing is written and nothing fails.
TEST(BGColorUnbound, EveryCallIsHarmless) {
    application::Renderer renderer{[] { return uint64_t{0}; }};
    BattleBGColorManager manager(renderer);
    ShaderParamPtr colorize = NewMatrixBlock();
    manager.BindShaderConstants(colorize, ShaderParamPtr(), ShaderParamPtr());
    manager.StartEffect(Effect::kBlackout, 5);
    manager.StartLastMemberPulse();
    manager.OnRendererEvent(application::kAfterDraw);
    EXPECT_EQ(MatrixOf(colorize), application::kIdentityMatrix);
    manager.BindShaderConstants(ShaderParamPtr(), ShaderParamPtr(), ShaderParamPtr());
    manager.Reset();
    manager.StartFinish();
    manager.OnRendererEvent(application::kAfterDraw);
}

}  // namespace
