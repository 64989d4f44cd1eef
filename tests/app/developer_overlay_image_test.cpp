// The developer overlay and the text drawer in the demo game booted in-process on OpenGL
// offscreen, drawn by the renderer's third updater as the game's boot installs it: the key list
// shows while its switch is on, each Japanese character of it with a glyph of its own rather
// than the Latin face's missing-glyph box, and goes when the switch goes off; a text queued once
// a frame is drawn once in each frame and not after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "debug/cheat_key_state.h"
#include "game/cheat_keys.h"
#include "game/developer_overlay.h"
#include "keyed_game.h"
#include "scene/scene_manager.h"
#include "test_folder.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::CheatFlags;
using application::GamePause;
using application::GFX_TextDrawer;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The key list's box and size, and the first character of the Japanese blocks.
constexpr int kHelpLeft = 352, kHelpTop = 20, kHelpRight = 928;
constexpr float kHelpSize = 17;
constexpr char32_t kFirstJapanese = 0x3000;
// A pixel is inked by a text when a channel moved this much.
constexpr int kInkStep = 48;

// Clears the screen target, in the place of the scene's drawing.
class ClearingUpdater final : public application::FrameUpdater {
public:
    void Update(vorlin::VrDevice& device) override {
        device.Platform()->Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
    }
};

int Channel(uint32_t pixel, int shift) { return static_cast<int>(pixel >> shift & 255); }

// True when a channel of the pixel differs by the ink step between the pictures.
bool Inked(const gfx::Image& before, const gfx::Image& after, int x, int y) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(Channel(after.At(x, y), shift) - Channel(before.At(x, y), shift)) >= kInkStep) return true;
    return false;
}

// Pixels of the rectangle inked between the pictures.
int InkIn(const gfx::Image& before, const gfx::Image& after, int l, int t, int r, int b) {
    int count = 0;
    for (int y = std::max(t, 0); y < std::min(b, kHeight); ++y)
        for (int x = std::max(l, 0); x < std::min(r, kWidth); ++x) count += Inked(before, after, x, y) ? 1 : 0;
    return count;
}

// The characters of a UTF-8 text, each with the byte it starts at.
struct Character {
    char32_t code;
    size_t start, end;
};
std::vector<Character> Characters(const std::string& text) {
    std::vector<Character> characters;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 0x3F);
        characters.push_back({code, i, std::min(i + length, text.size())});
        i += length;
    }
    return characters;
}

// Saves the picture into the test's folder, made afresh on the first save; answers where.
std::string SavePicture(const gfx::Image& picture, const std::string& name) {
    static const std::filesystem::path folder = gravnor_test::FreshTestFolder("developer_overlay_image");
    const auto saved = folder / (name + ".png");
    gfx::WritePngFile(picture, saved.string());
    return saved.string();
}

// One game for the suite, at its title, with the key list that start-up installs with the
// developer switch.
class DeveloperOverlayImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        application::InstallCheatKeys();
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        if (!front->Platform()) return;
        game_ = new gravnor_test::KeyedGame(std::move(front));
        atTitle_ = game_->Started() && game_->SkipToTitle();
    }
    static void TearDownTestSuite() {
        delete game_;
        game_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(game_, nullptr) << "no offscreen device";
        ASSERT_TRUE(atTitle_) << "the title did not come; " << game_->EndLine();
        ASSERT_TRUE(GFX_TextDrawer::Entity::Instance().HasFont());
    }
    void TearDown() override {
        GamePause::Instance().SetCheatPause(false);
        CheatFlags::Instance().ResetOptions();
    }

    static inline gravnor_test::KeyedGame* game_ = nullptr;
    static inline bool atTitle_ = false;
};

