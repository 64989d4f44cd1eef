// Formats, lock pitches and the software decoder of block-compressed pages.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend.h"
#include "dxt.h"
#include "gfx/gfx.h"
#include "gfx/matrix.h"

namespace gfx {
namespace {

// Checks the parts of the graphics layer that need no device: format sizes and vertex counts, the
// software block decoder, the two tests for opaque levels and pass-through shaders, and the matrix
// helpers. Inputs are small byte blocks, strings or points written by hand, and the results are
// compared with values worked out on paper. The decoder tests go through DecodeBlock, which sizes
// the output and hands raw pointers to the decoder. The tests share no state, so they can run in
// any order.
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
        // For compressed formats the pitch spans one row of blocks, not one row of pixels. DXT1 at
        // 8 x 8 has two 8-byte blocks across, so the pitch is 16, and two block rows make 32
        // bytes.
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
    // The filler differs from every expected pixel, so one the decoder skips shows up as a
    // mismatch instead of passing as zero.
    std::vector<uint32_t> out(static_cast<size_t>(width) * height, 0xDEADBEEFu);
    // No length is passed, so the block must be complete: 8 bytes for DXT1, 16 for DXT3 and DXT5.
    detail::DecodeCompressedLevel(format, block.data(), width, height, out.data());
    return out;
}

TEST(CompressedPageTest, FourColourAndThreeColourBlocks) {
    // c0 = white > c1 = black: four colours, thirds between them. Row 0 uses indices 0, 1, 2, 3.
    auto four = DecodeBlock(Format::kDxt1, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0, 0, 0});
    // Indices are two bits each, lowest bits first: 0xE4 is 11 10 01 00 in binary, which gives
    // pixels 0 to 3 the indices 0, 1, 2, 3.
    EXPECT_EQ(four[0], 0xFFFFFFFFu);
    EXPECT_EQ(four[1], 0xFF000000u);
    // Index 2 lies a third of the way from c0 to c1: (2 * 255 + 0) / 3 = 170, or 0xAA. Index 3
    // gives 85, or 0x55.
    EXPECT_EQ(four[2], 0xFFAAAAAAu);
    EXPECT_EQ(four[3], 0xFF555555u);
    EXPECT_EQ(four[4], 0xFFFFFFFFu);  // index 0 in the other rows
    // c0 = black <= c1 = white: three colours and transparent black at index 3.
    auto three = DecodeBlock(Format::kDxt1, {0x00, 0x00, 0xFF, 0xFF, 0xE4, 0, 0, 0});
    // With three colours, index 2 is the midpoint, rounded down: (0 + 255) / 2 = 127, or 0x7F.
    EXPECT_EQ(three[2], 0xFF7F7F7Fu);
    EXPECT_EQ(three[3], 0x00000000u);
}

TEST(CompressedPageTest, ExplicitAndInterpolatedAlpha) {
    std::vector<uint8_t> colour = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // red, index 0 everywhere
    std::vector<uint8_t> dxt3(8, 0);
    dxt3[0] = 0x3F;  // pixel 0 alpha 15, pixel 1 alpha 3
    // The eight alpha bytes come before the colour bytes in a block, so the colour half is
    // appended.
    dxt3.insert(dxt3.end(), colour.begin(), colour.end());
    auto explicit_alpha = DecodeBlock(Format::kDxt3, dxt3);
    EXPECT_EQ(explicit_alpha[0], 0xFFFF0000u);
    // Four-bit alpha widens by a factor of 17, so that 15 reaches 255: 3 * 17 = 51, or 0x33.
    EXPECT_EQ(explicit_alpha[1], 0x33FF0000u);
    EXPECT_EQ(explicit_alpha[2], 0x00FF0000u);

    // a0 = 40 <= a1 = 200: six-step mode, where index 6 is 0 and index 7 is 255.
    std::vector<uint8_t> dxt5 = {40, 200, 0, 0, 0, 0, 0, 0};
    uint64_t indices = 1u | 2u << 3 | 6u << 6 | 7u << 9;  // pixels 0..3
    // The 48 index bits are stored lowest byte first. The 64-bit type is needed because the last
    // shift is by 40.
    for (int i = 0; i < 6; ++i) dxt5[2 + i] = static_cast<uint8_t>(indices >> (8 * i));
    dxt5.insert(dxt5.end(), colour.begin(), colour.end());
    auto interpolated = DecodeBlock(Format::kDxt5, dxt5);
    EXPECT_EQ(interpolated[0] >> 24, 200u);
    // Index 2 is the first step from a0 towards a1: (160 + 200) / 5 = 72.
    EXPECT_EQ(interpolated[1] >> 24, (4u * 40 + 200) / 5);
    EXPECT_EQ(interpolated[2] >> 24, 0u);
    EXPECT_EQ(interpolated[3] >> 24, 255u);
    EXPECT_EQ(interpolated[4] >> 24, 40u);
}

