// The image decoders and the zlib inflater: PNG of every colour type and depth and JPEG grey and
// colour, written here through libpng and libjpeg; damaged and oversized files; and images halved
// to fit the renderer's largest texture when a movie loads them.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "uikit/codecs.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/testing/recording_renderer.h"

namespace uikit {
namespace {

// A PNG of w x h pixels, every pixel the same sample values (one per channel, of the bit depth).
// A palette image uses entry 0 of a two-entry palette whose transparency is `trns`.
std::vector<uint8_t> ImgPng(int w, int h, int colourType, int depth, std::vector<uint16_t> samples,
                            std::vector<uint8_t> trns = {}) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The vector's address travels as libpng's io pointer, and the callback appends each chunk of
    // output to it, so `out` must stay in place until png_write_end has run.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, size_t n) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes the chunks that
    // precede the pixels. With `trns` {100, 255}, entry 0 gets alpha 100 and entry 1 is opaque.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[2] = {{10, 20, 30}, {40, 50, 60}};
        png_set_PLTE(png, info, palette, 2);
        if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    png_write_info(png, info);
    // Rows are packed samples of the depth: 16-bit big-endian, below 8 bits packed from the left.
    const size_t rowBits = static_cast<size_t>(w) * samples.size() * depth;
    // Rounds up to whole bytes: 9 grey pixels of 1 bit need 9 bits, hence 2 bytes. The zero fill
    // matters because the loop below sets bits but does not clear them.
    std::vector<uint8_t> row((rowBits + 7) / 8, 0);
    size_t bit = 0;
    for (int x = 0; x < w; ++x) {
        for (uint16_t sample : samples) {
            // `bit` runs on across samples and pixels, and the highest bit of a sample goes first.
            // That one rule serves both layouts: a 16-bit sample comes out big-endian, and two
            // 4-bit samples share a byte with the first in its upper half.
            for (int b = depth - 1; b >= 0; --b, ++bit) {
                // Bit 8 of the row, for example, lands in row[1] under the mask 0x80.
                if (sample >> b & 1) row[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        }
    }
    for (int y = 0; y < h; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A JPEG of w x h pixels in one colour: grey (one component) or RGB.
std::vector<uint8_t> ImgJpeg(int w, int h, std::vector<uint8_t> colour) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which can already report
    // errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer makes libjpeg allocate the memory and replace it as the output
    // grows, so `buffer` and `size` are to be read after jpeg_finish_compress.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = w;
    info.image_height = h;
    info.input_components = static_cast<int>(colour.size());
    info.in_color_space = colour.size() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so in_color_space is set before this call,
    // and the quality after it, since the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < w; ++x) row.insert(row.end(), colour.begin(), colour.end());
    // libjpeg advances next_scanline itself as it accepts rows; the loop hands it the same row
    // until the height is reached.
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the memory destination's buffer, so the bytes are
    // copied out here and the buffer is then freed with the C library's free.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

std::vector<uint8_t> ImgCut(std::vector<uint8_t> bytes) {
    // Keeps the first two thirds, rounded down: 100 bytes become 66. The beginning of the file
    // stays as written, so a decoder meets a plausible start and then runs out of data. The
    // argument is a copy, so the caller's bytes keep their length.
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

// The first pixel's bytes as text, "R G B[ A]".
std::string ImgFirstPixel(const DecodedImage& image) {
    std::string out;
    // Any format other than rgba32 is read as three channels. The loop also stops at the end of
    // the pixels, so a short or empty image gives a shorter text instead of a read past the end.
    const size_t n = image.format == ImageFormat::rgba32 ? 4 : 3;
    for (size_t i = 0; i < n && i < image.pixels.size(); ++i) out += (i ? " " : "") + std::to_string(image.pixels[i]);
    return out;
}

TEST(ImageDecoders, DecodeEveryKindToRgbaOrRgbAndRefuseDamagedOrOversizedFiles) {
    // The expected values fix the conversion rules. Grey is repeated over three channels, and a
    // 1-bit sample of 1 widens to 255. An alpha channel or a palette with transparency gives
    // rgba32, the rest rgb24. Samples of 16 bits come down to 8, so 0x8080 becomes 128 and 0x1010
    // becomes 16.
    const struct {
        const char* name;
        bool jpeg;
        std::vector<uint8_t> file;
        ImageFormat format;  // none: refused
        int w, h;
        const char* first;  // first pixel, or the error's start when refused
    } kCases[] = {
        {"grey 8", false, ImgPng(3, 2, PNG_COLOR_TYPE_GRAY, 8, {77}), ImageFormat::rgb24, 3, 2, "77 77 77"},
        {"grey 1", false, ImgPng(9, 1, PNG_COLOR_TYPE_GRAY, 1, {1}), ImageFormat::rgb24, 9, 1, "255 255 255"},
        {"grey+alpha", false, ImgPng(2, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 128}), ImageFormat::rgba32, 2, 2,
         "90 90 90 128"},
        {"rgb", false, ImgPng(4, 1, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3}), ImageFormat::rgb24, 4, 1, "1 2 3"},
        {"rgba", false, ImgPng(1, 5, PNG_COLOR_TYPE_RGBA, 8, {4, 5, 6, 7}), ImageFormat::rgba32, 1, 5, "4 5 6 7"},
        {"palette", false, ImgPng(3, 3, PNG_COLOR_TYPE_PALETTE, 4, {0}), ImageFormat::rgb24, 3, 3, "10 20 30"},
        {"palette+tRNS", false, ImgPng(3, 3, PNG_COLOR_TYPE_PALETTE, 8, {0}, {100, 255}), ImageFormat::rgba32, 3, 3,
         "10 20 30 100"},
        {"rgb 16", false, ImgPng(2, 1, PNG_COLOR_TYPE_RGB, 16, {0x8080, 0xFFFF, 0x0000}), ImageFormat::rgb24, 2, 1,
         "128 255 0"},
        {"rgba 16", false, ImgPng(2, 1, PNG_COLOR_TYPE_RGBA, 16, {0x1010, 0x2020, 0x3030, 0x4040}), ImageFormat::rgba32,
         2, 1, "16 32 48 64"},
        {"png cut", false, ImgCut(ImgPng(64, 64, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3})), ImageFormat::none, 0, 0, ""},
        {"png 5000", false, ImgPng(5000, 1, PNG_COLOR_TYPE_GRAY, 8, {1}), ImageFormat::none, 0, 0,
         "image larger than 4096 px a side"},
        {"not png", false, {0x89, 'P', 'N', 'G', 0, 0}, ImageFormat::none, 0, 0, ""},
        {"jpeg grey", true, ImgJpeg(8, 4, {200}), ImageFormat::rgb24, 8, 4, "200 200 200"},
        {"jpeg rgb", true, ImgJpeg(16, 16, {250, 10, 10}), ImageFormat::rgb24, 16, 16, "250 10 10"},
        {"jpeg cut", true, ImgCut(ImgJpeg(64, 64, {1, 2, 3})), ImageFormat::none, 0, 0, ""},
        {"jpeg 5000", true, ImgJpeg(5000, 1, {1}), ImageFormat::none, 0, 0, "image larger than 4096 px a side"},
        {"not jpeg", true, {0xFF, 0xD8, 0xFF, 0x00}, ImageFormat::none, 0, 0, ""},
    };
    // One decoder of each kind serves the whole table, so a refused file must not disturb the
    // decoding of the next one.
    Ref<PngDecoder> png = make_png_decoder();
    Ref<JpegDecoder> jpeg = make_jpeg_decoder();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        DecodedImage image;
        std::string error;
        const bool ok = c.jpeg ? jpeg->decode(c.file.data(), c.file.size(), image, error)
                               : png->decode(c.file.data(), c.file.size(), image, error);
        // Stops the test on a mismatch, since the checks below read fields that mean something
        // only for the expected outcome; the decoder's error is printed with it.
        ASSERT_EQ(ok, c.format != ImageFormat::none) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            // Compares just the prefix given in the table. An empty prefix matches any text, which
            // leaves the check above to demand that some error is given.
            EXPECT_EQ(error.substr(0, std::strlen(c.first)), c.first);
            // A file that breaks off midway must not leave partly decoded rows behind.
            EXPECT_TRUE(image.pixels.empty());
            continue;
        }
        EXPECT_EQ(image.format, c.format);
        EXPECT_EQ(image.w, c.w);
        EXPECT_EQ(image.h, c.h);
        const size_t bpp = c.format == ImageFormat::rgba32 ? 4 : 3;
        // The 3 x 3 palette image with transparency needs 4 * 3 * 3 = 36 bytes. An assertion is
        // used because the JPEG branch below indexes the pixels directly.
        ASSERT_EQ(image.pixels.size(), bpp * c.w * c.h);
        // Rows follow one another without padding: 3 pixels of rgb24 have a pitch of 9, not one
        // rounded up to 12.
        EXPECT_EQ(image.view().pitch, static_cast<int>(bpp) * c.w);
        if (!c.jpeg) {
            EXPECT_EQ(ImgFirstPixel(image), c.first);
        } else {
            // JPEG is lossy: within a few levels of the colour written.
            int expected[3];
            ASSERT_EQ(std::sscanf(c.first, "%d %d %d", &expected[0], &expected[1], &expected[2]), 3);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(image.pixels[i], expected[i], 4) << ImgFirstPixel(image);
        }
    }
}

TEST(ImageDecoders, ZlibInflatesWholeStreamsUpToTheLimitAndRefusesDamagedOnes) {
    const std::string text(100000, 'x');
    std::vector<uint8_t> packed(compressBound(text.size()));
    // compress() reads this variable as the room available and overwrites it with the bytes used,
    // so it starts at the worst-case size and the vector is trimmed afterwards.
    uLongf packedSize = packed.size();
    ASSERT_EQ(compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
    packed.resize(packedSize);
    // Reaching the limit counts as success with the output stopped there, while input that ends
    // too early is a failure. The "cut" case loses 8 bytes, the 4-byte checksum that closes a zlib
    // stream and 4 bytes before it. Its limit lies 10 above the text's length, so the limit cannot
    // be what ends it.
    const struct {
        const char* name;
        size_t size;
        size_t limit;
        bool ok;
        size_t out;
    } kCases[] = {
        {"whole", packed.size(), text.size() + 10, true, text.size()},
        {"limit", packed.size(), 1000, true, 1000},
        {"cut", packed.size() - 8, text.size() + 10, false, 0},
        {"nothing", 0, 10, false, 0},
    };
    Ref<ZlibInflater> inflater = make_zlib_inflater();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string out;
        EXPECT_EQ(inflater->inflate(packed.data(), c.size, c.limit, out), c.ok);
        // The output is compared after a success; what a refused stream leaves in `out` is not
        // laid down here.
        if (c.ok) {
            EXPECT_EQ(out, text.substr(0, c.out));
        }
    }
    std::string out;
    // The low four bits of the first byte name the compression method, and 1 is not the value 8
    // that zlib streams carry, so the header itself is refused.
    const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(inflater->inflate(garbage, sizeof garbage, 100, out));
}

// A renderer that offers textures no larger than its limit and nothing else.
class ImgLimitedRenderer final : public testing::RecordingRenderer {
public:
    explicit ImgLimitedRenderer(uint32_t maxTexture) {
        // Only the texture limit is changed; the other capabilities keep the defaults of
        // RenderCaps.
        RenderCaps limited;
        limited.max_texture = maxTexture;
        set_caps(limited);
    }
};

TEST(ImageLoading, ImagesLargerThanTheLargestTextureAreHalvedUntilTheyFit) {
    // 300 x 100: a 2 x 2 checker of 0 and 200 averages to 100 when halved.
    std::vector<uint8_t> pixels(300 * 100 * 3);
    // Each 2 x 2 block holds two samples of 0 and two of 200, so it averages 400 / 4 = 100, and
    // further halvings of an even 100 stay at 100. The first pixel of the full-size image is 0,
    // which tells the two outcomes apart.
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            for (int c = 0; c < 3; ++c) pixels[(y * 300 + x) * 3 + c] = ((x + y) & 1) ? 200 : 0;
        }
    }
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 300;
    image.height = 100;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // With a null buffer the call just works out the size needed; the second call writes into a
    // string of that size. The row stride of 0 means tightly packed rows, as the pixels above are
    // laid out.
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr));
    std::string file(size, '\0');
    ASSERT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr));

    // Both sides are halved together until neither exceeds the limit, and odd sizes round up. For
    // 128, 300 x 100 goes to 150 x 50 and then 75 x 25. For 64 one more step gives 38 x 13. A side
    // equal to the limit fits, so 300 leaves the image alone.
    const struct {
        uint32_t maxTexture;  // 0: no renderer
        bool lazy;
        int w, h;
    } kCases[] = {{0, false, 300, 100}, {300, false, 300, 100}, {128, false, 75, 25}, {64, true, 38, 13}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << c.maxTexture << (c.lazy ? " lazy" : ""));
        // A new opener and loader for each case keep one case's renderer out of the next.
        auto opener = make_ref<testing::MemoryFileOpener>();
        opener->put("ui/big.gfx", "gfx 1\nstage 8 8\nimage big file \"big.png\"\nexport big \"Big\"\n");
        opener->put("ui/big.png", file);
        Loader loader(opener);
        loader.set_slot(Slot::png, make_png_decoder());
        loader.set_slot(Slot::image_maker, make_ref<ImageMaker>(c.lazy));
        // With the render slot left empty there is no limit to apply, and the image is expected at
        // full size.
        if (c.maxTexture)
            loader.set_slot(Slot::render, make_ref<RenderSlot>(make_ref<ImgLimitedRenderer>(c.maxTexture)));
        Ref<MovieDef> movie = loader.create_movie("ui/big.gfx", 0);
        ASSERT_TRUE(movie);
        // Exports hand out the general image type; the cast reaches the base class that exposes
        // the decoded pixels.
        auto* big = dynamic_cast<ImageSourceBase*>(movie->find_export("Big")->image());
        ASSERT_TRUE(big);
        // The size is asked before the pixels, so a lazy image too has to report its halved size
        // at this point.
        EXPECT_EQ(big->width(), c.w);
        EXPECT_EQ(big->height(), c.h);
        EXPECT_EQ(big->pixels().pixels[0], c.w == 300 ? 0 : 100);
    }
}

}  // namespace
}  // namespace uikit
