// The fighters' palettes on the offscreen device with images served from memory: the load that turns
// ready only once every request has ended (missing files included), palette choice with its
// fall-backs, the customised palette's colour and shade rules, the refused images and values, and
// the effect textures made again after a device reset.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "assets/file_contents.h"
#include "base/png_codec.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "device_fixtures.h"
#include "fighter/objects/player_clut.h"
#include "memory_opener.h"
#include "script/data_file_report.h"

namespace fighter_test {
namespace {

using application::ClutImage;
using application::ClutImagePtr;
using application::PaletteRows;
using application::PlayerClut;

constexpr uint32_t kOpaque = 0xFF000000u;

// PNG bytes of an image whose pixel (x, y) is the word the function gives (0xAARRGGBB).
template <class Pixel>
std::string Png(uint32_t width, uint32_t height, Pixel pixel) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t word = pixel(x, y);
            rgba.insert(rgba.end(), {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)});
        }
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(vorlin::EncodePng({width, height, vorlin::PngPixelFormat::kRgba, rgba.data(), {}}, bytes));
    return {bytes.begin(), bytes.end()};
}

// A palette whose entry n is (tag, n, row) in red, green and blue.
std::string PalettePng(uint8_t tag) {
    return Png(256, 3, [tag](uint32_t x, uint32_t y) { return kOpaque | tag << 16 | x << 8 | y; });
}

