// The kit text drawer on a recording renderer: placement by alignment, the box texts' filters, the
// frame, pause and kept lists across frame begins and pauses, persistent texts, refusals without a
// painter or past the frame's cap, and the font-face text's escaping.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/game_pause.h"
#include "ui/gfx_text_drawer.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::GFX_TextDrawer;
using application::GamePause;

class TextDrawerTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer_ = uikit::make_ref<uikit::testing::RecordingRenderer>();
        drawer_.SetPainter(uikit::TextPainter::create(renderer_));
    }
    void TearDown() override { Pause(false); }

    // One frame as the renderer runs it: frame begin, then the drawing after the scene.
    void Frame() {
        drawer_.OnRendererEvent(application::kFrameBegin);
        drawer_.Draw();
    }
    static void Pause(bool paused) {
        GamePause::Instance().SetCheatPause(paused);
        GamePause::Instance().OnRendererEvent(0);
    }
    // Draws the lists as they stand and answers how many glyph quads that took.
    size_t Drawn() {
        drawer_.Draw();
        return renderer_->take_quads().size();
    }

    uikit::Ref<uikit::testing::RecordingRenderer> renderer_;
    GFX_TextDrawer::KitEntity drawer_;
};

TEST_F(TextDrawerTest, AlignmentPutsTheLeftEdgeRightEdgeOrCentreAtX) {
    struct Case {
        float x, y;
        GFX_TextDrawer::Alignment alignment;
    } cases[] = {{1272, 150, GFX_TextDrawer::kAlignRight}, {640, 360, GFX_TextDrawer::kAlignCenter},
                 {8, 20, GFX_TextDrawer::kAlignLeft}};
    for (const Case& c : cases) {
        drawer_.DrawText("FPS 60.0", c.x, c.y, 20, c.alignment, false);
        ASSERT_FALSE(drawer_.FrameTexts().empty());
        uikit::RectF r = drawer_.FrameTexts().back()->laid_out_bounds();
        const float edges[] = {r.l, r.r, (r.l + r.r) / 2};
        EXPECT_NEAR(edges[c.alignment], c.x, 0.5f) << c.x;
        EXPECT_NEAR(r.t, c.y, 0.01f);
        EXPECT_GT(r.r - r.l, 40.0f);
    }
}