TEST_F(DeveloperOverlayImageTest, KeyListShowsWhileItsSwitchIsOnEachJapaneseCharacterWithItsOwnGlyph) {
    CheatFlags& flags = CheatFlags::Instance();
    flags.Set(2, 0, false);  // the status line of the pause stays away
    GamePause::Instance().SetCheatPause(true);
    game_->Frames(2);
    const gfx::Image off = game_->Picture();
    game_->Frames(1);
    ASSERT_EQ(InkIn(off, game_->Picture(), 0, 0, kWidth, kHeight), 0) << "the held game's frames differ";

    flags.Set(0, 1, true);
    game_->Frames(1);
    const gfx::Image on = game_->Picture();
    const GFX_TextDrawer::PersistentTextRef& shown = application::DeveloperOverlay::Instance().HelpText();
    ASSERT_TRUE(shown);
    const uikit::RectF bounds = shown->Text().laid_out_bounds();
    const int l = static_cast<int>(bounds.l) - 2, t = static_cast<int>(bounds.t) - 2;
    const int r = static_cast<int>(bounds.r) + 2, b = static_cast<int>(bounds.b) + 2;
    const int inside = InkIn(off, on, l, t, r, b);
    EXPECT_GT(inside, 2000) << "the key list is in " << SavePicture(on, "key_list");
    EXPECT_EQ(InkIn(off, on, 0, 0, kWidth, kHeight), inside) << "ink outside the key list";

    // The first line's Japanese characters, each in the cell the painter lays it out in: a glyph
    // of its own inks each cell by its own shape, where the missing-glyph box inks them all alike.
    const std::string& help = application::CheatKeyState::Instance().HelpText();
    const std::string line = help.substr(0, help.find('\n'));
    auto* kitDrawer = dynamic_cast<GFX_TextDrawer::KitEntity*>(&GFX_TextDrawer::Entity::Instance());
    ASSERT_TRUE(kitDrawer && kitDrawer->Painter());
    uikit::TextPainter& painter = *kitDrawer->Painter();
    uikit::TextParams params = painter.defaults();
    params.size = kHelpSize;
    const uikit::SizeF lineSize = painter.measure(line, &params, false);
    const float left = (kHelpLeft + kHelpRight - lineSize.w) / 2;
    std::vector<int> cellInk;
    for (const Character& c : Characters(line)) {
        if (c.code < kFirstJapanese) continue;
        const float x0 = left + painter.measure(line.substr(0, c.start), &params, false).w;
        const float x1 = left + painter.measure(line.substr(0, c.end), &params, false).w;
        cellInk.push_back(InkIn(off, on, static_cast<int>(x0), kHelpTop, static_cast<int>(x1) + 1,
                                kHelpTop + static_cast<int>(lineSize.h)));
    }
    ASSERT_GE(cellInk.size(), 4u) << line;
    const auto [fewest, most] = std::minmax_element(cellInk.begin(), cellInk.end());
    EXPECT_GT(*fewest, 0) << "a character of \"" << line << "\" drew nothing; " << SavePicture(on, "key_list");
    EXPECT_GT(*most, *fewest * 2) << "the characters of \"" << line << "\" ink alike, as missing-glyph boxes do; "
                                  << SavePicture(on, "key_list");

    flags.Set(0, 1, false);
    game_->Frames(1);
    EXPECT_EQ(InkIn(off, game_->Picture(), 0, 0, kWidth, kHeight), 0) << "the key list stayed";
}

TEST_F(DeveloperOverlayImageTest, ATextQueuedOnceAFrameIsDrawnOnceAFrame) {
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDrawUpdater(vorlin::VrMakeRef<ClearingUpdater>());
    const gfx::Image black = [&] {
        game_->Frames(1);
        return game_->Picture();
    }();
    // A block of half-opaque white over black: drawn once it is half bright; drawn twice, three
    // quarters. One is queued each frame, one stays as a persistent text.
    constexpr uint32_t kHalfWhite = 0x80FFFFFF;
    constexpr float kBlockSize = 96;
    constexpr int kHalf = 0x80, kTolerance = 0x14;
    constexpr int kTop = 100, kBottom = 260, kBlockWidth = 200;
    constexpr int kQueuedLeft = 100, kPersistentLeft = 400;
    const auto check = [&](const gfx::Image& picture, int left, const char* which, int frame) {
        int brightest = 0, half = 0;
        for (int y = kTop; y < kBottom; ++y)
            for (int x = left; x < left + kBlockWidth; ++x) {
                const int level = Channel(picture.At(x, y), 8);
                brightest = std::max(brightest, level);
                half += std::abs(level - kHalf) <= kTolerance ? 1 : 0;
            }
        EXPECT_NEAR(brightest, kHalf, kTolerance)
            << which << ", frame " << frame << "; " << SavePicture(picture, "once");
        EXPECT_GT(half, 2500) << which << ", frame " << frame;
    };
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
    uikit::TextParams params;
    params.argb = kHalfWhite;
    params.size = kBlockSize;
    GFX_TextDrawer::PersistentTextRef persistent = drawer.CreatePersistentText(
        "\u2588", uikit::RectF{kPersistentLeft, kTop, kPersistentLeft + kBlockWidth, kBottom}, &params);
    ASSERT_TRUE(persistent);
    for (int frame = 0; frame < 4; ++frame) {
        drawer.DrawColoredText("\u2588", kQueuedLeft, kTop, kBlockSize, kHalfWhite, GFX_TextDrawer::kAlignLeft);
        game_->Frames(1);
        const gfx::Image picture = game_->Picture();
        check(picture, kQueuedLeft, "queued", frame);
        check(picture, kPersistentLeft, "persistent", frame);
    }
    persistent.Reset();
    game_->Frames(1);
    EXPECT_EQ(InkIn(black, game_->Picture(), 0, 0, kWidth, kHeight), 0) << "a text not queued again was drawn";
    renderer.SetDrawUpdater(
        application::FrameUpdaterPtr(application::SceneManager::Instance().CreateDrawOrderTable().Get()));
}

}  // namespace