ClutImagePtr Decoded(const std::string& png) {
    return PlayerClut::DecodePalette({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
}

ClutImagePtr DecodedCustomize(const std::string& png) {
    return PlayerClut::DecodeCustomize({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
}

// A customisation image whose choice m has the colours 0xFF00mm0c, c the colour's column in it.
std::string CustomizePng(uint32_t width = PlayerClut::kCustomizeMinWidth) {
    return Png(width, 1, [](uint32_t x, uint32_t) { return kOpaque | (x / 8) << 8 | (x % 8); });
}

// The data-file fall-backs reported while it is installed: "FILE: WHY; ANSWER" each.
class PaletteReports final : public application::DataFileReceiver {
public:
    PaletteReports() : previous_(application::SetDataFileReceiver(this)) {}
    ~PaletteReports() override { application::SetDataFileReceiver(previous_); }
    void OnDataFileFailed(std::string_view file, std::string_view why) override {
        lines.push_back("failed " + std::string(file) + ": " + std::string(why));
    }
    void OnDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer) override {
        lines.push_back(std::string(file) + ": " + std::string(why) + "; " + std::string(answer));
    }
    std::vector<std::string> lines;

private:
    application::DataFileReceiver* previous_;
};

class PlayerClutTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(16, 16);
        ASSERT_NE(front->Platform(), nullptr);
        application::Renderer::Instance().SetDevice(std::move(front));
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        application::FileContentsCache::Instance().SetFileOpener(opener_);
    }
    void TearDown() override {
        RunJobs();
        if (application::Renderer::Instance().GetDevice())
            for (int i = 0; i < 2; ++i) application::Renderer::Instance().RenderFrame();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    static void RunJobs(int limit = 1 << 30) {
        application::IOJobQueue& queue = application::IOJobQueue::Instance();
        while (limit-- > 0 && queue.GetOutstandingCount() > 0) queue.FetchAndRun();
    }

    // The rows of a texture as its lock shows them, one byte or word a texel.
    template <class Texel>
    static std::vector<Texel> Texels(const vorlin::platform::TexturePtr& texture) {
        vorlin::TextureLock lock(texture);
        const vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        if (!level.data) return {};
        const uint32_t width = texture->GetWidth(), height = texture->GetHeight();
        std::vector<Texel> texels(size_t{width} * height);
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(&texels[size_t{row} * width], static_cast<uint8_t*>(level.data) + size_t{row} * level.pitch,
                        width * sizeof(Texel));
        return texels;
    }
    static std::vector<uint32_t> Row0(const vorlin::platform::TexturePtr& texture) {
        std::vector<uint32_t> words = Texels<uint32_t>(texture);
        words.resize(256);
        return words;
    }
    // Overwrites a texture's texels with zeros, as a device reset loses them.
    static void LoseContents(const vorlin::platform::TexturePtr& texture) {
        vorlin::TextureLock lock(texture);
        const vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        if (level.data) std::memset(level.data, 0, size_t{level.pitch} * texture->GetHeight());
    }

    // Hands over fighter 2's colour-0 palette and its customisation images for every part.
    void HandOverFighter2(PlayerClut& clut, const std::string& customize = CustomizePng()) {
        std::vector<ClutImagePtr> primary(380), customizeImages(38 * 24);
        primary[20] = Decoded(PalettePng(0x20));
        for (int part = 0; part < 24; ++part) customizeImages[2 * 24 + part] = DecodedCustomize(customize);
        clut.HandOver(std::move(primary), {}, std::move(customizeImages));
    }

    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

TEST_F(PlayerClutTest, ThePaletteLoadTurnsReadyOnlyOnceEveryRequestHasEnded) {
    PlayerClut clut(application::Renderer::Instance());
    opener_->Put("palette/000A_03.png", PalettePng(0xA3));  // fighter 10, colour 3: hexadecimal names
    opener_->Put("palette/0003_01.png", PalettePng(0x31));
    opener_->Put("palette/1003_01.png", PalettePng(0x71));  // fighter 3's alternative colour 1
    opener_->Put("palette/0004_00.png", PalettePng(0x40));
    opener_->Put("palette/1004_00.png", PalettePng(0x99));  // fighter 4 has no alternative palettes
    opener_->Put("palette/0005_00.png", Png(255, 3, [](uint32_t, uint32_t) { return kOpaque; }));

    PaletteReports reports;
    EXPECT_TRUE(clut.CreatePaletteTexture(3, 10)->IsNull());  // nothing before the load
    clut.Prepare();
    EXPECT_TRUE(clut.IsPrepareStarted());
    RunJobs(1000);  // most requests end, the rest still run
    for (int frame = 0; frame < 3; ++frame) application::Renderer::Instance().RenderFrame();
    EXPECT_FALSE(clut.IsReady());
    clut.Prepare();  // a second request asks for nothing more
    RunJobs();
    for (int frame = 0; frame < 3 && !clut.IsReady(); ++frame) application::Renderer::Instance().RenderFrame();
    ASSERT_TRUE(clut.IsReady());
    EXPECT_EQ(0, application::IOJobQueue::Instance().GetOutstandingCount());

    EXPECT_EQ(kOpaque | 0xA30500u, Row0(clut.CreatePaletteTexture(3, 10))[5]);
    EXPECT_EQ(kOpaque | 0xA30500u, Row0(clut.CreatePaletteTexture(-7, 10))[5]);  // -7 is colour 3
    EXPECT_EQ(kOpaque | 0x710000u, Row0(clut.CreateAltPaletteTexture(1, 3))[0]);
    EXPECT_EQ(kOpaque | 0x400000u, Row0(clut.CreateAltPaletteTexture(0, 4))[0]);  // the primary one
    EXPECT_TRUE(clut.CreatePaletteTexture(0, 38)->IsNull());  // fighter 0's colour 0 is missing
    EXPECT_TRUE(clut.CreatePaletteTexture(1, 10)->IsNull());
    EXPECT_TRUE(clut.CreatePaletteTexture(0, 5)->IsNull());  // 255 wide: refused

    // The palettes drawn without are said once each, missing or refused, with their file.
    EXPECT_TRUE(clut.CreateAltPaletteTexture(0, 5)->IsNull());
    EXPECT_TRUE(clut.CreateAltPaletteTexture(11, 10)->IsNull());  // 11 is colour 1
    const std::vector<std::string> expected = {
        "palette/0000_00.png: ; fighter 0 colour 0 is drawn without its palette",
        "palette/000A_01.png: ; fighter 10 colour 1 is drawn without its palette",
        "palette/0005_00.png: not a 256 x 3 palette image; fighter 5 colour 0 is drawn without its palette",
    };
    EXPECT_EQ(reports.lines, expected);
}

TEST_F(PlayerClutTest, ImagesOfTheWrongSizeOrNoImageAtAllAreRefused) {
    EXPECT_NE(nullptr, Decoded(PalettePng(1)));
    EXPECT_EQ(nullptr, Decoded(Png(256, 2, [](uint32_t, uint32_t) { return 0u; })));
    EXPECT_EQ(nullptr, Decoded(Png(512, 3, [](uint32_t, uint32_t) { return 0u; })));
    EXPECT_EQ(nullptr, Decoded("not an image"));
    EXPECT_NE(nullptr, DecodedCustomize(CustomizePng(248)));
    EXPECT_EQ(nullptr, DecodedCustomize(CustomizePng(247)));
    EXPECT_EQ(nullptr, DecodedCustomize(""));
}

TEST_F(PlayerClutTest, WithoutADeviceNothingIsLoaded) {
    application::Renderer::Instance().SetDevice(nullptr);
    PlayerClut clut(application::Renderer::Instance());
    clut.Prepare();
    EXPECT_EQ(0, application::IOJobQueue::Instance().GetOutstandingCount());
    EXPECT_FALSE(clut.IsReady());
}

TEST_F(PlayerClutTest, ACustomisedPaletteRecoloursTheMaskedEntriesOfEachChosenPart) {
    PlayerClut clut(application::Renderer::Instance());
    HandOverFighter2(clut);
    // Colour part 0: six entries (shade rows copy row 0); colour part 1: seven (the shade-row rules).
    for (int entry : {0x10, 0x11, 0x17, 0x18, 0x1E, 0x1F}) ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, 0, entry));
    for (int entry : {0x20, 0x21, 0x23, 0x26, 0x28, 0x2A, 0x2D}) ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, 1, entry));
    for (int entry : {0x30}) ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, 2, entry));

    PaletteRows rows;
    const std::vector<int32_t> choices = {3, 4, 31};  // part 2's 31 stops the parts
    ASSERT_TRUE(clut.BuildCustomPalette(2, choices, -1, 0, 0, rows));
    const auto entry = [&](uint32_t row, uint32_t n) { return rows[row * 256 + n]; };
    const auto choice = [](uint32_t m, uint32_t c) { return kOpaque | m << 8 | c; };
    // Choice 3 is odd: its colours rotate right by one (column 7 first).
    EXPECT_EQ(choice(3, 7), entry(0, 0x10));
    EXPECT_EQ(choice(3, 0), entry(0, 0x11));
    EXPECT_EQ(choice(3, 6), entry(0, 0x17));
    EXPECT_EQ(choice(3, 0), entry(0, 0x18));  // 8..14 take colours 1..7
    EXPECT_EQ(choice(3, 6), entry(0, 0x1E));
    EXPECT_EQ(choice(3, 7), entry(0, 0x1F));  // 15 takes colour 0
    for (uint32_t n : {0x10u, 0x18u, 0x1Fu}) {
        EXPECT_EQ(entry(0, n), entry(1, n)) << n;
        EXPECT_EQ(entry(0, n), entry(2, n)) << n;
    }
    // Choice 4 is even; seven entries use the shade rules.
    EXPECT_EQ(choice(4, 1), entry(0, 0x21));
    EXPECT_EQ(kOpaque | 0x202001u, entry(1, 0x20));  // n = 0 keeps the image's shades
    EXPECT_EQ(entry(0, 0x23), entry(1, 0x21));
    EXPECT_EQ(entry(0, 0x26), entry(2, 0x21));
    EXPECT_EQ(entry(0, 0x2A), entry(1, 0x28));
    EXPECT_EQ(entry(0, 0x2D), entry(2, 0x28));
    // Colour part 2 is not applied; unmasked entries keep the image.
    EXPECT_EQ(kOpaque | 0x203000u, entry(0, 0x30));
    EXPECT_EQ(kOpaque | 0x204002u, entry(2, 0x40));
}

