// The matrix builders against entries worked out by hand, in the row-vector convention (a point
// times the matrix; the translation in the fourth row).
#include "base/math_util.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

using vorlin::Matrix4;

constexpr float kTolerance = 1e-6f;

// Every entry of the matrix against the rows given.
void ExpectRows(const float (&expected)[4][4], const Matrix4& actual) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected[i][j], kTolerance) << "row " << i << " column " << j;
}

TEST(MatrixBuilders, TranslationScalingAndRotationAboutZ) {
    ExpectRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5f, 0.5f, 1, 1}},
               vorlin::MatrixTranslation(-0.5f, 0.5f, 1.0f));
    ExpectRows({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}, vorlin::MatrixScaling(2, 3, 0));
    // cos 30 degrees = 0.8660254, sin 30 degrees = 0.5.
    ExpectRows({{0.8660254f, 0.5f, 0, 0}, {-0.5f, 0.8660254f, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
               vorlin::MatrixRotationZ(std::numbers::pi_v<float> / 6));
    // A quarter turn takes +x to +y.
    vorlin::Vec4 turned;
    vorlin::TransformVector4(turned, {1, 0, 0}, vorlin::MatrixRotationZ(std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(turned.x, 0, kTolerance);
    EXPECT_NEAR(turned.y, 1, kTolerance);
}

// Right-handed: depth scale 1 / (near - far) = -0.5 and depth offset near / (near - far) = 0.5 for
// the -1..1 slab; x scale 2 / (right - left), y scale 2 / (top - bottom), offsets
// (left + right) / (left - right) and (top + bottom) / (bottom - top).
TEST(MatrixBuilders, RightHandedOrthographicOffCentre) {
    // y offset 378 / -540 = -0.7.
    ExpectRows({{1 / 480.0f, 0, 0, 0}, {0, 1 / 270.0f, 0, 0}, {0, 0, -0.5f, 0}, {0, -0.7f, 0.5f, 1}},
               vorlin::MatrixOrthoOffCenterRH(-480, 480, -81, 459, -1, 1));
    // y offset 568 / -720 = -0.7888889.
    ExpectRows({{1 / 640.0f, 0, 0, 0}, {0, 1 / 360.0f, 0, 0}, {0, 0, -0.5f, 0}, {0, -0.7888889f, 0.5f, 1}},
               vorlin::MatrixOrthoOffCenterRH(-640, 640, -76, 644, -1, 1));
    // The left-handed one differs in the sign of the depth scale only.
    ExpectRows({{1 / 480.0f, 0, 0, 0}, {0, 1 / 270.0f, 0, 0}, {0, 0, 0.5f, 0}, {0, -0.7f, 0.5f, 1}},
               vorlin::MatrixOrthoOffCenterLH(-480, 480, -81, 459, -1, 1));
}

// The translation by (-0.5, +0.5, +1) applied before the projection moves only the fourth row:
// x: -0.5 / 480, y: 0.5 / 270 - 0.7, z: 1 x -0.5 + 0.5 = 0.
TEST(MatrixBuilders, HalfPixelTranslationBeforeTheProjections) {
    const Matrix4 halfPixel = vorlin::MatrixTranslation(-0.5f, 0.5f, 1.0f);
    ExpectRows({{1 / 480.0f, 0, 0, 0}, {0, 1 / 270.0f, 0, 0}, {0, 0, -0.5f, 0}, {-0.0010416667f, -0.6981481f, 0, 1}},
               vorlin::MatrixMultiply(halfPixel, vorlin::MatrixOrthoOffCenterRH(-480, 480, -81, 459, -1, 1)));
    // x: -0.5 / 640, y: 0.5 / 360 - 0.7888889 = -0.7875.
    ExpectRows({{1 / 640.0f, 0, 0, 0}, {0, 1 / 360.0f, 0, 0}, {0, 0, -0.5f, 0}, {-0.00078125f, -0.7875f, 0, 1}},
               vorlin::MatrixMultiply(halfPixel, vorlin::MatrixOrthoOffCenterRH(-640, 640, -76, 644, -1, 1)));
}

}  // namespace
