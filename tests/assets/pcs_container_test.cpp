// Reading .pcs containers: textures and sprite vertices, the format's edges, malformed input and
// cancelled loads.
#include "assets/pcs_container.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "assets/pcs_format.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"

namespace {

using namespace std::string_literals;

using application::ParsePcsFile;
using application::PcsParseResult;
using application::PcsVertex;
using application::pcsdata_detail::TexTable;
using namespace application::pcs_tools;
namespace fmt = application::pcs_format;

using pcs_test::Bytes;
using pcs_test::Parse;

// A page whose texels differ from one another, so a mixed-up page or offset shows.
std::string PatternPage(size_t size, int seed) {
    std::string page(size, '\0');
    // The product wraps modulo 256. As 7 is odd, no value repeats within 256 bytes, and the seed
    // moves the start: seed 0 begins 0, 7, 14 and seed 2 begins 62, 69, 76.
    for (size_t i = 0; i < size; ++i) page[i] = static_cast<char>(i * 7 + seed * 31);
    return page;
}

// Builds a texture spec whose pages have exactly the size the format needs for a side of 1 <<
// sideLog2. The FindFourCc result is dereferenced unchecked, so fourCc must be a known format;
// tests of unknown formats go through TextureFields instead. With pages 0 the spec has a valid
// header and no page data.
TextureSpec Texture(uint32_t fourCc, bool zip, uint32_t sideLog2, uint32_t tileShift, int pages) {
    TextureSpec texture{fourCc, zip, sideLog2, tileShift, {}};
    const size_t size = fmt::PageBytes(*fmt::FindFourCc(fourCc), 1u << sideLog2);
    // When a page is built, pages.size() still equals i, so the seeds run 0, 2, 4 and neighbouring
    // pages start 62 apart.
    for (int i = 0; i < pages; ++i)
        texture.pages.push_back(PatternPage(size, static_cast<int>(texture.pages.size()) + i));
    return texture;
}

// Two textures (L8 in zlib pages, DXT1 in raw pages) and two images, one of each primitive size.
ContainerSpec SampleContainer() {
    ContainerSpec spec;
    spec.textures.push_back(Texture(fmt::kFourCcL8, true, 4, 1, 2));     // 16 x 16, 2 x 2 tiles of 8
    spec.textures.push_back(Texture(fmt::kFourCcDxt1, false, 3, 0, 1));  // 8 x 8, one tile
    // A primitive lists x, y, width, height, first texture, first tile, then optionally second
    // texture and second tile. Here the first one draws tile 5 of texture 0 and the second one
    // tile 0 of texture 1, so a mix-up of the two indices shows in the checks.
    spec.images.push_back({"NORMAL", {{10, 20, 8, 4, 0, 5}, {-3, -7, 16, 16, 1, 0}}});
    spec.images.push_back({"MAPPLT", {{0, 0, 128, 64, 0, 1, 1, 0}}});
    return spec;
}

TEST(PcsReader, ReadsTexturesAndBuildsSpriteVertices) {
    const ContainerSpec spec = SampleContainer();
    const PcsParseResult result = Parse(WriteContainer(spec));
    // The assertion leaves the test on failure, which matters because both tables are dereferenced
    // below.
    ASSERT_TRUE(result) << result.error;

    const auto& records = result.textures->records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].side, 16u);
    EXPECT_EQ(records[0].format, fmt::kEngineFormatL8);
    EXPECT_EQ(records[0].tileShift, 1u);
    EXPECT_EQ(records[1].format, fmt::kEngineFormatDxt1);
    // DXT1 stores each 4 x 4 block in 8 bytes, so an 8 x 8 page is 2 x 2 blocks, or 32 bytes.
    EXPECT_EQ(TexTable::PageSize(records[1]), 32u);
    // Raw pages are kept compressed like the others, and every page unpacks to its texels.
    for (size_t t = 0; t < records.size(); ++t) {
        EXPECT_TRUE(records[t].compressed);
        // Checked fatally, since the page index of the inner loop is also used on the spec's
        // pages.
        ASSERT_EQ(records[t].pages.size(), spec.textures[t].pages.size());
        for (size_t p = 0; p < records[t].pages.size(); ++p) {
            // UnpackPage refuses a destination shorter than the page, so the buffer is sized from
            // the record itself.
            std::vector<uint8_t> page(TexTable::PageSize(records[t]));
            EXPECT_TRUE(TexTable::UnpackPage(records[t], p, page));
            EXPECT_EQ(std::string(page.begin(), page.end()), spec.textures[t].pages[p]) << t << "/" << p;
        }
    }

    const auto& table = *result.images;
    ASSERT_EQ(table.images.size(), 2u);
    ASSERT_EQ(table.primitives.size(), 3u);
    // Four vertices for each of the three primitives; they are not shared between quads.
    ASSERT_EQ(table.vertices.size(), 12u);
    // An image carries the texture indices of its last primitive.
    EXPECT_EQ(table.images[0].kind, fmt::kImageNormal);
    EXPECT_EQ(table.images[0].firstTexture, 1u);
    EXPECT_EQ(table.images[0].primitiveCount, 2u);
    EXPECT_EQ(table.images[1].kind, fmt::kImageMapPalette);
    // Primitives of all images lie in one array in file order. The first image takes entries 0 and
    // 1, so the second starts at 2.
    EXPECT_EQ(table.images[1].firstPrimitive, 2u);
    EXPECT_EQ(table.images[1].secondTexture, 1u);

    // Tile 5 of a 2 x 2 grid sits on the second page, column 1, row 0. Tiles are 8 texels, so a
    // width of 8 spans u 128 and a height of 4 spans v 64. Four corners make a triangle strip.
    EXPECT_EQ(table.primitives[0].firstTile, 5u);
    const PcsVertex* quad = &table.vertices[table.primitives[0].firstVertex];
    // The file's y grows downwards and the vertices' y upwards, so y is negated: top -20, bottom
    // -(20 + 4) = -24. The right edge is 10 + 8 = 18. The order is top left, bottom left, top
    // right, bottom right, and the uv rows below must keep it.
    const float corners[4][2] = {{10, -20}, {10, -24}, {18, -20}, {18, -24}};
    const uint8_t uv[4][2] = {{0, 0}, {0, 64}, {128, 0}, {128, 64}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(quad[i].x, corners[i][0]);
        EXPECT_EQ(quad[i].y, corners[i][1]);
        EXPECT_EQ(quad[i].u, uv[i][0]);
        EXPECT_EQ(quad[i].v, uv[i][1]);
        EXPECT_EQ(quad[i].firstTilesPerSide, 2);
        EXPECT_EQ(quad[i].firstTileColumn, 1);
        EXPECT_EQ(quad[i].firstTileRow, 0);
    }
    // Palette kinds measure u and v in tiles sixteen times larger, and place the second tile.
    const PcsVertex& last = table.vertices[table.primitives[2].firstVertex + 3];
    // Both textures have 8-texel tiles, so a full tile now measures 8 * 16 = 128: width 128 gives
    // u 128 and height 64 gives v 64. On the NORMAL scale the same width would give 2048, too much
    // for the byte that holds u.
    EXPECT_EQ(last.u, 128);
    EXPECT_EQ(last.v, 64);
    // Texture 1 has tile shift 0, hence 1 << 0 = 1 tile per side, while tile 1 of texture 0 is
    // column 1 of its 2 x 2 grid.
    EXPECT_EQ(last.secondTilesPerSide, 1);
    EXPECT_EQ(last.firstTileColumn, 1);
}

