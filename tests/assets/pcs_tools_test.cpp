// The .pcs tools: the writer, the manifest, DXT blocks, the dump and the command-line tools.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "assets/pcs_container.h"
#include "assets/pcs_format.h"
#include "base/png_codec.h"
#include "pcs/dxt.h"
#include "pcs/pcs_dump.h"
#include "pcs/pcs_manifest.h"
#include "pcs/pcs_writer.h"
#include "pcs_test_bytes.h"
#include "test_folder.h"

namespace {

using application::ImageTable;
using application::PcsParseResult;
using application::pcsdata_detail::TexTable;
using namespace application::pcs_tools;
namespace fmt = application::pcs_format;

using pcs_test::Bytes;
using pcs_test::Parse;

// A fresh folder for one test's manifest and images.
class PcsToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = gravnor_test::FreshTestFolder("pcs_tools");
    }
    // Runs after a failed ASSERT too, so a test that returns early still leaves no folder behind.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The ASSERT returns from this helper only: a PNG that can't be written marks the test as
    // failed, but the test body runs on. The palette is RGBA bytes and stays empty for formats
    // without one.
    void WritePng(const std::string& name, uint32_t width, uint32_t height, vorlin::PngPixelFormat format,
                  const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette = {}) {
        ASSERT_TRUE(vorlin::WritePngFile({width, height, format, pixels.data(), palette}, (folder_ / name).string()));
    }

    // Every call overwrites the same manifest.txt, so a path returned earlier then names the new
    // text. The temporary stream closes at the end of its statement, which puts the text on disk
    // before a reader opens the path.
    std::string Manifest(const std::string& text) {
        const std::string path = (folder_ / "manifest.txt").string();
        std::ofstream(path) << text;
        return path;
    }

    std::filesystem::path folder_;
};

// A 20 x 12 sprite whose top-right 8 x 8 cell is empty: with 8-texel tiles it takes five tiles.
std::vector<uint8_t> SpriteIndices() {
    // Index 0 marks an empty texel. The formula gives 1 to 15 and never 0 (x 4, y 0: 1 + 12 % 15 =
    // 13), so only the top-right cell is empty: 3 x 2 cells less one makes five tiles.
    std::vector<uint8_t> indices(20 * 12, 0);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            if (!(x >= 16 && y < 8)) indices[y * 20 + x] = static_cast<uint8_t>(1 + (x * 3 + y * 5) % 15);
    return indices;
}

// The gradients stay in byte range without wrapping: at x 19, y 11 red is 176, green 96 and blue
// 147. The skipped cell keeps zeros in colour as well as alpha, which is what Redraw leaves where
// no tile is drawn.
std::vector<uint8_t> SpriteRgba() {
    std::vector<uint8_t> rgba(20 * 12 * 4, 0);
    for (uint32_t y = 0; y < 12; ++y)
        for (uint32_t x = 0; x < 20; ++x) {
            if (x >= 16 && y < 8) continue;
            uint8_t* p = &rgba[(y * 20 + x) * 4];
            p[0] = static_cast<uint8_t>(40 + x * 6 + y * 2), p[1] = static_cast<uint8_t>(200 - y * 6 - x * 2);
            p[2] = static_cast<uint8_t>(90 + x * 3), p[3] = 255;
        }
    return rgba;
}

// Sixteen RGBA entries cover the indices 0 to 15. Entry 0 is as opaque as the others, so the
// five-tile count expected of the paletted sprite rests on its zero indices and not on palette
// alpha.
std::vector<uint8_t> Palette() {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 16; ++i) palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), 7, 255});
    return palette;
}

