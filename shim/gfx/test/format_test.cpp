// Formats, lock pitches and the software decoder of block-compressed pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dxt.h"
#include "gfx/gfx.h"
#include "gfx/matrix.h"

namespace gfx {
namespace {

TEST(FormatTest, PitchAndSizeFollowPixelsOrBlocks) {
    struct Case {
        Format format;
        int width, height;
        int pitch;
        size_t bytes;
    };
    const Case cases[] = {
        {Format::kL8, 5, 3, 5, 15},        {Format::kA8, 7, 2, 7, 14},    {Format::kA8R8G8B8, 5, 3, 20, 60},
        {Format::kX8R8G8B8, 3, 1, 12, 12}, {Format::kDxt1, 8, 8, 16, 32}, {Format::kDxt3, 8, 4, 32, 32},
        {Format::kDxt5, 2, 1, 16, 16},  // a level smaller than a block still takes one block
        {Format::kDxt1, 1, 1, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(DescribeFormat(c.format).name);
        EXPECT_EQ(RowPitch(c.format, c.width), c.pitch);
        EXPECT_EQ(LevelBytes(c.format, c.width, c.height), c.bytes);
    }
    EXPECT_TRUE(DescribeFormat(Format::kD24S8).stencil);
    EXPECT_FALSE(DescribeFormat(Format::kD16).stencil);
}

TEST(FormatTest, PrimitiveVertexCounts) {
    struct Case {
        Primitive primitive;
        int primitives, vertices;
    };
    const Case cases[] = {{Primitive::kPointList, 5, 5},     {Primitive::kLineList, 3, 6},
                          {Primitive::kLineStrip, 3, 4},     {Primitive::kTriangleList, 2, 6},
                          {Primitive::kTriangleStrip, 2, 4}, {Primitive::kTriangleFan, 3, 5}};
    for (const Case& c : cases) EXPECT_EQ(VertexCount(c.primitive, c.primitives), c.vertices);
}

// One 4x4 block decoded; pixels listed row by row.
std::vector<uint32_t> DecodeBlock(Format format, const std::vector<uint8_t>& block, int width = 4, int height = 4) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xDEADBEEFu);
    detail::DecodeCompressedLevel(format, block.data(), width, height, out.data());
    return out;
}

TEST(CompressedPageTest, FourColourAndThreeColourBlocks) {
    // c0 = white > c1 = black: four colours, thirds between them. Row 0 uses indices 0, 1, 2, 3.
    auto four = DecodeBlock(Format::kDxt1, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0});
    EXPECT_EQ(four[0], 0xFFFFFFFFu);
    EXPECT_EQ(four[1], 0xFF000000u);
    EXPECT_EQ(four[2], 0xFFAAAAAAu);
    EXPECT_EQ(four[3], 0xFF555555u);
    EXPECT_EQ(four[4], 0xFFFFFFFFu);  // index 0 in the other rows
    // c0 = black <= c1 = white: three colours and transparent black at index 3.
    auto three = DecodeBlock(Format::kDxt1, {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0});
    EXPECT_EQ(three[2], 0xFF7F7F7Fu);
    EXPECT_EQ(three[3], 0x00000000u);
}

TEST(CompressedPageTest, ExplicitAndInterpolatedAlpha) {
    std::vector<uint8_t> colour = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // red, index 0 everywhere
    std::vector<uint8_t> dxt3(8, 0);
    dxt3[0] = 0x3F;  // pixel 0 alpha 15, pixel 1 alpha 3
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    auto explicit_alpha = DecodeBlock(Format::kDxt3, dxt3);
    EXPECT_EQ(explicit_alpha[0], 0xFFFF0000u);
    EXPECT_EQ(explicit_alpha[1], 0x33FF0000u);
    EXPECT_EQ(explicit_alpha[2], 0x00FF0000u);

    // a0 = 40 <= a1 = 200: six-step mode, where index 6 is 0 and index 7 is 255.
    std::vector<uint8_t> dxt5 = {40, 200, 0, 0, 0, 0, 0, 0};
    uint64_t indices = 1u | 2u << 3 | 6u << 6 | 7u << 9;  // pixels 0..3
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    auto interpolated = DecodeBlock(Format::kDxt5, dxt5);
    EXPECT_EQ(interpolated[0] >> 24, 200u);
    EXPECT_EQ(interpolated[1] >> 24, (4u * 40 + 200) / 5);
    EXPECT_EQ(interpolated[2] >> 24, 0u);
    EXPECT_EQ(interpolated[3] >> 24, 255u);
    EXPECT_EQ(interpolated[4] >> 24, 40u);
}

TEST(CompressedPageTest, SmallLevelsWriteOnlyTheirOwnPixels) {
    auto two_by_two = DecodeBlock(Format::kDxt1, {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0}, 2, 2);
    EXPECT_EQ(two_by_two.size(), 4u);
    for (uint32_t p : two_by_two) EXPECT_EQ(p, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

TEST(MatrixTest, RowVectorsApplyTheLeftMatrixFirst) {
    // Scale by 2, then move by (1, 0, 0): the point (1, 1) goes to (3, 2); the other order to (4, 2).
    Matrix scale_then_move = Multiply(Scaling(2, 2, 1), Translation(1, 0, 0));
    Vector4 p = Transform({1, 1, 0, 1}, scale_then_move);
    EXPECT_FLOAT_EQ(p.x, 3.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    Vector4 q = Transform({1, 1, 0, 1}, Multiply(Translation(1, 0, 0), Scaling(2, 2, 1)));
    EXPECT_FLOAT_EQ(q.x, 4.0f);
    Vector4 r = Transform({1, 0, 0, 1}, RotationZ(1.5707963f));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(Transpose(scale_then_move).m[0][3], 1.0f);
}

TEST(MatrixTest, OrthographicProjectionMapsTheScreenBoxToClipSpace) {
    // A 1280 x 720 screen with y down: the top-left corner is clip (-1, 1), depth runs 0..1.
    Matrix ortho = OrthoOffCenterLH(0, 1280, 720, 0, 0, 100);
    Vector4 top_left = Transform({0, 0, 0, 1}, ortho);
    Vector4 bottom_right = Transform({1280, 720, 100, 1}, ortho);
    EXPECT_FLOAT_EQ(top_left.x, -1.0f);
    EXPECT_FLOAT_EQ(top_left.y, 1.0f);
    EXPECT_FLOAT_EQ(top_left.z, 0.0f);
    EXPECT_FLOAT_EQ(bottom_right.x, 1.0f);
    EXPECT_FLOAT_EQ(bottom_right.y, -1.0f);
    EXPECT_FLOAT_EQ(bottom_right.z, 1.0f);
}

}  // namespace
}  // namespace gfx