// Containers that are unusual but sound: each loads.
TEST(PcsReader, AcceptsTheEdgesOfTheFormat) {
    // One 4 x 4 L8 page, 16 bytes unpacked, is the smallest convenient texture; the cases below
    // build on this list or vary it.
    const std::string texList =
        Chunk("TEXLIST", Chunk("TEXTURE", TexturePayload(Texture(fmt::kFourCcL8, true, 2, 0, 1))));
    const std::string onePrimitive = Chunk("IMGLIST", Chunk("IMAGE", ImagePayload({"NORMAL", {{0, 0, 4, 4, 0, 0}}})));

    std::string withSlack = TexturePayload(Texture(fmt::kFourCcL8, false, 2, 0, 1)) + "slack";
    // A zlib page exactly twice the page size: a stored block padded with a second, empty one.
    std::string doubleSize;
    {
        // Level 0 stores the 16 texels unpacked: 2 header bytes, 5 for the block, 16 of data and 4
        // of checksum make 27. The resize below fills up to 32, exactly 2 * 16, with zero bytes
        // that follow the end of the stream.
        const std::string stream = Deflate(PatternPage(16, 1), 0);
        std::string payload = TexturePayload(Texture(fmt::kFourCcL8, true, 2, 0, 0));
        // The page count is the fifth little-endian header word, at offset 4 * 4 = 16. The payload
        // was built with no pages, so setting the low byte to 1 announces the page appended by
        // hand below.
        payload[16] = 1;  // page count
        std::string padded = stream;
        padded.resize(32, '\0');
        // Each zlib page is preceded by its byte count, which here must cover the padding too.
        AppendU32(payload, 32);
        payload += padded;
        doubleSize = payload;
    }
    // The counts are what the loaded tables must hold. Tags inside payloads are written as
    // std::string literals with the s suffix, because a plain literal would end at the first of
    // the NUL bytes that pad the tag to 8.
    struct Case {
        const char* name;
        std::string bytes;
        size_t textures;
        size_t images;
    } cases[] = {
        {"empty file", "", 0, 0},
        {"texture list only", texList, 1, 0},
        {"empty texture list", Chunk("TEXLIST", ""), 0, 0},
        {"empty image list", texList + Chunk("IMGLIST", ""), 1, 0},
        {"texture chunk with bytes after its pages", Chunk("TEXLIST", Chunk("TEXTURE", withSlack)), 1, 0},
        {"zlib page of twice the page size", Chunk("TEXLIST", Chunk("TEXTURE", doubleSize)), 1, 0},
        {"bytes after the image list", texList + onePrimitive + "trailing", 1, 1},
        {"image without primitives", texList + Chunk("IMGLIST", Chunk("IMAGE", "NORMAL\0\0"s)), 1, 1},
        {"unknown image kind", texList + Chunk("IMGLIST", Chunk("IMAGE", ImagePayload({"OTHER", {{0, 0, 1, 1}}}))), 1,
         1},
        {"tile shift equal to the side's log2",
         Chunk("TEXLIST", Chunk("TEXTURE", TexturePayload(Texture(fmt::kFourCcL8, true, 2, 2, 1)))), 1, 0},
    };
    for (const Case& c : cases) {
        const PcsParseResult result = Parse(c.bytes);
        ASSERT_TRUE(result) << c.name << ": " << result.error;
        EXPECT_EQ(result.textures->records.size(), c.textures) << c.name;
        // The image table is dereferenced even for files that have no image list, so a successful
        // load has to supply an empty table rather than a null one.
        EXPECT_EQ(result.images->images.size(), c.images) << c.name;
    }
}

