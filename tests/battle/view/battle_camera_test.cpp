// The battle camera stepped frame by frame with two stand-in fighters: tracking within the view
// extent, zooms, shakes, the walking limit, the screen-edge test and the constants it writes.
#include "battle/view/battle_camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shader_blocks.h"

namespace {

using application::BattleCamera;
using application::ShaderParamPtr;
using Axis = BattleCamera::ShakeAxis;

using gravnor_test::Float4Of;
using gravnor_test::kTolerance;
using gravnor_test::MatrixOf;
using gravnor_test::NewFloat4Block;
using gravnor_test::NewMatrixBlock;

// Two fighters the test places, the vibrations asked of their controllers and whether the
// demonstration banner shows.
struct Fighters final : application::BattleCameraSubjects {
    vorlin::Vec3 FighterPosition(int side) const override { return positions[side & 1]; }
    void VibrateForShake(int side) override { vibrated.push_back(side); }
    bool IsDemonstrationShown() const override { return demonstration; }

    vorlin::Vec3 positions[2] = {{0, 0, 0}, {0, 0, 0}};
    std::vector<int> vibrated;
    bool demonstration = false;
};

class BattleCameraTest : public testing::Test {
protected:
    void SetUp() override {
        application::BattleCameraSubjects::Install(&fighters);
        camera.BindProjectionConstants(fighterBlock, backgroundBlock);
        camera.SetZoomProjection(zoomBlock);
        camera.SetCaptureDelta(deltaBlock);
    }
    void TearDown() override { application::BattleCameraSubjects::Install(nullptr); }

    void Run(int frames) {
        for (int i = 0; i < frames; ++i) camera.Update(false);
    }
    void PlaceFighters(float x0, float x1, float y = 0) {
        fighters.positions[0] = {x0, y, 0};
        fighters.positions[1] = {x1, y, 0};
    }