TEST_F(PlayerClutTest, DeltasBrightenTheHighlightedPartAndDarkenTheRestWithinRange) {
    PlayerClut clut(application::Renderer::Instance());
    HandOverFighter2(clut);
    ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, 0, 0x12));
    ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, 1, 0x13));
    PaletteRows rows;
    const std::vector<int32_t> choices = {2, 2};
    ASSERT_TRUE(clut.BuildCustomPalette(2, choices, 1, 255, -0x30, rows));
    EXPECT_EQ(kOpaque, rows[0x12]);                            // choice 2 colour 2, darkened to 0
    EXPECT_EQ(kOpaque | 0xFFFFFFu, rows[0x13]);                 // highlighted, clamped at 255
    EXPECT_EQ(kOpaque | 0x000000u, rows[0x05] & 0xFFFF00FFu);   // unmasked: red 0x20 - 0x30 stays 0
    EXPECT_EQ(kOpaque | 0x00C400u, rows[0xF4] & 0xFF00FF00u);   // green 0xF4 - 0x30
    ASSERT_TRUE(clut.BuildCustomPalette(2, choices, -1, 0, 0, rows));
    EXPECT_EQ(kOpaque | 0x200500u, rows[0x05]);  // no delta: as in the image
}

TEST_F(PlayerClutTest, BadChoicesAndValuesAreRefused) {
    PlayerClut clut(application::Renderer::Instance());
    HandOverFighter2(clut);
    for (int part = 0; part < 3; ++part) ASSERT_TRUE(clut.SetCustomizeMaskPalette(2, part, 0x40 + part));
    PaletteRows rows;
    // A negative choice (from a settings file or a replay) stops the parts there.
    const std::vector<int32_t> choices = {6, -1, 6};
    ASSERT_TRUE(clut.BuildCustomPalette(2, choices, -1, 0, 0, rows));
    EXPECT_EQ(kOpaque | 0x0600u, rows[0x40]);
    EXPECT_EQ(kOpaque | 0x204100u, rows[0x41]);
    EXPECT_EQ(kOpaque | 0x204200u, rows[0x42]);
    // Choices beyond the mask table stop there too; a fighter without palettes gets none.
    EXPECT_FALSE(clut.BuildCustomPalette(3, choices, -1, 0, 0, rows));
    EXPECT_TRUE(clut.CreateCustomPaletteTexture(3, choices, -1, 0, 0)->IsNull());
    EXPECT_TRUE(clut.CreateCustomPaletteTexture(40, choices, -1, 0, 0)->IsNull());  // fighter 40 counts as 0
    EXPECT_EQ(kOpaque | 0x204000u, Row0(clut.CreateCustomPaletteTexture(2, {}, -1, 0, 0))[0x40]);

    struct Case { int fighter, part, entry; };
    for (const Case& bad : {Case{38, 0, 0}, Case{-1, 0, 0}, Case{0, 24, 0}, Case{0, -1, 0}, Case{0, 0, 256},
                            Case{0, 0, -1}})
        EXPECT_FALSE(clut.SetCustomizeMaskPalette(bad.fighter, bad.part, bad.entry)) << bad.fighter << bad.part;
    EXPECT_TRUE(clut.SetCustomizeMaskPalette(37, 23, 255));
    EXPECT_EQ(1u, clut.CustomizeMaskEntries(37, 23).size());
    clut.ClearCustomizeMaskPalette();
    EXPECT_TRUE(clut.CustomizeMaskEntries(37, 23).empty());
}