// A texture payload with its six header words replaced, followed by `tail`.
std::string TextureFields(uint32_t fourCc, uint32_t storage, uint32_t sideLog2, uint32_t pages, uint32_t tileShift,
                          const std::string& tail = "") {
    std::string out;
    // The order is the header's layout: page count at byte 16, tile shift at byte 20. The third
    // word is written as 0, with the u suffix because the braced list needs one common type.
    for (uint32_t word : {fourCc, storage, 0u, sideLog2, pages, tileShift}) AppendU32(out, word);
    return out + tail;
}

// The result ends after the texture list, so a case that needs images has to append an "IMGLIST"
// chunk.
std::string WithTexture(const std::string& payload) { return Chunk("TEXLIST", Chunk("TEXTURE", payload)); }

// A container with one good L8 texture and the given "IMAGE" payloads.
std::string WithImages(const std::vector<std::string>& imagePayloads) {
    // The single texture means that 0 is the one valid texture index, so a primitive naming 1 is
    // already out of range.
    std::string images;
    for (const std::string& payload : imagePayloads) images += Chunk("IMAGE", payload);
    return WithTexture(TexturePayload(Texture(fmt::kFourCcL8, true, 3, 1, 1))) + Chunk("IMGLIST", images);
}

// The flag picks the 32-byte form with a second texture or the 24-byte form without it,
// independently of the image kind, so that tests can pair a kind with the wrong size.
std::string PrimitiveChunk(const PrimitiveSpec& primitive, bool second) {
    // The tag's spelling is part of the format: the reader expects these 8 letters and refuses
    // "PRIMITIV". Correcting it would break loading.
    return Chunk("PRIMTIVE", PrimitivePayload(primitive, second));
}

