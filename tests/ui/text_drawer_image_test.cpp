// The kit text drawer on OpenGL offscreen, run by the renderer's frame: a text queued every frame
// for a thousand frames never piles up, and the drawn text shows as bright pixels where it
// stands and nowhere else; glowing texts of more quads than one vertex-buffer fill, and texts
// whose glyphs reach the glyph texture after other texts' quads, show to their last glyph; a text
// that moves or changes between frames shows as it is in each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "device_fixtures.h"
#include "engine/platform/device_impl_local.h"
#include "font_movie.h"
#include "gfx/image.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::GFX_TextDrawer;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Clears the screen target before the texts are drawn, as a scene does each frame.
class ClearingUpdater final : public application::FrameUpdater {
public:
    void Update(vorlin::VrDevice& device) override {
        device.Platform()->Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
    }
};

// One renderer, device and kit drawer for the whole suite, as the program has one of each: the
// drawer is process-wide and draws with the demo's font movie, as the game's boot gives it. The
// renderer is the process's own, whose device the UI back-end the drawer paints through follows.
class TextDrawerImageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        renderer_ = &application::Renderer::Instance();
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        if (!front->Platform()) return;
        device_ = front.get();
        renderer_->SetDevice(std::move(front));
        drawer_ = &application::InstallKitTextDrawer(*renderer_);
        drawer_->SetFontMovie(gravnor_test::DemoFontMovie(GRAVNOR_SOURCE_DIR));
        renderer_->SetThirdUpdater(drawer_->FrameUpdaterRef());
    }
    static void TearDownTestSuite() {
        GFX_TextDrawer::Entity::Install(nullptr);
        renderer_->Shutdown();  // the back-end lets the device's resources go with it
        renderer_ = nullptr;
        device_ = nullptr;
        drawer_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(device_, nullptr) << "no offscreen device"; }

    gfx::Image Picture() { return gravnor_test::ReadBackBuffer(*device_); }
    // How many pixels of the rectangle have every channel above 128.
    static int BrightPixels(const gfx::Image& picture, int l, int t, int r, int b) {
        int count = 0;
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) {
                uint32_t c = picture.At(x, y);
                if ((c >> 16 & 255) > 128 && (c >> 8 & 255) > 128 && (c & 255) > 128) ++count;
            }
        return count;
    }

    static inline application::Renderer* renderer_ = nullptr;
    static inline vorlin::VrDevice* device_ = nullptr;
    static inline GFX_TextDrawer::KitEntity* drawer_ = nullptr;
};

TEST_F(TextDrawerImageTest, ATextEachFrameForAThousandFramesDrawsAndNeverPilesUp) {
    size_t most = 0;
    for (int frame = 0; frame < 1000; ++frame) {
        drawer_->DrawText("FRAME " + std::to_string(frame), 40, 40, 32, GFX_TextDrawer::kAlignLeft, false);
        renderer_->RenderFrame();
        most = std::max({most, drawer_->FrameCount(), drawer_->KeptCount()});
    }
    EXPECT_LE(most, 1u);
    ASSERT_TRUE(drawer_->HasFont());

    gfx::Image picture = Picture();
    ASSERT_EQ(picture.width, kWidth);
    EXPECT_GT(BrightPixels(picture, 40, 40, 400, 80), 100);
    EXPECT_EQ(BrightPixels(picture, 600, 300, 900, 500), 0);
}

TEST_F(TextDrawerImageTest, GlowingTextsPastOneVertexFillAndWithNewGlyphsShowToTheirLastGlyph) {
    renderer_->RenderFrame();  // the drawer's painter comes with the first frame
    ASSERT_TRUE(drawer_->HasFont());
    // 76 glyphs, each under its glow: more quads than one vertex-buffer fill. The second text's
    // glyphs reach the glyph texture after the first text's quads are queued.
    const std::string longLine = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#%&?abcdefghijklmnopqrstuvwxyz0123456789";
    drawer_->DrawText(longLine, 20, 100, 24, GFX_TextDrawer::kAlignLeft, false);
    drawer_->DrawText("quick brown fox jumps", 20, 200, 24, GFX_TextDrawer::kAlignLeft, false);
    renderer_->RenderFrame();

    const gfx::Image picture = Picture();
    uikit::TextParams params = drawer_->Painter()->defaults();
    params.size = 24;
    const int lineEnd = static_cast<int>(drawer_->GetTextRect(longLine, params, 20, 100).r);
    EXPECT_GT(BrightPixels(picture, 20, 100, 80, 140), 20);
    EXPECT_GT(BrightPixels(picture, lineEnd - 60, 100, lineEnd, 140), 20);
    EXPECT_GT(BrightPixels(picture, 20, 200, 200, 240), 20);
}

// The same text drawn again frame after frame shows every frame; once it moves, or other
// characters take its place, only the text of this frame shows.
TEST_F(TextDrawerImageTest, ATextChangedBetweenFramesShowsAsItIsNow) {
    renderer_->SetDrawUpdater(vorlin::VrMakeRef<ClearingUpdater>());
    renderer_->RenderFrame();  // the drawer's painter comes with the first frame
    ASSERT_TRUE(drawer_->HasFont());
    struct Frame {
        const char* text;
        float y;
    } frames[] = {{"STEADY", 300}, {"STEADY", 300}, {"STEADY", 500},
                  {"STEADY", 500}, {"IIIIII", 500}, {"A MUCH LONGER LINE", 500},
                  {"STEADY", 300}};
    uikit::TextParams params = drawer_->Painter()->defaults();
    params.size = 32;
    for (size_t i = 0; i < std::size(frames); ++i) {
        const Frame& frame = frames[i];
        drawer_->DrawText(frame.text, 40, frame.y, 32, GFX_TextDrawer::kAlignLeft, false);
        renderer_->RenderFrame();
        const gfx::Image picture = Picture();
        const uikit::RectF rect = drawer_->GetTextRect(frame.text, params, 40, frame.y);
        const int l = static_cast<int>(rect.l) - 4, t = static_cast<int>(rect.t) - 4;
        const int r = static_cast<int>(rect.r) + 4, b = static_cast<int>(rect.b) + 4;
        const int inside = BrightPixels(picture, l, t, r, b);
        EXPECT_GT(inside, 20) << "frame " << i;
        EXPECT_EQ(BrightPixels(picture, 0, 0, kWidth, kHeight), inside) << "frame " << i << ": a text left over";
    }
    renderer_->SetDrawUpdater({});
}

}  // namespace