TEST_F(PlayerClutTest, EffectTexturesAreFilledAgainAfterADeviceReset) {
    PlayerClut clut(application::Renderer::Instance());
    EXPECT_TRUE(clut.GetEffectTexture(0)->IsNull());
    clut.OnRendererEvent(application::kRenderThreadStarted);
    std::vector<std::vector<uint8_t>> patterns;
    for (int index = 0; index < PlayerClut::kEffectTextureCount; ++index) {
        const vorlin::platform::TexturePtr texture = clut.GetEffectTexture(index);
        ASSERT_FALSE(texture->IsNull());
        EXPECT_FALSE(texture->IsLocked());
        EXPECT_EQ(256u, texture->GetWidth());
        patterns.push_back(Texels<uint8_t>(texture));
        ASSERT_EQ(256u * 256u, patterns.back().size());
        LoseContents(texture);
    }
    EXPECT_TRUE(clut.GetEffectTexture(5)->IsNull());
    // Pattern 0 at the origin is the middle level, pattern 4 there is bright; each texel follows
    // its formula over the texture's size.
    EXPECT_EQ(127, patterns[0][0]);
    EXPECT_EQ(255, patterns[4][0]);
    EXPECT_EQ(PlayerClut::EffectTexel(3, 17 / 256.0f, 200 / 256.0f), patterns[3][200 * 256 + 17]);
    EXPECT_NE(patterns[1], patterns[2]);

    clut.OnRendererEvent(application::kDeviceResetCompleted);
    for (int index = 0; index < PlayerClut::kEffectTextureCount; ++index)
        EXPECT_EQ(patterns[index], Texels<uint8_t>(clut.GetEffectTexture(index))) << index;
    clut.OnRendererEvent(application::kRendererShutdown);
    EXPECT_TRUE(clut.GetEffectTexture(0)->IsNull());
}

}  // namespace
}  // namespace fighter_test