// Opaque: every texel reads with alpha 1, whatever the format keeps. One block of each kind.
TEST(CompressedPageTest, LevelsAreOpaqueOnlyWhenNoTexelReadsBelowFullAlpha) {
    // Builds a DXT5 block whose colour half is plain white, so only the end points and the 3-bit
    // indices decide the result.
    auto dxt5 = [](uint8_t a0, uint8_t a1, uint64_t indices) {
        std::vector<uint8_t> block = {a0, a1};
        for (int i = 0; i < 6; ++i) block.push_back(static_cast<uint8_t>(indices >> (8 * i)));
        block.insert(block.end(), {0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0});
        return block;
    };
    struct Case {
        const char* what;
        Format format;
        std::vector<uint8_t> data;  // a 4 x 4 level, or 2 x 1 texels for the plain formats
        bool opaque;
    };
    // The near misses put a single low alpha at one end of the block: 0xC0 in the last DXT1 byte
    // gives only pixel 15 index 3, 0xEF gives only pixel 15 alpha 14, and the final E of the DXT5
    // indices gives only pixel 0 index 6.
    const Case cases[] = {
        {"full alpha", Format::kA8R8G8B8, {1, 2, 3, 0xFF, 4, 5, 6, 0xFF}, true},
        {"one texel short of full", Format::kA8R8G8B8, {1, 2, 3, 0xFF, 4, 5, 6, 0xFE}, false},
        {"alpha last in memory too", Format::kA8B8G8R8, {0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3, 0xFF}, false},
        {"no alpha kept", Format::kX8R8G8B8, {1, 2, 3, 0, 4, 5, 6, 0}, true},
        {"luminance", Format::kL8, {0, 0}, true},
        {"alpha only", Format::kA8, {0xFF, 0x7F}, false},
        {"signed", Format::kQ8W8V8U8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, false},
        {"four colours", Format::kDxt1, {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, true},
        {"three colours, index 3 unused", Format::kDxt1, {0x00, 0x00, 0xFF, 0xFF, 0xAA, 0x55, 0, 0}, true},
        {"three colours, index 3 once", Format::kDxt1, {0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 0xC0}, false},
        {"explicit full alpha", Format::kDxt3, std::vector<uint8_t>(16, 0xFF), true},
        {"explicit alpha 14 of 15 once",
         Format::kDxt3,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0, 0, 0, 0, 0, 0, 0, 0},
         false},
        {"end points both full, index 0", Format::kDxt5, dxt5(255, 255, 0), true},
        {"six-step mode, index 7 only", Format::kDxt5, dxt5(0, 10, 0xFFFFFFFFFFFFull), true},
        {"six-step mode, index 6 once", Format::kDxt5, dxt5(0, 10, 0xFFFFFFFFFFFEull), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool blocks = DescribeFormat(c.format).block_size == 4;
        const int width = blocks ? 4 : 2, height = blocks ? 4 : 1;
        // The opacity check takes a bare pointer, so a table entry of the wrong size must stop the
        // test before the call.
        ASSERT_EQ(c.data.size(), LevelBytes(c.format, width, height));
        EXPECT_EQ(detail::IsLevelOpaque(c.format, c.data.data(), width, height), c.opaque);
    }
}

// Only a shader whose whole work is writing the texel of s0 passes it through; what may change
// the colour, or stand in for the built-in, does not.
TEST(ShaderTextTest, PassThroughIsTheTexelOfStageZeroAsItIs) {
    const std::string head = "#version 330 core\nuniform sampler2D s0;\nin vec2 uv;\nout vec4 oC0;\n";
    struct Case {
        const char* what;
        std::string text;
        bool passes;
    };
    // The macro and the custom texture function leave main() exactly as in the plain case, so
    // looking at its body alone is not enough.
    const Case cases[] = {
        {"plain", head + "void main() { oC0 = texture(s0, uv); }\n", true},
        {"comments and spacing",
         head + "// copies\nvoid main ( void ) {\n  /* the texel */ oC0 = texture( s0 ,uv );\n}\n", true},
        {"tinted", head + "uniform vec4 pc[224];\nvoid main() { oC0 = texture(s0, uv) * pc[0]; }\n", false},
        {"another stage", head + "uniform sampler2D s1;\nvoid main() { oC0 = texture(s1, uv); }\n", false},
        {"two statements", head + "void main() { oC0 = texture(s0, uv); oC0.a = 0.5; }\n", false},
        {"a macro", head + "#define uv (uv * 0.5)\nvoid main() { oC0 = texture(s0, uv); }\n", false},
        {"its own texture",
         head + "vec4 texture(sampler2D s, vec2 c) { return vec4(0.5); }\nvoid main() { oC0 = texture(s0, uv); }\n",
         false},
        {"commented out", head + "void main() { oC0 = vec4(1.0); } // oC0 = texture(s0, uv);\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A wrong yes is the costly answer: skipping the blend is only harmless when the alpha
        // leaving the shader is the texel's own.
        EXPECT_EQ(detail::IsTexture0PassThrough(c.text), c.passes);
    }
}

TEST(CompressedPageTest, SmallLevelsWriteOnlyTheirOwnPixels) {
    // The output holds exactly four pixels although the block describes sixteen, so the decoder
    // has to clip to the level's width and height.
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
    // A positive quarter turn takes the x axis to the y axis. The angle is a rounded half pi, so
    // the cosine is not exactly zero and a tolerance is needed.
    Vector4 r = Transform({1, 0, 0, 1}, RotationZ(1.5707963f));
    EXPECT_NEAR(r.x, 0.0f, 1e-6f);
    EXPECT_NEAR(r.y, 1.0f, 1e-6f);
    // Row vectors keep the translation in the bottom row, so transposing moves its x from m[3][0]
    // to m[0][3]. It is still 1 because the scaling came first.
    EXPECT_FLOAT_EQ(Transpose(scale_then_move).m[0][3], 1.0f);
}

TEST(MatrixTest, OrthographicProjectionMapsTheScreenBoxToClipSpace) {
    // A 1280 x 720 screen with y down: the top-left corner is clip (-1, 1), depth runs 0..1.
    Matrix ortho = OrthoOffCenterLH(0, 1280, 720, 0, 0, 100);
    // Passing 720 as bottom and 0 as top is what flips y: clip y is 1 - 2 * y / 720, so row 360
    // lands on 0.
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