// A box text takes the caller's filter, whatever the drawer's own; the other box texts likewise.
TEST_F(TextDrawerTest, BoxTextsTakeTheCallersFilter) {
    uikit::TextEffect glow;
    glow.flags = 3;
    glow.radius_x = 2;
    glow.argb = 0xFF00FF00;
    const struct {
        const char* what;
        uikit::TextEffect filter;
    } cases[] = {{"the kit's default", uikit::TextEffect{}}, {"a green glow", glow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        drawer_.OnRendererEvent(application::kFrameBegin);
        drawer_.DrawTextInBox(0, 0, 20, {255, 255, 255, 255}, c.filter, GFX_TextDrawer::kAlignLeft, "BOX");
        drawer_.DrawHtmlTextInBox("HTML", 0, 40, 20, 0xFFFFFFFF, c.filter, GFX_TextDrawer::kAlignLeft, nullptr);
        ASSERT_EQ(drawer_.FrameCount(), 2u);
        for (const auto& text : drawer_.FrameTexts()) {
            const uikit::TextEffect& effect = text->effect();
            EXPECT_EQ(effect.flags, c.filter.flags);
            EXPECT_EQ(effect.radius_x, c.filter.radius_x);
            EXPECT_EQ(effect.argb, c.filter.argb);
        }
        drawer_.Draw();
    }
}

TEST_F(TextDrawerTest, PauseDrawsTheLastFrameAgainAndFlaggedTextsOnce) {
    drawer_.DrawText("before", 0, 0, 20, GFX_TextDrawer::kAlignLeft, false);
    Frame();
    size_t before = renderer_->take_quads().size();
    ASSERT_GT(before, 0u);

    Pause(true);
    drawer_.OnRendererEvent(application::kFrameBegin);
    drawer_.DrawText("refused", 0, 40, 20, GFX_TextDrawer::kAlignLeft, false);
    drawer_.DrawColoredText("refused", 0, 80, 20, 0xFFFF0000, GFX_TextDrawer::kAlignLeft);
    drawer_.DrawText("flag", 0, 120, 20, GFX_TextDrawer::kAlignLeft, true);
    EXPECT_EQ(drawer_.PauseCount(), 1u);
    const size_t perGlyph = before / 6;  // "before" has six glyphs, "flag" four
    EXPECT_EQ(Drawn(), before + 4 * perGlyph);  // the last frame's text again, and the flagged one
    drawer_.OnRendererEvent(application::kFrameBegin);
    EXPECT_EQ(Drawn(), before);  // the flagged text went; the kept text stays while paused

    Pause(false);
    drawer_.OnRendererEvent(application::kFrameBegin);
    EXPECT_EQ(Drawn(), 0u);  // not queued again: gone
}

TEST_F(TextDrawerTest, PersistentTextStaysUntilItsLastHandleGoesWhateverThePause) {
    GFX_TextDrawer::PersistentTextRef handle =
        drawer_.CreatePersistentText("CREDIT 00", uikit::RectF{0, 540, 1280, 572}, nullptr);
    ASSERT_TRUE(handle);
    GFX_TextDrawer::PersistentTextRef second = handle;
    Frame();
    size_t once = renderer_->take_quads().size();
    EXPECT_GT(once, 0u);
    Pause(true);
    Frame();
    EXPECT_EQ(renderer_->take_quads().size(), once);
    Pause(false);
    handle.Reset();
    Frame();
    EXPECT_EQ(renderer_->take_quads().size(), once);
    second.Reset();
    Frame();
    EXPECT_EQ(renderer_->take_quads().size(), 0u);
}

TEST_F(TextDrawerTest, WithoutAPainterEveryCallIsRefused) {
    GFX_TextDrawer::KitEntity bare;
    EXPECT_FALSE(bare.HasFont());
    bare.DrawText("x", 0, 0, 20, GFX_TextDrawer::kAlignLeft, true);
    bare.DrawColoredText("x", 0, 0, 20, 0xFFFFFFFF, GFX_TextDrawer::kAlignLeft);
    bare.DrawTextInBox(0, 0, 20, {255, 255, 255, 255}, uikit::TextEffect{}, 0, "x");
    EXPECT_EQ(bare.FrameCount() + bare.PauseCount(), 0u);
    EXPECT_FALSE(bare.CreatePersistentText("x", uikit::RectF{}, nullptr));
}

// A frame's queue (its texts and the pause list's together) stops at its cap, said once for the
// run however many frames go over it; the next frame queues again.
TEST_F(TextDrawerTest, TextsBeyondTheFramesCapAreRefusedSaidOnce) {
    constexpr size_t kCap = GFX_TextDrawer::KitEntity::kMaxQueuedTexts;
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 3; ++frame) {
        drawer_.OnRendererEvent(application::kFrameBegin);
        for (size_t i = 0; i < kCap; ++i) drawer_.DrawText("T", 0, 0, 20, GFX_TextDrawer::kAlignLeft, i % 2 == 0);
        drawer_.DrawText("OVER", 0, 0, 20, GFX_TextDrawer::kAlignLeft, false);
        drawer_.DrawTextInBox(0, 0, 20, {255, 255, 255, 255}, {}, GFX_TextDrawer::kAlignLeft, "OVER");
        drawer_.DrawColoredText("OVER", 0, 0, 20, 0xFFFFFFFF, GFX_TextDrawer::kAlignLeft);
        drawer_.DrawText("OVER", 0, 0, 20, GFX_TextDrawer::kAlignLeft, true);
        EXPECT_EQ(drawer_.FrameCount() + drawer_.PauseCount(), kCap) << frame;
        drawer_.Draw();
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("text drawer: texts queued for a frame: the cap of 512 is reached"), std::string::npos) << log;
    EXPECT_EQ(log.find("the cap of"), log.rfind("the cap of")) << "said once: " << log;
}

TEST_F(TextDrawerTest, FontFaceTextShowsMarkupCharactersAsThemselves) {
    EXPECT_EQ(GFX_TextDrawer::EscapeHtml("<b>&\"'"), "&lt;b&gt;&amp;&quot;&apos;");
    const char* caption = "a <b>c</b> & d";
    drawer_.DrawTextWithFontFace(caption, "DejaVu Sans\"><i", 0, 0, 20, 0xFFFFFFFF, uikit::TextEffect{}, 0);
    ASSERT_EQ(drawer_.FrameCount(), 1u);
    EXPECT_EQ(drawer_.FrameTexts()[0]->length(), std::string_view(caption).size());
}

TEST_F(TextDrawerTest, FontSizeIsStoredInTwentieths) {
    uikit::Ref<uikit::PaintedText> text = drawer_.Painter()->create("Ag", uikit::RectF{0, 0, 1280, 720}, nullptr, false);
    GFX_TextDrawer::SetTextFontSize(*text, 12.5f);
    float h125 = text->laid_out_bounds().b;
    GFX_TextDrawer::SetTextFontSize(*text, 25.0f);
    EXPECT_NEAR(text->laid_out_bounds().b, 2 * h125, 0.5f);
}

}  // namespace
