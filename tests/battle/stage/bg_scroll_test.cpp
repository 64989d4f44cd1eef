// Scroll layers: reading waves and rotations, the wave values (the phase formula pinned), the
// parallax of the layer matrix, the rotation about a centre and the restart at a new round.
#include <gtest/gtest.h>

#include <lauxlib.h>

#include <cmath>

#include "battle/stage/bg_scroll_local.h"
#include "battle/view/shader_blocks.h"
#include "core/game_pause.h"
#include "script_fixture.h"

namespace {

using application::bg_node_detail::BgScrollDraw;
using application::bg_node_detail::ScrollRotation;
using application::bg_node_detail::ScrollWave;

class ScrollRead : public script_test::ScriptTest {
protected:
    ScrollWave Wave(const char* table) {
        luaL_dostring(L, (std::string("return ") + table).c_str());
        // Read runs outside a protected call here, so the table must be one it accepts; a Lua
        // error would have no handler.
        ScrollWave wave = ScrollWave::Read(L, -1);
        lua_settop(L, 0);
        return wave;
    }
    ScrollRotation Rotation(const char* table) {
        luaL_dostring(L, (std::string("return ") + table).c_str());
        ScrollRotation rotation = ScrollRotation::Read(L, -1);
        lua_settop(L, 0);
        return rotation;
    }
};

TEST_F(ScrollRead, WavesTakeTheirDefaultsAndLimits) {
    EXPECT_EQ(Wave("nil").method, ScrollWave::kNone);
    // A text that is no number counts as amplitude 0, and a wave length of 0 becomes 1, which
    // keeps the division by the length valid. The phase is limited and not wrapped: 270 becomes
    // 180, where wrapping would give -90.
    const ScrollWave zero = Wave("{METHOD = 'sin', AMPLITUDE = 'loud', WAVE_LENGTH = 0, PHASE = 270}");
    EXPECT_EQ(zero.method, ScrollWave::kSin);
    EXPECT_EQ(zero.amplitude, 0);
    EXPECT_EQ(zero.waveLength, 1);
    EXPECT_EQ(zero.phase, 180);
    EXPECT_EQ(Wave("{METHOD = 'sowtooth', PHASE = -400}").phase, -180);
    EXPECT_EQ(Wave("{}").waveLength, 1);
}

// Wraps Read as a Lua function, so that the error it raises comes back as a result of lua_pcall
// instead of ending the process.
int ReadWaveProtected(lua_State* L) {
    ScrollWave::Read(L, 1);
    return 0;
}

TEST_F(ScrollRead, AnUnknownWaveMethodIsAnInvalidOption) {
    // The function goes on the stack first and the chunk then leaves its table above it, which is
    // the order lua_pcall expects for one argument.
    lua_pushcfunction(L, ReadWaveProtected);
    luaL_dostring(L, "return {METHOD = 'square'}");
    ASSERT_NE(lua_pcall(L, 1, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "invalid option 'square'");
}

TEST_F(ScrollRead, RotationNeedsTheRotateMethodAndKeepsTheIdentityAtRateZero) {
    // Unlike an unknown wave method, an unknown rotation method raises no error; it just leaves
    // the rate at 0.
    EXPECT_EQ(Rotation("{METHOD = 'spin', ANGULAR_RATE = 10}").rate, 0);
    ScrollRotation still = Rotation("{METHOD = 'rotate', PHASE = 90, CENTER_X = 5}");
    EXPECT_EQ(still.angle, application::bg_node_detail::kFullTurn / 4);
    // At rate 0 the step must not rebuild the matrix from the angle: a quarter turn about (5, 0)
    // would give 0 for m[0][0] and 5 for m[3][0].
    still.Step();
    EXPECT_EQ(still.matrix.m[0][0], 1);
    EXPECT_EQ(still.matrix.m[3][0], 0);
}

TEST_F(ScrollRead, RotationTurnsAboutItsCentre) {
    // At a rate of 90 degrees a single step is a quarter turn.
    ScrollRotation rotation = Rotation("{METHOD = 'rotate', ANGULAR_RATE = 90, CENTER_X = 100, CENTER_Y = 50}");
    rotation.Step();
    const auto transform = [&](float x, float y) {
        vorlin::Vec4 out;
        vorlin::Vec4Transform(out, {x, y, 0, 1}, rotation.matrix);
        return out;
    };
    // The centre has to map to itself, which holds only if the matrix moves it to the origin,
    // turns, and moves it back.
    const vorlin::Vec4 centre = transform(100, 50);
    EXPECT_NEAR(centre.x, 100, 1e-3);
    EXPECT_NEAR(centre.y, 50, 1e-3);
    const vorlin::Vec4 right = transform(110, 50);  // a quarter turn: 10 to the right goes 10 up
    EXPECT_NEAR(right.x, 100, 1e-3);
    EXPECT_NEAR(right.y, 60, 1e-3);
}

TEST(ScrollWaveValue, ThePhaseCountsInFullTurnUnitsAddedToTheFrame) {
    struct Case {
        int32_t method;
        float phase, length;
        int32_t frame;
        float value;
    };
    // Amplitude 12 throughout. The phase is added to the frame count as a fraction of 2^24, as
    // the stage files expect, so 90 degrees is not a quarter wave.
    const Case cases[] = {
        {ScrollWave::kSin, 0, 4, 0, 12},
        {ScrollWave::kSin, 0, 4, 1, 0},
        {ScrollWave::kSin, 0, 4, 2, -12},
        {ScrollWave::kSin, 90, 600, 0, -11.98893f},
        {ScrollWave::kTriangle, 90, 600, 0, -11.98893f},
        {ScrollWave::kSawtooth, 90, 600, 10, 5.71875f},
        {ScrollWave::kSawtooth, 0, 4, 1, 9},
        {ScrollWave::kSawtooth, -45, 7, 0, 12},
        {ScrollWave::kNone, 0, 4, 1, 0},
    };
    // The sine starts at its peak, so frame 1 of a length of 4 gives 0. A phase of 90 adds 2^24 /
    // 4 = 4194304 frames; modulo 600 that leaves 304, just past half a wave and close to -12. For
    // the sawtooth, frame 10 makes it 314, and 12 * (1 - 314 / 600) is about 5.72.
    for (const Case& c : cases) {
        ScrollWave wave;
        wave.method = c.method;
        wave.amplitude = 12;
        wave.phase = c.phase;
        wave.waveLength = c.length;
        wave.frame = c.frame;
        // The tolerance matters: with millions of frames added by the phase, float rounding
        // already shows in the third or fourth decimal.
        EXPECT_NEAR(wave.Value(), c.value, 1e-3) << c.method << " " << c.phase << " " << c.frame;
    }
}

TEST(ScrollDraw, TheRatesScaleOnlyTheCameraTranslation) {
    // The three draws below share this matrix and each overwrites it, so the results are checked
    // before the next one computes.
    auto layer = vorlin::VrMakeRef<application::SceneShaderMatrix>(application::kIdentityMatrix);
    application::ShaderMatrixValue projection = application::kIdentityMatrix;
    projection[0] = 0.5f;
    // Elements 12 and 13 are the x and y translation, the part the rates apply to; element 0 is a
    // scale and has to pass through unchanged.
    projection[12] = 0.3f;
    projection[13] = -0.2f;

    BgScrollDraw fixed(layer, 0, 1);
    fixed.ComputeLayerMatrix(projection);
    EXPECT_EQ(layer->value[12], 0);
    EXPECT_EQ(layer->value[13], -0.2f);
    EXPECT_EQ(layer->value[0], 0.5f);
    // With an x rate of 0 the layer must stay put wherever the camera goes.
    projection[12] = 0.9f;  // the camera moved
    fixed.ComputeLayerMatrix(projection);
    EXPECT_EQ(layer->value[12], 0);

    BgScrollDraw exact(layer, 1, 1);
    exact.ComputeLayerMatrix(projection);
    EXPECT_EQ(layer->value, projection);

    // The camera part is 0.9 * 0.5 = 0.45 in x and -0.2 * 2 = -0.4 in y. The local move of 10 is
    // scaled by the projection's 0.5 but not by the rate, so x becomes 5.45.
    BgScrollDraw half(layer, 0.5f, 2);
    half.local = vorlin::MatrixTranslation(10, 0, 0);
    half.ComputeLayerMatrix(projection);
    EXPECT_FLOAT_EQ(layer->value[12], 10 * 0.5f + 0.45f);  // the local move goes through the projection
    EXPECT_FLOAT_EQ(layer->value[13], -0.4f);
}

TEST(ScrollLayer, StageStartRestartsTheWaves) {
    ScrollWave wave;
    wave.method = ScrollWave::kSawtooth;
    wave.amplitude = 8;
    wave.waveLength = 16;
    application::bg_node_detail::BgScrollNode layer(1, 1, wave, wave, {});
    application::DrawOrderTable table;
    for (int i = 0; i < 5; ++i) layer.UpdateSceneContents(table);
    EXPECT_EQ(layer.WaveX().frame, 5);
    // After five updates the value is that of frame 5, so the frame advances before the wave is
    // read. 8 * (1 - 5/16) = 5.5, which is rounded to the whole number 6.
    EXPECT_EQ(layer.ScrollDraw().local.m[3][0], std::floor(8 * (1 - 5.0f / 16) + 0.5f));
    // A code other than the round start must leave the frames alone.
    application::BattleAudienceDispatcher::Broadcast(application::BattleAudienceDispatcher::kKOCall);
    EXPECT_EQ(layer.WaveY().frame, 5);
    application::BattleAudienceDispatcher::Broadcast(application::BattleAudienceDispatcher::kRoundStart);
    EXPECT_EQ(layer.WaveX().frame, 0);
    EXPECT_EQ(layer.WaveY().frame, 0);
}

TEST(ScrollLayer, WhileTheGameIsPausedTheWavesStandStill) {
    ScrollWave wave;
    wave.method = ScrollWave::kSin;
    wave.amplitude = 5;
    wave.waveLength = 8;
    application::bg_node_detail::BgScrollNode layer(1, 1, wave, wave, {});
    application::DrawOrderTable table;
    layer.UpdateSceneContents(table);
    application::GamePause& pause = application::GamePause::Instance();
    pause.SetCheatPause(true);
    // The request is followed by a renderer event before the frozen state is checked, and
    // cancelling below goes through the same two steps.
    pause.OnRendererEvent(0);
    ASSERT_TRUE(pause.IsFrozen());
    // A copy, so that later updates cannot change the value compared against.
    const vorlin::Matrix4 before = layer.ScrollDraw().local;
    for (int i = 0; i < 3; ++i) layer.UpdateSceneContents(table);
    EXPECT_EQ(layer.WaveX().frame, 1);
    EXPECT_EQ(layer.ScrollDraw().local.m[3][0], before.m[3][0]);
    // The pause object is shared through Instance(), so a pause left on would outlast this test.
    pause.Cancel();
    pause.OnRendererEvent(0);
    layer.UpdateSceneContents(table);
    EXPECT_EQ(layer.WaveX().frame, 2);
}

}  // namespace