// Redraws image `index` from its primitives and the texture's unpacked pages, as the sprite
// drawing will: texels per pixel, `texel` bytes each, into a picture placed at (left, top).
std::vector<uint8_t> Redraw(const PcsParseResult& result, size_t index, int left, int top, uint32_t width,
                            uint32_t height, uint32_t texel) {
    // Zeros stand for empty, so a cell the writer left out compares equal to the source's empty
    // cell.
    std::vector<uint8_t> picture(size_t{width} * height * texel, 0);
    const ImageTable& table = *result.images;
    const auto& image = table.images[index];
    const auto& record = result.textures->records[image.firstTexture];
    // A 16-texel page with tileShift 1 has tiles of 16 >> 1 = 8 texels and 2 x 2 = 4 tiles a page.
    const uint32_t tile = record.side >> record.tileShift;
    const uint32_t perPage = (1u << record.tileShift) * (1u << record.tileShift);
    std::vector<uint8_t> page(TexTable::PageSize(record));
    for (uint32_t p = 0; p < image.primitiveCount; ++p) {
        const auto& primitive = table.primitives[image.firstPrimitive + p];
        const auto* quad = &table.vertices[primitive.firstVertex];
        // Tiles are numbered on through the pages, so the quotient is the page: with four tiles a
        // page, tile 4 is the first of page 1. The buffer is reused for each primitive.
        EXPECT_TRUE(TexTable::UnpackPage(record, primitive.firstTile / perPage, page));
        // One byte a texel means an L8 page, used as it is. Otherwise the page is decoded to RGBA,
        // with any format but DXT1 read as DXT5, so callers pass 4 for those two formats.
        std::vector<uint8_t> texels =
            texel == 1 ? page
                       : DecodeDxt(record.format == fmt::kEngineFormatDxt1 ? DxtKind::kDxt1 : DxtKind::kDxt5, page,
                                   record.side);
        // Vertex y grows upwards and picture y downwards, hence the minus. For a sprite placed at
        // -10, -12 the first corner is (-10, 12), which lands on picture position 0, 0.
        const int x0 = static_cast<int>(quad[0].x) - left, y0 = static_cast<int>(-quad[0].y) - top;
        // Corner 3 lies opposite corner 0, and its u and v are the used part of the tile in
        // 128ths. With 8-texel tiles 128 gives 8 texels, and 64 gives 4, as for a cell cut by the
        // sprite's edge.
        const uint32_t w = quad[3].u * tile / 128, h = quad[3].v * tile / 128;
        // The copy has no bounds check: left, top, width and height must be those of the image
        // itself, or the indices leave the picture. The source position is the tile's column and
        // row times the tile size, plus x and y.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < texel; ++c)
                    picture[((y0 + y) * width + x0 + x) * texel + c] =
                        texels[((quad[0].firstTileRow * tile + y) * record.side + quad[0].firstTileColumn * tile + x) *
                                   texel +
                               c];
    }
    return picture;
}

// Takes PNG files through the manifest, the writer and the reader, then compares the redrawn
// pixels with the sources. The tile order is therefore checked by its effect, and directly only
// where a tile number is asserted.
TEST_F(PcsToolsTest, WriterPacksSpriteTilesThatRedrawTheirImages) {
    WritePng("hero.png", 20, 12, vorlin::PngPixelFormat::kIndexed, SpriteIndices(), Palette());
    WritePng("spark.png", 20, 12, vorlin::PngPixelFormat::kRgba, SpriteRgba());
    // The 256 texels take the values 0 to 255 once each, so a texel out of place can't go
    // unnoticed.
    std::vector<uint8_t> wholePage(16 * 16);
    for (size_t i = 0; i < wholePage.size(); ++i) wholePage[i] = static_cast<uint8_t>(i);
    WritePng("page.png", 16, 16, vorlin::PngPixelFormat::kGray, wholePage);
    ContainerSpec spec;
    std::string error;
    // The prim line gives x, y, width and height, then a texture and tile, then the second texture
    // and tile. Textures are numbered in the order declared, so body is 0 and fx is 1.
    ASSERT_TRUE(BuildFromManifest(Manifest("# two textures, sprites and a hand-made image\n"
                                           "texture body L8 zip 16 2\n"
                                           "texture fx DXT5 raw 16 2\n"
                                           "page body page.png\n"
                                           "sprite body hero.png -10 -12   # feet at the origin\n"
                                           "sprite fx spark.png\n"
                                           "image MAPPLT\n"
                                           "prim 1 2 8 8 body 3 fx 1\n"),
                                  spec, error))
        << error;
    const PcsParseResult result = Parse(WriteContainer(spec));
    ASSERT_TRUE(result) << result.error;

    // The explicit page fills page 0; the sprite's five tiles follow on pages 1 and 2.
    const auto& body = result.textures->records[0];
    // One explicit page plus five tiles at four a page, which need two more: 1 + 2 = 3.
    EXPECT_EQ(body.pages.size(), 3u);
    std::vector<uint8_t> page(TexTable::PageSize(body));
    ASSERT_TRUE(TexTable::UnpackPage(body, 0, page));
    EXPECT_EQ(page, wholePage);

    const ImageTable& table = *result.images;
    ASSERT_EQ(table.images.size(), 3u);
    EXPECT_EQ(table.images[0].primitiveCount, 5u);
    // Page 0 takes tile numbers 0 to 3, so the sprite's first tile is 4.
    EXPECT_EQ(table.primitives[table.images[0].firstPrimitive].firstTile, 4u);
    // The offsets repeat the manifest's -10 -12 and must change with it. L8 pages are stored
    // without loss, so the indices have to match exactly.
    EXPECT_EQ(Redraw(result, 0, -10, -12, 20, 12, 1), SpriteIndices());

    // DXT5 keeps colours within block-compression error and alpha exactly at 0 and 255.
    const std::vector<uint8_t> spark = Redraw(result, 1, 0, 0, 20, 12, 4);
    const std::vector<uint8_t> source = SpriteRgba();
    for (size_t i = 0; i < source.size(); ++i) ASSERT_NEAR(spark[i], source[i], 24) << "byte " << i;

    EXPECT_EQ(table.images[2].kind, fmt::kImageMapPalette);
    EXPECT_EQ(table.images[2].secondTexture, 1u);
    // The hand-made image comes last in the manifest, so its single primitive is the last of the
    // table.
    EXPECT_EQ(table.primitives.back().secondTile, 1u);
}