TEST(PcsReader, RefusesMalformedContainersWithAReason) {
    // A complete page entry for a 4 x 4 L8 texture: the byte count, then the zlib stream. Cases
    // cut it short or add to it to damage one thing at a time.
    const std::string zipPage16 = [] {
        std::string page;
        const std::string stream = Deflate(PatternPage(16, 0), 9);
        AppendU32(page, static_cast<uint32_t>(stream.size()));
        return page + stream;
    }();
    std::string hugeLength = Chunk("TEXLIST", "");
    // A chunk header is an 8-byte tag and a 64-bit little-endian length. Byte 12 is the lowest
    // byte of the length's high word, so 1 there means 1 << 32 = 4294967296 bytes.
    hugeLength[12] = 1;  // the length's high word
    const std::string goodTexList = WithTexture(TexturePayload(Texture(fmt::kFourCcL8, true, 3, 1, 1)));

    // Sizes in the cases sit just past a limit. With the 16-byte chunk header, cutting at 18
    // leaves 2 payload bytes; a zlib page of 0x21 = 33 bytes exceeds 2 * 16. An 8192 x 8192 L8
    // page is 67108864 bytes, so 15 pages stay under 1073741824 and the 2 of the next texture
    // bring the sum to 17 pages, 1140850688.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // a part of the message
    } cases[] = {
        {"first chunk is not the texture list", Chunk("IMGLIST", ""), "expected chunk \"TEXLIST\""},
        {"file shorter than a tag", "TEX", "expected chunk \"TEXLIST\""},
        {"truncated chunk header", std::string("TEXLIST\0\0\0", 10), "is truncated"},
        {"texture list longer than the file", Chunk("TEXLIST", "1234").substr(0, 18), "only 2 remain"},
        {"length with its high word set", hugeLength, "claims 4294967296 bytes"},
        {"trailing bytes after the texture list", goodTexList + "xyz", "expected chunk \"IMGLIST\""},
        {"empty texture chunk", Chunk("TEXLIST", Chunk("TEXTURE", "")), "is empty"},
        {"texture header cut short", WithTexture("\x4c\x38\0\0"), "texture header is truncated"},
        {"unknown pixel format", WithTexture(TextureFields(0x12345678, fmt::kStorageZip, 3, 0, 0)),
         "unknown pixel format"},
        {"unknown page storage", WithTexture(TextureFields(fmt::kFourCcL8, 7, 3, 0, 0)), "unknown page storage"},
        {"page side beyond any texture", WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 40, 0, 0)),
         "exceeds the largest side"},
        {"tile shift beyond the side (division by zero)",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 1, 3, zipPage16)), "tile shift 3 exceeds"},
        {"more tiles than a vertex byte holds", WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 9, 0, 8)),
         "more than 128 tiles"},
        {"DXT1 pages with no bytes", WithTexture(TextureFields(fmt::kFourCcDxt1, fmt::kStorageRaw, 0, 1000, 0)),
         "hold no bytes"},
        {"page count beyond the chunk",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 0xFFFFFFFF, 0, zipPage16)), "does not fit"},
        {"zlib page one byte over twice the page size",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 1, 0,
                                   std::string("\x21\0\0\0", 4) + std::string(33, 'z'))),
         "exceeds twice the page size"},
        {"zlib page cut short",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 1, 0, zipPage16.substr(0, 8))), "remain"},
        {"missing page byte count",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 2, 0, zipPage16 + "ab")), "no byte count"},
        {"zlib page count of 0 ending the file",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 2, 1, 0, std::string(4, '\0'))),
         "byte count ends the file"},
        // 4 KB asking for 1000 pages of 8192 x 8192: every page's byte count is 0.
        {"textures beyond the container limit",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 13, 1000, 0, std::string(4000, '\0'))) +
             Chunk("IMGLIST", ""),
         "textures ask for 67108864000 bytes, more than a container may (1073741824)"},
        {"textures beyond the limit together",
         Chunk("TEXLIST", Chunk("TEXTURE", TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 13, 15, 0,
                                                         std::string(60, '\0'))) +
                              Chunk("TEXTURE", TextureFields(fmt::kFourCcL8, fmt::kStorageZip, 13, 2, 0,
                                                             std::string(8, '\0')))) +
             Chunk("IMGLIST", ""),
         "texture 1: textures ask for 1140850688 bytes"},
        {"raw page cut short",
         WithTexture(TextureFields(fmt::kFourCcL8, fmt::kStorageRaw, 2, 1, 0, std::string(15, 'r'))), "does not fit"},
        {"image list longer than the file",
         (goodTexList + Chunk("IMGLIST", "12345678")).substr(0, goodTexList.size() + 20), "only 4 remain"},
        {"empty image chunk", goodTexList + Chunk("IMGLIST", Chunk("IMAGE", "")), "is empty"},
        {"wrong chunk in the image list", goodTexList + Chunk("IMGLIST", Chunk("TEXTURE", "NORMAL")),
         "expected chunk \"IMAGE\""},
        {"image kind tag cut short", goodTexList + Chunk("IMGLIST", Chunk("IMAGE", "NORM")), "kind tag is truncated"},
        {"long primitive in a NORMAL image", WithImages({"NORMAL\0\0"s + PrimitiveChunk({0, 0, 1, 1}, true)}),
         "holds 32 bytes, this image kind needs 24"},
        {"short primitive in a MAPPLT image", WithImages({"MAPPLT\0\0"s + PrimitiveChunk({0, 0, 1, 1}, false)}),
         "holds 24 bytes, this image kind needs 32"},
        {"first texture index equal to the count", WithImages({"NORMAL\0\0"s + PrimitiveChunk({0, 0, 1, 1, 1}, false)}),
         "texture index 1 is out of range"},
        {"second texture index out of range",
         WithImages({"DBLPLT\0\0"s + PrimitiveChunk({0, 0, 1, 1, 0, 0, 9, 0}, true)}), "texture index 9"},
        {"primitive without any texture",
         Chunk("TEXLIST", "") + Chunk("IMGLIST", Chunk("IMAGE", "NORMAL\0\0"s + PrimitiveChunk({}, false))),
         "texture index 0 is out of range (0 textures)"},
        {"wrong chunk inside an image", WithImages({"NORMAL\0\0"s + Chunk("PRIMITIV", std::string(24, '\0'))}),
         "expected chunk \"PRIMTIVE\""},
        {"bad second image names its index", WithImages({"NORMAL\0\0"s, "NORMAL"}), "image 1: image kind tag"},
    };
    for (const Case& c : cases) {
        const PcsParseResult result = Parse(c.bytes);
        EXPECT_FALSE(result) << c.name;
        // A failed load must not hand out an image table, whichever stage refused the file.
        EXPECT_FALSE(result.images) << c.name;
        // Matching the reason proves that the intended check refused the file, not an earlier one.
        // These expectations are not fatal, so the remaining cases still run.
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << c.name << ": \"" << result.error << "\"";
    }
}

