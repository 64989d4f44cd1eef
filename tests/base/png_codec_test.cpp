// The PNG codec: pixels come back as written in every layout, the header tells what was stored,
// and bad data or a missing file answers false with a reason.
#include "base/png_codec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using vorlin::PngPixelFormat;
using vorlin::VrPngReader;

// Two by two pixels: red, green / blue, half-transparent white.
const std::vector<uint8_t> kRgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

// Uses EXPECT rather than ASSERT because ASSERT needs a void function; a failed encode marks the
// test failed, yet the bytes still go back to the caller.
std::vector<uint8_t> Encode(const vorlin::PngPixels& pixels) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(vorlin::EncodePng(pixels, bytes));
    return bytes;
}

// Reads the bytes in the format; empty when they do not read.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& bytes, PngPixelFormat format,
                            std::vector<uint8_t>* palette = nullptr) {
    VrPngReader reader;
    if (!reader.OpenMemory(bytes)) return {};
    // ReadPixels gets a bare pointer and no length, so the buffer must be sized for the requested
    // format, not the stored one: 2 x 2 pixels take 16 bytes as RGBA and 12 as RGB. Starting from
    // size_t keeps the product out of 32-bit arithmetic.
    std::vector<uint8_t> pixels(size_t{reader.Header().width} * reader.Header().height *
                                vorlin::PngBytesPerPixel(format));
    if (!reader.ReadPixels(format, pixels.data(), palette)) return {};
    return pixels;
}

TEST(PngCodec, RgbaRoundTripsAndReadsInTheOtherLayouts) {
    const std::vector<uint8_t> bytes = Encode({2, 2, PngPixelFormat::kRgba, kRgba.data(), {}});
    VrPngReader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes));
    EXPECT_EQ(reader.Header().width, 2u);
    EXPECT_EQ(reader.Header().height, 2u);
    EXPECT_TRUE(reader.Header().colour);
    EXPECT_TRUE(reader.Header().alpha);
    EXPECT_FALSE(reader.Header().paletted);

    EXPECT_EQ(Decode(bytes, PngPixelFormat::kRgba), kRgba);
    const std::vector<uint8_t> bgra = Decode(bytes, PngPixelFormat::kBgra);
    ASSERT_EQ(bgra.size(), 16u);
    // The first pixel is opaque red, 255 0 0 255; swapping red and blue gives 0 0 255 255, with
    // alpha staying last.
    EXPECT_EQ((std::vector<uint8_t>(bgra.begin(), bgra.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(Decode(bytes, PngPixelFormat::kRgb).size(), 12u);
}

TEST(PngCodec, IndexedPixelsKeepTheirIndicesAndPalette) {
    const std::vector<uint8_t> indices = {0, 1, 1, 2};
    // Four bytes an entry, so three entries for the indices 0 to 2. The last entry has alpha 0, so
    // the comparison below also fails if the alpha of the palette is lost.
    const std::vector<uint8_t> palette = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 0};
    const std::vector<uint8_t> bytes = Encode({2, 2, PngPixelFormat::kIndexed, indices.data(), palette});
    VrPngReader reader;
    ASSERT_TRUE(reader.OpenMemory(bytes));
    EXPECT_TRUE(reader.Header().paletted);
    std::vector<uint8_t> read;
    EXPECT_EQ(Decode(bytes, PngPixelFormat::kIndexed, &read), indices);
    EXPECT_EQ(read, palette);
}

TEST(PngCodec, GreyLevelsRoundTrip) {
    const std::vector<uint8_t> levels = {0, 85, 170, 255};
    const std::vector<uint8_t> bytes = Encode({2, 2, PngPixelFormat::kGray, levels.data(), {}});
    EXPECT_EQ(Decode(bytes, PngPixelFormat::kGray), levels);
}

TEST(PngCodec, BadDataAndMissingFilesAnswerFalseWithAReason) {
    const std::vector<uint8_t> good = Encode({2, 2, PngPixelFormat::kRgba, kRgba.data(), {}});
    // Three ways to fail on opening: no data, nine bytes that do not begin with the PNG signature,
    // and a good file cut inside its header. Twenty bytes cover the 8-byte signature, the chunk's
    // 4-byte length and 4-byte type, and the width, so the height is already missing.
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {1, 2, 3, 4, 5, 6, 7, 8, 9},
        std::vector<uint8_t>(good.begin(), good.begin() + 20),
    };
    for (const std::vector<uint8_t>& bytes : bad) {
        VrPngReader reader;
        EXPECT_FALSE(reader.OpenMemory(bytes)) << bytes.size();
        EXPECT_FALSE(reader.Error().empty()) << bytes.size();
    }

    // The header is whole but the image data is cut short.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 20);
    // The closing IEND chunk takes 12 bytes, so cutting 20 also removes the last 8 bytes of the
    // chunk before it. Opening must still succeed, since the header is intact; the damage shows
    // only when the pixels are read.
    VrPngReader reader;
    std::vector<uint8_t> pixels(16);
    ASSERT_TRUE(reader.OpenMemory(cut));
    EXPECT_FALSE(reader.ReadPixels(PngPixelFormat::kRgba, pixels.data()));
    EXPECT_FALSE(reader.Error().empty());

    VrPngReader missing;
    EXPECT_FALSE(missing.OpenFile("/nonexistent/image.png"));
    EXPECT_FALSE(missing.Error().empty());
}

TEST(PngCodec, WrittenFilesReadBack) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "gravnor_png_codec_test.png";
    ASSERT_TRUE(vorlin::WritePngFile({2, 2, PngPixelFormat::kRgba, kRgba.data(), {}}, path.string()));
    // A finished write leaves only the requested file behind, with no sibling carrying the .tmp
    // suffix.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    VrPngReader reader;
    ASSERT_TRUE(reader.OpenFile(path.string()));
    std::vector<uint8_t> pixels(16);
    ASSERT_TRUE(reader.ReadPixels(PngPixelFormat::kRgba, pixels.data()));
    EXPECT_EQ(pixels, kRgba);
    std::filesystem::remove(path);
}

}  // namespace