TEST_F(PcsToolsTest, ManifestErrorsNameTheLineAndTheFault) {
    WritePng("rgb.png", 4, 4, vorlin::PngPixelFormat::kRgb, std::vector<uint8_t>(48, 9));
    WritePng("p1.png", 4, 4, vorlin::PngPixelFormat::kIndexed, std::vector<uint8_t>(16, 1), Palette());
    std::vector<uint8_t> otherPalette = Palette();
    // Byte 5 is the green of entry 1, changed from 239 to 1. All of p2.png's pixels use index 1,
    // so the difference is in an entry the image really draws with.
    otherPalette[5] = 1;
    WritePng("p2.png", 4, 4, vorlin::PngPixelFormat::kIndexed, std::vector<uint8_t>(16, 1), otherPalette);
    const std::string l8 = "texture t L8 zip 8 2\n";
    // The reason is a fragment of the message, with the line number only in some cases. Each
    // manifest breaks one rule: for instance, 12 is not a power of two, and a 4 x 4 image can't be
    // a whole page of an 8-texel texture.
    struct Case {
        std::string manifest;
        std::string reason;
    } cases[] = {
        {"bogus 1\n", ":1: unknown directive bogus"},
        {"texture t RGBA zip 8 1\n", "unknown format RGBA"},
        {"texture t L8 lzma 8 1\n", "unknown storage lzma"},
        {"texture t L8 zip 12 1\n", "power of two"},
        {"texture t DXT1 zip 2 1\n", "power of two from 4"},
        {"texture t L8 zip 8 16\n", "tiles a side"},
        {l8 + "texture t L8 zip 8 2\n", ":2: texture t is declared twice"},
        {l8 + "sprite u p1.png\n", "no texture named u"},
        {l8 + "sprite t missing.png\n", "missing.png"},
        {l8 + "sprite t rgb.png\n", "paletted or grey"},
        {l8 + "sprite t p1.png\nsprite t p2.png\n", ":3: p2.png: its palette differs"},
        {l8 + "page t p1.png\n", "must be 8 pixels square"},
        {l8 + "sprite t p1.png 4\n", "both X and Y"},
        {l8 + "prim 0 0 1 1 t 0\n", "prim before any image"},
        {l8 + "image NORMAL\nprim 0 0 1 1 t 0 t 1\n", "only DBLPLT and MAPPLT"},
        {l8 + "image DBLPLT\nprim 0 0 1 1 t 0\n", "needs a second texture"},
        {l8 + "image NORMAL\nprim x 0 1 1 t 0\n", "not a number: x"},
        {l8 + "image NORMAL\nprim 0 0 -1 1 t 0\n", "not a count: -1"},
        {l8 + "image TOOLONGKIND\n", "longer than 8"},
    };
    // The spec and error are new for each case, so nothing read from one manifest can affect the
    // next. EXPECT lets the remaining cases run after a mismatch.
    for (const Case& c : cases) {
        ContainerSpec spec;
        std::string error;
        EXPECT_FALSE(BuildFromManifest(Manifest(c.manifest), spec, error)) << c.manifest;
        EXPECT_NE(error.find("manifest.txt:"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.manifest << " -> " << error;
    }
}

// Runs a command line; answers its exit status and what it printed.
int RunTool(const std::string& command, std::string& output) {
    // The capture has a folder of its own, apart from the fixture's, so making it fresh on each
    // run leaves the manifest and container alone.
    const std::string capture = (gravnor_test::FreshTestFolder("pcs_tools_output") / "printed.txt").string();
    // The order of the redirections matters: stderr is sent to wherever stdout points, so it must
    // follow the redirection to the file for error messages to be captured.
    const int status = std::system((command + " >" + capture + " 2>&1").c_str());
    std::ifstream file(capture);
    output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // system() answers a wait status, not the exit code. A program ended by a signal gives -1,
    // which equals neither the 0 nor the 1 the tests expect, so a crash isn't taken for a refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PcsToolsTest, CommandLineToolsWriteAndDumpAndFailCleanly) {
    WritePng("hero.png", 20, 12, vorlin::PngPixelFormat::kIndexed, SpriteIndices(), Palette());
    const std::string manifest = Manifest("texture body L8 raw 16 2\nsprite body hero.png\n");
    const std::string output = (folder_ / "hero.pcs").string();
    std::string printed;
    // An ASSERT, because the rest of the test needs the container on disk.
    ASSERT_EQ(RunTool(std::string(PCS_WRITE_PROGRAM) + " " + manifest + " " + output, printed), 0) << printed;
    EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
    EXPECT_EQ(RunTool(std::string(PCS_DUMP_PROGRAM) + " " + output, printed), 0) << printed;
    EXPECT_NE(printed.find("image 0: NORMAL, textures 0 and 0, 5 primitives"), std::string::npos) << printed;

    // A bad manifest names its fault and leaves the earlier container as it was.
    const auto written = std::filesystem::file_size(output);
    // The returned path is ignored: it is the one already in manifest, whose contents are now
    // replaced.
    Manifest("texture body L8 raw 16 2\nsprite body absent.png\n");
    EXPECT_EQ(RunTool(std::string(PCS_WRITE_PROGRAM) + " " + manifest + " " + output, printed), 1);
    EXPECT_NE(printed.find("manifest.txt:2: "), std::string::npos) << printed;
    EXPECT_EQ(std::filesystem::file_size(output), written);

    // One missing byte is enough for the reader to refuse the container, and the dump program must
    // pass that on as exit status 1.
    std::filesystem::resize_file(output, written - 1);
    EXPECT_EQ(RunTool(std::string(PCS_DUMP_PROGRAM) + " " + output, printed), 1);
    EXPECT_NE(printed.find("refused: "), std::string::npos) << printed;
}

// Encodes and decodes an 8 x 8 image, four blocks of 4 x 4 texels, in each DXT kind and compares
// it with the source within a tolerance.
TEST(PcsDxt, BlocksDecodeCloseToTheirTexels) {
    const uint32_t side = 8;
    std::vector<uint8_t> rgba(side * side * 4);
    for (uint32_t i = 0; i < side * side; ++i) {  // smooth shading, as sprite art has
        const uint32_t x = i % side, y = i / side;
        rgba[i * 4 + 0] = static_cast<uint8_t>(40 + x * 6 + y * 10);
        rgba[i * 4 + 1] = static_cast<uint8_t>(200 - x * 6 - y * 10);
        rgba[i * 4 + 2] = static_cast<uint8_t>(90 + x * 8);
        // Alpha is 0 at every fifth texel and otherwise rises from 102 to 226, so blocks mix clear
        // texels with partly opaque ones.
        rgba[i * 4 + 3] = (i % 5 == 0) ? 0 : static_cast<uint8_t>(100 + i * 2);
    }
    // Four blocks take 8 bytes each in DXT1 and 16 in the others, hence 32 and 64. DXT3 stores
    // alpha in steps of 17, so the nearest step is within 9. A tolerance of -1 means alpha is not
    // compared.
    struct Case {
        DxtKind kind;
        size_t bytes;
        int alphaTolerance;
    } cases[] = {{DxtKind::kDxt1, 32, -1}, {DxtKind::kDxt3, 64, 9}, {DxtKind::kDxt5, 64, 12}};
    for (const Case& c : cases) {
        const std::string blocks = EncodeDxt(c.kind, rgba, side);
        ASSERT_EQ(blocks.size(), c.bytes);
        const auto decoded = DecodeDxt(c.kind, Bytes(blocks), side);
        for (uint32_t i = 0; i < side * side; ++i) {
            // DXT1 has one bit of alpha, split at 128: texel 13 with alpha 126 is cut out, texel
            // 14 with 128 is kept. A cut-out texel has no colour to compare.
            const bool cutOut = c.kind == DxtKind::kDxt1 && rgba[i * 4 + 3] < 128;
            if (cutOut) {
                EXPECT_EQ(decoded[i * 4 + 3], 0) << "texel " << i;  // punch-through alpha
                continue;
            }
            // For DXT3 and DXT5 this includes texels with alpha 0, so the encoder has to keep
            // their colours too.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(decoded[i * 4 + k], rgba[i * 4 + k], 24) << "texel " << i;
            if (c.alphaTolerance >= 0) {
                EXPECT_NEAR(decoded[i * 4 + 3], rgba[i * 4 + 3], c.alphaTolerance) << i;
            }
        }
    }
}

TEST(PcsDump, ListsChunksAndTablesOrTheReason) {
    ContainerSpec spec;
    // The side is given as a power of two: 3 makes 8 texels, and 1 makes two tiles a side. A DXT1
    // page of that size is four blocks of 8 bytes, so 32.
    spec.textures.push_back({fmt::kFourCcDxt1, true, 3, 1, {std::string(32, 'x')}});
    // A 4 x 4 quad at 5, 6 runs from (5, -6) to (9, -10) and covers a whole 4-texel tile, so u and
    // v are 128. Tile 2 of a page two tiles wide is column 0, row 1.
    spec.images.push_back({"NORMAL", {{5, 6, 4, 4, 0, 2}}});
    const std::string bytes = WriteContainer(spec);
    std::string text;
    EXPECT_TRUE(DumpContainer(Bytes(bytes), text));
    // The offsets are exact. The one of PRIMTIVE also counts the packed page before it, so a
    // change to the layout or to the compressed size of that page moves it.
    for (const char* expected :
         {"TEXLIST  at 0", "  TEXTURE  at 16", "IMGLIST ", "    kind NORMAL", "    PRIMTIVE at 111, 24 bytes",
          "texture 0: DXT1, 8 texels a side, 2 tiles a side, 1 pages of 32 bytes",
          "image 0: NORMAL, textures 0 and 0, 1 primitives",
          "quad (5, -6)-(9, -10) u 128 v 128, tile 2 (column 0, row 1)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // The image list is the last chunk, so the missing three bytes come off its end and the
    // refusal names it.
    const std::string cut = bytes.substr(0, bytes.size() - 3);
    text.clear();
    EXPECT_FALSE(DumpContainer(Bytes(cut), text));
    EXPECT_NE(text.find("(runs past its end)"), std::string::npos) << text;
    EXPECT_NE(text.find("refused: chunk \"IMGLIST\""), std::string::npos) << text;
}

// Headers of image lists nested inside each other (160 KB of them) are listed only as deep as
// a container goes, and the reader's refusal follows.
TEST(PcsDump, DeeplyNestedChunksAreNotFollowed) {
    constexpr size_t kLevels = 10000;
    std::string bytes;
    for (size_t level = 0; level < kLevels; ++level) {
        // Each length covers exactly the headers still to come, from 9999 * 16 = 159984 bytes down
        // to 0. No chunk runs past its end, which leaves the depth as the thing under test.
        const uint64_t length = (kLevels - level - 1) * fmt::kChunkHeaderSize;
        std::string header(fmt::kImgListTag);
        // The tag is padded with zeros to its fixed width; the 64-bit length follows, low half
        // first.
        header.resize(fmt::kTagSize, '\0');
        AppendU32(header, static_cast<uint32_t>(length));
        AppendU32(header, static_cast<uint32_t>(length >> 32));
        bytes += header;
    }
    std::string text;
    EXPECT_FALSE(DumpContainer(Bytes(bytes), text));
    EXPECT_NE(text.find("(nested deeper than a container goes)"), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("refused: "), std::string::npos);
    // A line for each of the 10000 levels would be far longer, so this bound shows that the
    // listing stopped early.
    EXPECT_LT(text.size(), 2000u);
}

// Seeded damage to a good container: every byte value at every place, and random runs of
// bytes, never crash the dump, which answers the reader's verdict.
TEST(PcsDump, DamagedContainersAreDescribedOrRefused) {
    ContainerSpec spec;
    spec.textures.push_back({fmt::kFourCcDxt1, true, 3, 1, {std::string(32, 'x')}});
    // The second texture and tile are set so that damage can reach those fields too.
    spec.images.push_back({"DBLPLT", {{5, 6, 4, 4, 0, 2, 0, 1}}});
    const std::string good = WriteContainer(spec);
    // The fixed seed gives the same damage on each run, so the round number in a failure message
    // is enough to repeat it.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = good;
        const int changes = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < changes; ++i) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        // Every fifth round also cuts the container to a random shorter length, which may be 0.
        if (round % 5 == 0) bytes.resize(rng() % bytes.size());
        std::string text;
        const bool loaded = DumpContainer(Bytes(bytes), text);
        // Damage can leave a container the reader still accepts, so the test doesn't demand a
        // refusal: the dump's answer must equal the reader's, and "refused: " must appear exactly
        // when it is false.
        EXPECT_EQ(loaded, static_cast<bool>(Parse(bytes))) << round;
        EXPECT_EQ(loaded, text.find("refused: ") == std::string::npos) << round;
    }
}

// Pages too small for a zlib stream within the reader's limit (twice the page) make their
// texture raw; pages that compress stay zip. The reader takes both.
TEST(PcsWriter, TinyPagesThatCannotBeZippedWithinTheLimitAreStoredRaw) {
    std::string noise(4, '\0');
    // The bytes are 13, 110, 207 and 48, with nothing to compress. A zlib stream spends 6 bytes on
    // its header and checksum alone, so four such bytes can't fit the limit of 8.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 97 + 13);
    ContainerSpec spec;
    spec.textures.push_back({fmt::kFourCcL8, true, 1, 0, {noise, noise}});  // 2 x 2 L8: 4-byte pages
    // A side of 2 to the 6th is 64 texels, so an L8 page is 4096 bytes; all equal, they pack very
    // small.
    spec.textures.push_back({fmt::kFourCcL8, true, 6, 0, {std::string(4096, 'x')}});
    const std::string bytes = WriteContainer(spec);
    const PcsParseResult result = Parse(bytes);
    ASSERT_TRUE(result) << result.error;
    ASSERT_EQ(result.textures->records.size(), 2u);
    std::vector<uint8_t> page(4);
    // Reading the second page also checks that raw pages are found at the right offset.
    ASSERT_TRUE(TexTable::UnpackPage(result.textures->records[0], 1, page));
    EXPECT_EQ(std::string(page.begin(), page.end()), noise);

    // The spec still asks for zip, so the storage word at byte 4 shows the writer's own choice.
    // The raw payload is the header and two 4-byte pages, with nothing between them.
    const std::string tiny = TexturePayload(spec.textures[0]);
    EXPECT_EQ(fmt::LoadU32(Bytes(tiny).data() + 4), fmt::kStorageRaw);
    EXPECT_EQ(tiny.size(), fmt::kTextureHeaderSize + 8);
    const std::string zipped = TexturePayload(spec.textures[1]);
    EXPECT_EQ(fmt::LoadU32(Bytes(zipped).data() + 4), fmt::kStorageZip);
    EXPECT_LT(zipped.size(), 200u);
}

}  // namespace