    Fighters fighters;
    ShaderParamPtr fighterBlock = NewMatrixBlock();
    ShaderParamPtr backgroundBlock = NewMatrixBlock();
    ShaderParamPtr zoomBlock = NewMatrixBlock();
    ShaderParamPtr deltaBlock = NewFloat4Block();
    BattleCamera camera;
};

// Binding writes the plain projections: the half-pixel translation (-0.5, +0.5, +1) before the
// right-handed orthographic views, worked out by hand in the fourth row.
TEST_F(BattleCameraTest, BindingWritesThePlainProjections) {
    const std::array<float, 16>& fighter = MatrixOf(fighterBlock);
    EXPECT_NEAR(fighter[0], 1 / 480.0f, kTolerance);
    EXPECT_NEAR(fighter[5], 1 / 270.0f, kTolerance);
    EXPECT_NEAR(fighter[10], -0.5f, kTolerance);
    EXPECT_NEAR(fighter[12], -0.5f / 480, kTolerance);
    EXPECT_NEAR(fighter[13], 0.5f / 270 - 0.7f, kTolerance);
    EXPECT_NEAR(fighter[14], 0, kTolerance);
    const std::array<float, 16>& background = MatrixOf(backgroundBlock);
    EXPECT_NEAR(background[0], 1 / 640.0f, kTolerance);
    EXPECT_NEAR(background[13], -0.7875f, kTolerance);
}

// New objects view through the fighter block itself, so the camera's every write moves them; a
// camera that loses its binding gives them the identity again.
TEST_F(BattleCameraTest, ObjectsViewThroughTheFighterProjection) {
    ASSERT_TRUE(camera.ProjectionView());
    EXPECT_EQ(static_cast<application::SceneShaderParam*>(camera.ProjectionView().Get()), fighterBlock.Get());
    PlaceFighters(-600, -500);
    Run(30);
    EXPECT_EQ(camera.ProjectionView()->value, MatrixOf(fighterBlock));
    camera.BindProjectionConstants(fighterBlock, ShaderParamPtr());
    ASSERT_TRUE(camera.ProjectionView());
    EXPECT_EQ(camera.ProjectionView()->value, application::kIdentityMatrix);
}

// A camera missing either projection block stays unbound: it writes neither, and the screen-edge
// test answers "not at an edge".
TEST(BattleCameraUnbound, WritesNothingAndFindsNoEdge) {
    BattleCamera camera;
    ShaderParamPtr fighter = NewMatrixBlock();
    camera.BindProjectionConstants(fighter, ShaderParamPtr());
    camera.Update(false);
    EXPECT_EQ(MatrixOf(fighter), application::kIdentityMatrix);
    EXPECT_FALSE(camera.FighterProjection());
    EXPECT_EQ(camera.ProjectionView()->value, application::kIdentityMatrix) << "objects draw unprojected";
    EXPECT_FALSE(camera.ClassifyScreenEdge({-2000, 100, 0}, 150));
    // A four-float block in a matrix slot is not taken either.
    camera.BindProjectionConstants(NewFloat4Block(), NewMatrixBlock());
    EXPECT_FALSE(camera.BackgroundProjection());
}

// Fighters within 213 of the tracker sideways move it not at all; a target step below 8 units
// (gain 0.25 of the overshoot) is taken at once, a longer one approached by a quarter.
TEST_F(BattleCameraTest, TheTrackerFollowsOnlyFightersBeyondItsMargins) {
    struct Case {
        float fighterX;
        float trackerXAfterOneFrame;
    };
    for (const Case& c : {Case{200, 0}, Case{233, 5}, Case{313, 6.25f}, Case{-313, -6.25f}}) {
        camera.Reset(0, 0, 0);
        PlaceFighters(0, c.fighterX, 143);  // at the bottom margin: no vertical pull
        Run(1);
        EXPECT_FLOAT_EQ(camera.MainTracker().position.x, c.trackerXAfterOneFrame) << c.fighterX;
    }
}

// Far to one side the point stops at the extent; on flat ground it rests at y = 0; a tracking
// hold keeps the tracker still.
TEST_F(BattleCameraTest, ThePointStaysWithinTheExtent) {
    PlaceFighters(700, 780);
    camera.HoldTracking(5);
    Run(5);
    EXPECT_FLOAT_EQ(camera.MainTracker().position.x, 0);
    Run(200);
    EXPECT_FLOAT_EQ(camera.Point().x, BattleCamera::kViewRight);
    EXPECT_FLOAT_EQ(camera.Point().y, BattleCamera::kViewBottom);
    EXPECT_LT(camera.MainTracker().position.y, 0) << "the tracker settles below the floor";
    // Fighter view x = -426: -426.5 / 480 in the fourth row; background view x = -floor(639).
    EXPECT_NEAR(MatrixOf(fighterBlock)[12], -426.5f / 480, kTolerance);
    EXPECT_NEAR(MatrixOf(backgroundBlock)[12], -639.5f / 640, kTolerance);
    PlaceFighters(-2000, -1900, 1000);
    Run(300);
    EXPECT_FLOAT_EQ(camera.Point().x, BattleCamera::kViewLeft);
    EXPECT_FLOAT_EQ(camera.Point().y, BattleCamera::kViewTop);
}

// Next to a limit the shake's base moves away from it: the point never leaves the extent and
// still shakes.
TEST_F(BattleCameraTest, ShakesNearALimitStayWithinTheExtent) {
    PlaceFighters(700, 780);
    Run(200);  // resting at x = 426, y = 0
    camera.StartShake(Axis::kVertical, 30, 1.5f, 0.25f, 0);
    camera.StartShake(Axis::kHorizontal, 30, 1.5f, 0.125f, 0.03125f);
    float highest = 0, leftmost = BattleCamera::kViewRight;
    for (int frame = 0; frame < 120; ++frame) {
        Run(1);
        const vorlin::Vec3& p = camera.Point();
        ASSERT_GE(p.y, BattleCamera::kViewBottom) << frame;
        ASSERT_LE(p.y, BattleCamera::kViewTop) << frame;
        ASSERT_GE(p.x, BattleCamera::kViewLeft) << frame;
        ASSERT_LE(p.x, BattleCamera::kViewRight) << frame;
        highest = std::max(highest, p.y);
        leftmost = std::min(leftmost, p.x);
    }
    EXPECT_GT(highest, 10);
    EXPECT_LT(leftmost, BattleCamera::kViewRight - 10);
    EXPECT_FALSE(camera.Shaker(Axis::kVertical).IsShaking());
    EXPECT_FLOAT_EQ(camera.Point().y, 0) << "back at rest once the shake is over";
}

// The amplitude rises to 16a, settles at 12a while the frames last, then falls to 0 and the shake
// finishes. Both controllers vibrate, side 0 first, unless the demonstration banner shows.
TEST_F(BattleCameraTest, TheShakeEnvelopePeaksSettlesAndFinishes) {
    camera.StartShake(Axis::kVertical, 60, 1.0f, 0.25f, 0);
    EXPECT_EQ(fighters.vibrated, (std::vector<int>{0, 1}));
    const application::ShakeEnvelope& amplitude = camera.Shaker(Axis::kVertical).amplitude;
    float peak = 0;
    int frames = 0;
    while (frames < 59) {
        Run(1);
        ++frames;
        peak = std::max(peak, amplitude.value);
    }
    EXPECT_FLOAT_EQ(peak, 16);
    EXPECT_FLOAT_EQ(amplitude.value, 12) << "sustained at 12a until the frames run out";
    while (camera.Shaker(Axis::kVertical).IsShaking() && frames < 600) {
        Run(1);
        ++frames;
    }
    EXPECT_FALSE(camera.Shaker(Axis::kVertical).IsShaking());
    EXPECT_FLOAT_EQ(amplitude.value, 0);

    fighters.demonstration = true;
    camera.StartShake(Axis::kHorizontal, 10, 1.0f, 0.125f, 0.03125f);
    EXPECT_EQ(fighters.vibrated.size(), 2u);
}

// A shake of strength 0 (or negative frames) must not divide by zero: it finishes with finite values.
TEST_F(BattleCameraTest, AShakeOfStrengthZeroFinishes) {
    for (int32_t frames : {10, -5}) {
        camera.StartShake(Axis::kVertical, frames, 0.0f, 0.25f, 0);
        Run(12);
        EXPECT_FALSE(camera.Shaker(Axis::kVertical).IsShaking()) << frames;
        EXPECT_TRUE(std::isfinite(camera.Point().y));
        EXPECT_FLOAT_EQ(camera.Point().y, 0);
    }
}

// A reset during a shake stops it at once.
TEST_F(BattleCameraTest, AResetStopsAShake) {
    camera.StartShake(Axis::kHorizontal, 60, 1.0f, 0.125f, 0.03125f);
    Run(5);
    camera.Reset(0, 0, 0);
    EXPECT_FALSE(camera.Shaker(Axis::kHorizontal).IsShaking());
    Run(1);
    EXPECT_FLOAT_EQ(camera.Point().x, 0);
}

// The scale ramps to the level's target, holds, and eases back to 1 over the release frames.
TEST_F(BattleCameraTest, AZoomRampsHoldsAndReleases) {
    EXPECT_FLOAT_EQ(BattleCamera::ZoomLevelScale(1), 0.875f);
    EXPECT_FLOAT_EQ(BattleCamera::ZoomLevelScale(2), 0.75f);
    EXPECT_FLOAT_EQ(BattleCamera::ZoomLevelScale(3), 0.625f);
    EXPECT_FLOAT_EQ(BattleCamera::ZoomLevelScale(0), 1.0f);
    EXPECT_FLOAT_EQ(BattleCamera::ZoomLevelScale(4), 1.0f);

    camera.RequestZoom(1, 16, 40, BattleCamera::ZoomLevelScale(2), 8);
    Run(8);
    EXPECT_NEAR(camera.ZoomScale(), 0.875f, kTolerance) << "half way down the ramp";
    Run(8);
    EXPECT_NEAR(camera.ZoomScale(), 0.75f, kTolerance);
    EXPECT_NEAR(MatrixOf(zoomBlock)[0], 0.75f, kTolerance);
    EXPECT_EQ(MatrixOf(zoomBlock)[10], 0.0f);
    Run(20);  // 4 frames left of 8 release frames: half way back
    EXPECT_NEAR(camera.ZoomScale(), 0.875f, kTolerance);
    Run(4);
    EXPECT_EQ(camera.ZoomFramesRemaining(), 0u);
    EXPECT_FLOAT_EQ(camera.ZoomScale(), 1);
}

// Scripted shakes are found by their object method's name; another name finds none.
TEST(BattleCameraRequests, ShakesAreFoundByMethodName) {
    const BattleCamera::ShakeRequest* heavy = BattleCamera::FindShakeRequest("Opt_45");
    ASSERT_TRUE(heavy);
    EXPECT_EQ(heavy->axis, Axis::kVertical);
    EXPECT_FLOAT_EQ(heavy->strength, 1.5f);
    ASSERT_TRUE(BattleCamera::FindShakeRequest("Opt_18"));
    EXPECT_EQ(BattleCamera::FindShakeRequest("Opt_18")->axis, Axis::kHorizontal);
    EXPECT_FALSE(BattleCamera::FindShakeRequest("Opt_4"));
    EXPECT_FALSE(BattleCamera::FindShakeRequest(""));
}

// A duration-0 request ends a running zoom at once.
TEST_F(BattleCameraTest, ADurationZeroRequestEndsTheZoom) {
    camera.RequestZoom(2, 16, 100, 0.625f, 4);
    Run(10);
    ASSERT_LT(camera.ZoomScale(), 1);
    camera.RequestZoom(1, 16, 0, 0.625f, 4);
    EXPECT_EQ(camera.ZoomFramesRemaining(), 0u);
    EXPECT_FLOAT_EQ(camera.ZoomScale(), 1);
}

// Requests from both sides within one frame stop the zoom where it is; it then eases back over
// the release frames.
TEST_F(BattleCameraTest, RequestsFromBothSidesInOneFrameFreezeTheZoom) {
    camera.RequestZoom(1, 16, 100, 0.75f, 4);
    Run(8);
    const float reached = camera.ZoomScale();
    EXPECT_NEAR(reached, 0.875f, kTolerance);
    camera.RequestZoom(1, 16, 100, 0.75f, 4);
    camera.RequestZoom(2, 16, 100, 0.75f, 4);
    EXPECT_LE(camera.ZoomFramesRemaining(), 4u);
    Run(1);
    EXPECT_GE(camera.ZoomScale(), reached) << "no further in";
    Run(3);
    EXPECT_EQ(camera.ZoomFramesRemaining(), 0u);
    EXPECT_FLOAT_EQ(camera.ZoomScale(), 1);
}

// PushLimit answers 0 and leaves x alone during a zoom; otherwise it holds x within 366 of the
// camera and answers the correction.
TEST_F(BattleCameraTest, PushLimitClampsOutsideAZoomOnly) {
    struct Case {
        float x;
        float limited;
        float correction;
    };
    for (const Case& c : {Case{500, 366, -134}, Case{-400, -366, 34}, Case{100, 100, 0}}) {
        float x = c.x;
        EXPECT_FLOAT_EQ(camera.PushLimit(x), c.correction) << c.x;
        EXPECT_FLOAT_EQ(x, c.limited) << c.x;
    }
    camera.RequestZoom(1, 16, 30, 0.875f, 4);
    Run(1);
    float x = 1000;
    EXPECT_EQ(camera.PushLimit(x), 0);
    EXPECT_EQ(x, 1000);
}

// A frozen update keeps the views, rewrites both projections and writes a capture delta of 0; a
// moving one writes the view's movement in screen halves and 1.
TEST_F(BattleCameraTest, AFrozenUpdateKeepsTheViews) {
    PlaceFighters(700, 780);
    Run(3);
    const float viewX = camera.FighterView().m[3][0];
    Run(1);
    const float moved = camera.FighterView().m[3][0] - viewX;
    ASSERT_NE(moved, 0);
    EXPECT_NEAR(Float4Of(deltaBlock)[0], -moved / 960, kTolerance);
    EXPECT_FLOAT_EQ(Float4Of(deltaBlock)[2], 1);

    const vorlin::Matrix4 view = camera.FighterView();
    const std::array<float, 16> written = MatrixOf(fighterBlock);
    MatrixOf(fighterBlock).fill(0);
    MatrixOf(backgroundBlock).fill(0);
    camera.Update(true);
    EXPECT_EQ(camera.FighterView().m[3][0], view.m[3][0]);
    EXPECT_EQ(MatrixOf(fighterBlock), written);
    EXPECT_NE(MatrixOf(backgroundBlock)[15], 0);
    EXPECT_EQ(Float4Of(deltaBlock), (std::array<float, 4>{0, 0, 0, 0}));
}

// With the camera at the origin, a square of half-size 150 wholly past the left or right edge
// (0.889 in clip space) is at the edge; one in the middle is not.
TEST_F(BattleCameraTest, ClassifyScreenEdgeUsesTheLastFighterProjection) {
    Run(1);
    EXPECT_TRUE(camera.ClassifyScreenEdge({-600, 100, 0}, 150));
    EXPECT_TRUE(camera.ClassifyScreenEdge({600, 100, 0}, 150));
    EXPECT_FALSE(camera.ClassifyScreenEdge({0, 100, 0}, 150));
    EXPECT_FALSE(camera.ClassifyScreenEdge({-560, 100, 0}, 150)) << "its corner still inside";
}

}  // namespace