TEST(PcsReader, CancelledLoadStopsBeforeTheNextImage) {
    ContainerSpec spec = SampleContainer();
    const std::string bytes = WriteContainer(spec);
    int tests = 0;
    // The callback answers true on its second call alone. The sample has two images, so the load
    // is stopped with one still to come; had the reader ignored the answer and asked again, the
    // count below would pass 2.
    const PcsParseResult result = ParsePcsFile(Bytes(bytes), [&] { return ++tests == 2; });
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error, "load cancelled");
    EXPECT_EQ(tests, 2);
}

// Coordinates at the ends of their 32-bit ranges neither overflow nor wrap.
TEST(PcsReader, BuildsVerticesFromExtremeCoordinates) {
    ContainerSpec spec;
    spec.textures.push_back(Texture(fmt::kFourCcL8, true, 2, 0, 1));
    // Negating INT32_MIN does not fit in 32 signed bits, and x plus width, about 6.4 billion, does
    // not fit in 32 unsigned bits, so the corners have to be computed in a wider type or in
    // floating point.
    spec.images.push_back({"NORMAL", {{INT32_MAX, INT32_MIN, UINT32_MAX, UINT32_MAX, 0, 0}}});
    const PcsParseResult result = Parse(WriteContainer(spec));
    ASSERT_TRUE(result) << result.error;
    const PcsVertex* quad = result.images->vertices.data();
    EXPECT_FLOAT_EQ(quad[0].y, 2147483648.0f);
    // Floats cannot hold these values exactly; EXPECT_FLOAT_EQ allows the few units of rounding
    // that an exact comparison would reject.
    EXPECT_FLOAT_EQ(quad[3].x, 2147483647.0f + 4294967295.0f);
    EXPECT_FLOAT_EQ(quad[3].y, 2147483648.0f - 4294967295.0f);
}

TEST(PcsTexTable, UnpackPageRefusesBadRequestsAndZeroesWhatAStreamLacks) {
    const PcsParseResult result = Parse(WriteContainer(SampleContainer()));
    ASSERT_TRUE(result) << result.error;
    const auto& record = result.textures->records[0];
    // The filler 0xAB shows whether a refused request wrote anything: page 0 starts with texel 0,
    // and zeroing would also change it.
    std::vector<uint8_t> page(TexTable::PageSize(record), 0xAB);

    EXPECT_FALSE(TexTable::UnpackPage(record, 2, page)) << "page beyond the count";
    EXPECT_EQ(page[0], 0xAB);
    // Record 0 has 256-byte pages, so this destination of 255 bytes is the longest one that must
    // be refused.
    EXPECT_FALSE(TexTable::UnpackPage(record, 0, std::span(page).first(page.size() - 1))) << "short destination";
    EXPECT_EQ(page[0], 0xAB);

    // A copy, so the damage stays out of the loaded table.
    auto damaged = record;
    damaged.pages[0].resize(damaged.pages[0].size() / 2);  // the stream ends early
    EXPECT_FALSE(TexTable::UnpackPage(damaged, 0, page));
    // The page's last texel would be 255 * 7 modulo 256 = 249 and the filler was 0xAB, so a 0 here
    // can only come from clearing what the stream did not supply.
    EXPECT_EQ(page.back(), 0);
    damaged.pages[0] = "not a zlib stream";
    EXPECT_FALSE(TexTable::UnpackPage(damaged, 0, page));
    // Nothing of the previous, partly unpacked page may remain either, although the call reports
    // failure.
    EXPECT_EQ(page, std::vector<uint8_t>(page.size(), 0));

    // A record with the compressed flag clear holds raw pages, copied as they are.
    auto raw = record;
    raw.compressed = false;
    // The stored bytes have to be replaced along with the flag, since the copied record still
    // holds a zlib stream. Seed 4 starts at 124, which tells the copy from the zeroed page left by
    // the call before.
    raw.pages[0] = PatternPage(page.size(), 4);
    EXPECT_TRUE(TexTable::UnpackPage(raw, 0, page));
    EXPECT_EQ(std::string(page.begin(), page.end()), raw.pages[0]);
}

}  // namespace
