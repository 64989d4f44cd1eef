// The stand-alone text painter with the system's DejaVu fonts: layout relations, the HTML subset,
// drawing through a recording renderer and the glyph cache's limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "uikit/testing/capture_log.h"
#include "uikit/testing/recording_renderer.h"
#include "uikit/text.h"

namespace uikit {
namespace {

// A texture in plain memory, one byte a texel. The glyph cache uploads into it through update,
// Under reads back what a drawn quad would show, and send plays a device event to the registered
// watchers. The owner is a bare pointer and is not kept alive from here.
class RecordingTexture final : public Texture {
public:
    explicit RecordingTexture(Renderer* owner) : owner_(owner) {}
    bool init_dynamic(int w, int h, ImageFormat format, int, int, int) override {
        width = w;
        height = h;
        this->format = format;
        // Texels start at 0, meaning no coverage, so places that were never uploaded read as
        // empty. One byte a texel is enough for ImageFormat::a8, the format the display test
        // checks for.
        texels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        return true;
    }
    bool init_image(const ImageView*, int, int) override { return false; }
    void update(int, int count, const UpdateRect* rects, const ImageView* source) override {
        for (int i = 0; i < count; ++i) {
            const UpdateRect& r = rects[i];
            // Each rectangle is recorded as it was asked, before any clipping, so that tests can
            // check its bounds themselves. The source size kept beside it is that of the latest
            // upload.
            updates.push_back(r);
            sourceW = source->w;
            sourceH = source->h;
            // Copies the source rectangle so that its corner lands on dst_x, dst_y: with src_l 2
            // and dst_x 10, source column 5 goes to texel column 13. Rows are found by the pitch,
            // which may be larger than the width. Texels past the right or bottom edge are
            // dropped, which keeps At inside its vector.
            for (int y = r.src_t; y < r.src_b; ++y)
                for (int x = r.src_l; x < r.src_r; ++x)
                    if (x - r.src_l + r.dst_x < width && y - r.src_t + r.dst_y < height)
                        At(x - r.src_l + r.dst_x, y - r.src_t + r.dst_y) = source->data[y * source->pitch + x];
        }
    }
    uint8_t& At(int x, int y) { return texels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    // The texel under screen point (x, y) of a quad drawn from this texture; 0 outside the quad.
    float Under(const BitmapQuad& q, int x, int y) {
        // The left and top edges belong to the quad, the right and bottom ones do not, so
        // neighbouring quads share no pixel.
        if (x < q.l || x >= q.r || y < q.t || y >= q.b) return 0.0f;
        // tl is a fraction of the texture's width, so the product is the texel column of the
        // quad's left edge; rounding removes the float error. With tl 0.125 and a width of 256
        // that is column 32, and a point 3 pixels into the quad reads column 35. This holds for
        // quads drawn at one texel a pixel.
        const int tx = static_cast<int>(std::lround(q.tl * width)) + x - static_cast<int>(q.l);
        const int ty = static_cast<int>(std::lround(q.tt * height)) + y - static_cast<int>(q.t);
        return At(tx, ty) / 255.0f;
    }
    Renderer* renderer() override { return owner_; }
    bool is_valid() const override { return true; }
    void add_watcher(TextureWatcher* watcher) override { watchers.push_back(watcher); }
    void remove_watcher(TextureWatcher* watcher) override { std::erase(watchers, watcher); }
    // Tells the watchers, as the program's renderer does after a device reset.
    void send(int event) {
        // Walks a copy of the list, because a watcher that removes itself in its callback would
        // otherwise change the vector under the loop.
        for (TextureWatcher* watcher : std::vector<TextureWatcher*>(watchers)) watcher->on_texture_event(nullptr, event);
    }
    std::vector<TextureWatcher*> watchers;

    int width = 0, height = 0, sourceW = 0, sourceH = 0;
    ImageFormat format = ImageFormat::none;
    std::vector<UpdateRect> updates;
    std::vector<uint8_t> texels;

private:
    Renderer* owner_;
};

// Glyph textures with their texels; quads and sinks kept for the text tests.
class RecordingRenderer final : public testing::RecordingRenderer {
public:
    // Adds its bits to those already set instead of replacing them.
    void caps(RenderCaps& out) override { out.cap_bits |= RenderCaps::kAlphaTextures | RenderCaps::kRectUpdates; }
    Ref<Texture> create_texture() override {
        auto texture = make_ref<RecordingTexture>(this);
        // Only a bare pointer is kept, so an entry is valid as long as someone else holds the
        // texture. After kResourcesReleased the tests read only entries created later.
        textures.push_back(texture.get());
        return texture;
    }
    void begin_display(uint32_t, const Viewport&, float, float, float, float) override { ++begins; }
    void end_display() override { ++ends; }
    void draw_bitmaps(const BitmapQuad* quads, int, int start, int count, Texture*, const Matrix2x3&) override {
        // Quads pile up over all displays until a test clears the list. The matrix is ignored, so
        // tests see the coordinates just as the painter passed them.
        for (int i = start; i < start + count; ++i) drawn.push_back(quads[i]);
    }
    bool add_event_sink(RenderEventSink* sink) override {
        // Kept so that a test can send kResourcesReleased to the painter's cache itself.
        sinks.push_back(sink);
        return true;
    }
    void remove_event_sink(RenderEventSink*) override {}

    int begins = 0, ends = 0;
    std::vector<RecordingTexture*> textures;
    std::vector<BitmapQuad> drawn;
    std::vector<RenderEventSink*> sinks;
};

class TextPainterTest : public ::testing::Test {
protected:
    // SetUp calls this with the default cache, and a test may call it again to get a fresh
    // renderer, log and painter with another cache. Texts created without parameters of their own
    // use the defaults set here, which is where the white 0xFFFFFFFF expected of glyph quads comes
    // from.
    void MakePainter(GlyphCacheConfig cache = {}) {
        renderer = make_ref<RecordingRenderer>();
        log = make_ref<testing::CaptureLog>();
        painter = TextPainter::create(renderer, TextPainter::Setup{{}, log, cache});
        TextParams params = painter->defaults();
        params.font = "DejaVu Sans";
        params.size = 20.0f;
        params.argb = 0xFFFFFFFF;
        painter->set_defaults(params);
    }
    void SetUp() override { MakePainter(); }

    Viewport Screen() const {
        Viewport v;
        // The buffer and the viewport have the same size, so one unit of text space is one pixel.
        v.buf_w = v.width = 1280;
        v.buf_h = v.height = 720;
        return v;
    }

    Ref<RecordingRenderer> renderer;
    Ref<testing::CaptureLog> log;
    Ref<TextPainter> painter;
};

TEST_F(TextPainterTest, AlignmentPlacesTextAgainstTheBoxEdgesAndCentre) {
    struct Case {
        int halign;
        const char* what;
    } cases[] = {{0, "left"}, {1, "right"}, {2, "centre"}};
    const RectF box{100.0f, 50.0f, 700.0f, 200.0f};
    SizeF size = painter->measure("Credit 01", nullptr, false);
    // Guards the comparisons below: without a usable font, empty bounds could agree with each
    // other and prove nothing.
    ASSERT_GT(size.w, 40.0f);
    ASSERT_GT(size.h, 15.0f);
    for (const Case& c : cases) {
        TextParams params = painter->defaults();
        params.halign = c.halign;
        Ref<PaintedText> text = painter->create("Credit 01", box, &params, false);
        RectF bounds = text->laid_out_bounds();
        EXPECT_NEAR(bounds.r - bounds.l, size.w, 0.01f) << c.what;  // measure agrees with create
        EXPECT_NEAR(bounds.t, box.t, 0.01f) << c.what;
        // Both arrays are indexed by halign: 0 compares left edges, 1 right edges and 2 centres.
        // For this box the expected values are 100, 700 and (100 + 700) / 2 = 400.
        const float expected[] = {box.l, box.r, (box.l + box.r) / 2};
        const float got[] = {bounds.l, bounds.r, (bounds.l + bounds.r) / 2};
        EXPECT_NEAR(got[c.halign], expected[c.halign], 0.5f) << c.what;
    }
}

// With no font file at all every text would vanish: the log says so once for the process, however
// many names fall back. A fresh process, whose fontconfig reads a configuration without fonts.
using TextPainterDeathTest = TextPainterTest;
TEST_F(TextPainterDeathTest, NoUsableFontIsSaidOnce) {
    // In this style the child is the test binary started again, so it inherits no fontconfig state
    // or "already said" flag from tests that ran before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string config = ::testing::TempDir() + "gravnor-no-fonts.conf";
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the child reads it.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // The variable must be set before the first measure, since fontconfig reads its configuration
    // once on first use. Two different families are then asked for. The pattern is anchored at
    // both ends, so a second message, or any other output on stderr, would fail the match.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            painter->measure("Credit 01", nullptr, false);
            TextParams other = painter->defaults();
            other.font = "Another Family";
            painter->measure("Credit 02", &other, false);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^gravnor: no usable font: fontconfig offers no font file for \"sans-serif\"; texts are not drawn\n$");
    std::remove(config.c_str());
}

TEST_F(TextPainterTest, WrapsOnlyWithAWidthAndKeepsNewlines) {
    const char* words = "one two three four five six seven";
    SizeF single = painter->measure(words, nullptr, false);
    // The box is 1 / 2.5 of the single line's width, so two lines cannot hold the words: a line of
    // 300 would get a box of 120, and two of those carry only 240. Hence at least three line
    // heights below.
    Ref<PaintedText> wrapped = painter->create(words, RectF{0, 0, single.w / 2.5f, 500}, nullptr, false);
    RectF bounds = wrapped->laid_out_bounds();
    EXPECT_GE(bounds.b - bounds.t, single.h * 3 - 0.5f);
    EXPECT_LE(bounds.r - bounds.l, single.w / 2.5f + 0.5f);
    EXPECT_NEAR(painter->measure("a\nb", nullptr, false).h, single.h * 2, 0.5f);
    TextParams oneLine = painter->defaults();
    // With multiline off a newline adds no line, so the height stays that of one line.
    oneLine.multiline = false;
    EXPECT_NEAR(painter->measure("a\nb", &oneLine, false).h, single.h, 0.5f);
}

// A word whose first letter no longer fits moves whole to the next line, which starts at the box's
// edge, whatever the alignment: two lines inside the box.
TEST_F(TextPainterTest, AWordThatStartsPastTheWidthWrapsWhole) {
    const char* line = "aaaa ";
    const char* words = "aaaa bbbb";
    SizeF one = painter->measure("aaaa", nullptr, false);
    // The box ends half a unit past the space after the first word, so not even the first "b" fits
    // on that line.
    const float width = painter->measure(line, nullptr, false).w + 0.5f;
    for (int halign : {0, 1, 2}) {
        SCOPED_TRACE(halign);
        TextParams params = painter->defaults();
        params.halign = halign;
        // The box starts at 100 rather than 0, so a second line placed without the box's offset
        // would show in the left bound.
        Ref<PaintedText> wrapped = painter->create(words, RectF{100, 0, 100 + width, 500}, &params, false);
        RectF bounds = wrapped->laid_out_bounds();
        EXPECT_NEAR(bounds.b - bounds.t, one.h * 2, 0.5f);
        EXPECT_GE(bounds.l, 100 - 0.5f);
        EXPECT_LE(bounds.r, 100 + width + 0.5f);
    }
}

TEST_F(TextPainterTest, HtmlSubsetTagsAndEntities) {
    // Each row pairs markup with plain text that must have the same length and extent. &#65; is
    // decimal and &#x42; hexadecimal, giving A and B. An unknown tag goes but its content stays,
    // and a "<" followed by a space is ordinary text. Colours are not compared here.
    struct Case {
        const char* html;
        const char* plain;
    } cases[] = {
        {"&lt;b&gt; &amp; &#65;&#x42;", "<b> & AB"},
        {"<font face=\"DejaVu Sans\" color=\"#ff0000\">red</font>", "red"},
        {"<blink>kept</blink>", "kept"},
        {"a < b", "a < b"},
        {"x<br>y", "x\ny"},
    };
    for (const Case& c : cases) {
        Ref<PaintedText> html = painter->create(c.html, RectF{0, 0, 1280, 720}, nullptr, true);
        Ref<PaintedText> plain = painter->create(c.plain, RectF{0, 0, 1280, 720}, nullptr, false);
        EXPECT_EQ(html->length(), plain->length()) << c.html;
        RectF a = html->laid_out_bounds(), b = plain->laid_out_bounds();
        EXPECT_NEAR(a.r - a.l, b.r - b.l, 0.5f) << c.html;
        EXPECT_NEAR(a.b - a.t, b.b - b.t, 0.5f) << c.html;
    }
}

TEST_F(TextPainterTest, DisplayDrawsGlyphQuadsInsideItsBracketOnly) {
    Ref<PaintedText> text = painter->create("Hi", RectF{10, 20, 400, 200}, nullptr, false);
    text->display();  // outside a bracket: ignored with a warning
    EXPECT_TRUE(renderer->drawn.empty());
    // Exactly one message, so the test stops before indexing an empty list if nothing was logged.
    ASSERT_EQ(log->messages().size(), 1u);
    EXPECT_EQ(log->messages()[0].type, 0x02u);

    painter->begin_display(Screen());
    text->display();
    painter->end_display();
    EXPECT_EQ(renderer->begins, 1);
    EXPECT_EQ(renderer->ends, 1);
    // One quad for each of the two letters, with no effect set.
    ASSERT_EQ(renderer->drawn.size(), 2u);
    for (const BitmapQuad& q : renderer->drawn) {
        EXPECT_GE(q.l, 10.0f);
        EXPECT_GE(q.t, 20.0f);
        EXPECT_LT(q.r, 400.0f);
        EXPECT_EQ(q.argb, 0xFFFFFFFFu);
        // A quad must take a real, unmirrored strip of the texture.
        EXPECT_LT(q.tl, q.tr);
    }
    ASSERT_EQ(renderer->textures.size(), 1u);
    RecordingTexture& texture = *renderer->textures[0];
    EXPECT_EQ(texture.format, ImageFormat::a8);
    ASSERT_FALSE(texture.updates.empty());
    // The destination check adds the source width to dst_x because an UpdateRect carries the
    // extent only on its source side.
    for (const UpdateRect& r : texture.updates) {  // every upload stays inside the staging image
        EXPECT_GE(r.src_l, 0);
        EXPECT_LE(r.src_r, texture.sourceW);
        EXPECT_LE(r.src_b, texture.sourceH);
        EXPECT_LE(r.dst_x + (r.src_r - r.src_l), texture.width);
    }
    // Drawn again, the glyphs come from the cache without new uploads.
    size_t uploads = texture.updates.size();
    painter->begin_display(Screen());
    text->display();
    painter->end_display();
    // An equal count proves that the second display found both glyphs in the cache.
    EXPECT_EQ(texture.updates.size(), uploads);
    // A texture whose data is lost (a device reset) gets its glyphs uploaded again at the next draw.
    ASSERT_EQ(texture.watchers.size(), 1u);
    // The texture object survives and only its contents count as lost, so the cache must upload
    // into the same texture; the check below reads the same recorder.
    texture.send(TextureWatcher::kDataLost);
    painter->begin_display(Screen());
    text->display();
    painter->end_display();
    EXPECT_GT(texture.updates.size(), uploads);
    // Three displays of two glyphs each, since this test never clears the list.
    EXPECT_EQ(renderer->drawn.size(), 6u);
}

TEST_F(TextPainterTest, GlowDrawsUnderTheGlyphsAsItsCopiesRoundACircleBlendedOneByOne) {
    Ref<PaintedText> text = painter->create("Ag", RectF{0, 0, 100, 100}, nullptr, false);
    TextEffect effect;  // black, radius 4, each copy at alpha 4 x strength (0x10) = 0x40
    effect.argb = 0xFF000000;
    effect.distance_tw = 0;  // centred on the glyphs
    text->set_effect(effect);
    painter->begin_display(Screen());
    text->display();
    painter->end_display();
    // Quads 0 and 1 are the glows and 2 and 3 the glyphs. All glows come first, so the glow of one
    // letter cannot darken its neighbour.
    ASSERT_EQ(renderer->drawn.size(), 4u);  // a glow quad a glyph, then the glyphs
    EXPECT_EQ(renderer->drawn[0].argb, 0xFF000000u) << "the copies' opacity is in the glow's texels";
    EXPECT_EQ(renderer->drawn[2].argb, 0xFFFFFFFFu);

    // The glow must look as the eight copies of each glyph blended one by one over the screen did.
    RecordingTexture& texture = *renderer->textures[0];
    // 0x40 is 64, so one copy covers about 0.251 of what lies below it.
    const float copyAlpha = 0x40 / 255.0f, radius = 4.0f;
    for (int g = 0; g < 2; ++g) {
        const BitmapQuad& glow = renderer->drawn[static_cast<size_t>(g)];
        const BitmapQuad& glyph = renderer->drawn[static_cast<size_t>(g + 2)];
        // The glow's quad must reach one radius past the glyph on each side to hold copies shifted
        // by up to 4 pixels.
        EXPECT_FLOAT_EQ(glow.l, glyph.l - radius);
        EXPECT_FLOAT_EQ(glow.b, glyph.b + radius);
        float worst = 0.0f, most = 0.0f;
        for (int y = static_cast<int>(glow.t); y < static_cast<int>(glow.b); ++y) {
            for (int x = static_cast<int>(glow.l); x < static_cast<int>(glow.r); ++x) {
                // The share of the background still visible after the copies so far. Each copy
                // multiplies it by 1 - alpha x coverage: two full copies leave 0.749 x 0.749 =
                // 0.561, a glow of 0.439, and eight leave about 0.10, a glow of 0.90.
                float through = 1.0f;
                for (int tap = 0; tap < 8; ++tap) {
                    // The copies stand 45 degrees apart and are shifted by whole pixels: for tap
                    // 1, 4 x cos 45° = 2.83 rounds to 3, giving the offset (3, 3).
                    const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(tap) / 8.0f;
                    const int dx = static_cast<int>(std::lround(radius * std::cos(angle)));
                    const int dy = static_cast<int>(std::lround(radius * std::sin(angle)));
                    // A copy moved by (dx, dy) shows at (x, y) what the glyph has at (x - dx, y -
                    // dy), hence the subtraction. Points outside the glyph's quad read 0 and leave
                    // the product as it was.
                    through *= 1.0f - copyAlpha * texture.Under(glyph, x - dx, y - dy);
                }
                worst = std::max(worst, std::abs(texture.Under(glow, x, y) - (1.0f - through)));
                most = std::max(most, texture.Under(glow, x, y));
            }
        }
        // One step of an 8-bit texel is allowed for rounding. The check on the densest texel is
        // needed beside it: if both glyph and glow were blank, the difference would be 0 and pass.
        EXPECT_LE(worst, 1.0f / 255.0f) << "glyph " << g;
        EXPECT_GT(most, copyAlpha) << "where copies overlap the glow is denser than one copy";
    }
}

// Texts asked again in later displays reuse their layouts only where everything asked matches.
TEST_F(TextPainterTest, TextsAskedAgainAreLaidOutForWhatIsAskedNow) {
    // Compared with the first row, the others change the size, the alignment, the rectangle or the
    // string. The last two rows have the same string and differ only in the html flag, so a lookup
    // that left out any of these would return the wrong layout.
    const RectF box{100.0f, 50.0f, 700.0f, 200.0f};
    TextParams big = painter->defaults();
    big.size = 40.0f;
    TextParams right = painter->defaults();
    right.halign = 1;
    struct Case {
        const char* text;
        RectF rect;
        const TextParams* params;
        bool html;
    } cases[] = {{"Credit 01", box, nullptr, false},          {"Credit 01", box, &big, false},
                 {"Credit 01", box, &right, false},           {"Credit 01", {300, 50, 900, 200}, nullptr, false},
                 {"<b>Credit</b> 01", box, nullptr, true},    {"<b>Credit</b> 01", box, nullptr, false}};
    std::vector<RectF> first;
    // The first display records the bounds and the next two must repeat them, since reuse of a
    // layout only shows when the same text is asked again.
    for (int display = 0; display < 3; ++display) {
        painter->begin_display(Screen());
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            Ref<PaintedText> text = painter->create(c.text, c.rect, c.params, c.html);
            const RectF bounds = text->laid_out_bounds();
            // Asked right after create with the same text, parameters and flag, so both ways must
            // agree on the width in each display.
            const SizeF size = painter->measure(c.text, c.params, c.html);
            EXPECT_FLOAT_EQ(bounds.r - bounds.l, size.w) << "case " << i << ", display " << display;
            if (display == 0) {
                first.push_back(bounds);
                // Checks that no two cases have the same left, right and bottom. Without it, a
                // painter that returned one layout for everything would still repeat itself
                // perfectly. The top is no help, as every rectangle starts at 50.
                for (size_t j = 0; j < i; ++j)
                    EXPECT_FALSE(bounds.l == first[j].l && bounds.r == first[j].r && bounds.b == first[j].b)
                        << "case " << i << " was laid out as case " << j;
            } else {
                EXPECT_FLOAT_EQ(bounds.l, first[i].l) << "case " << i;
                EXPECT_FLOAT_EQ(bounds.r, first[i].r) << "case " << i;
                EXPECT_FLOAT_EQ(bounds.b, first[i].b) << "case " << i;
            }
        }
        painter->end_display();
    }
}

// A text drawn again draws what it drew before until its look or the glyph cache changes.
TEST_F(TextPainterTest, ATextDrawnAgainFollowsChangesToItsLookAndToTheCache) {
    Ref<PaintedText> text = painter->create("Ab", RectF{0, 0, 200, 100}, nullptr, false);
    // Clears the list first and returns a copy of it, so an earlier result stays valid for
    // comparison after later draws.
    auto draw = [&] {
        renderer->drawn.clear();
        painter->begin_display(Screen());
        text->display();
        painter->end_display();
        return renderer->drawn;
    };
    auto same = [](const std::vector<BitmapQuad>& a, const std::vector<BitmapQuad>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const BitmapQuad& x, const BitmapQuad& y) {
                   return x.l == y.l && x.t == y.t && x.tl == y.tl && x.tt == y.tt && x.argb == y.argb;
               });
    };
    const std::vector<BitmapQuad> first = draw();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_TRUE(same(draw(), first));

    text->set_color(0xFF00FF00u);
    std::vector<BitmapQuad> green = draw();
    ASSERT_EQ(green.size(), 2u);
    EXPECT_EQ(green[0].argb, 0xFF00FF00u);

    TextEffect effect;
    effect.argb = 0xFF000000;
    text->set_effect(effect);
    // Two glow quads and two glyphs.
    EXPECT_EQ(draw().size(), 4u) << "a glow quad under each glyph";

    text->set_rect(RectF{50, 0, 250, 100});
    std::vector<BitmapQuad> moved = draw();
    ASSERT_EQ(moved.size(), 4u);
    // Index 2 is the first glyph now that two glow quads precede it; in the green draw, made
    // before the effect, it was index 0. The rectangle moved from 0 to 50.
    EXPECT_FLOAT_EQ(moved[2].l, green[0].l + 50);

    text->set_text("Ab");
    EXPECT_TRUE(same(draw(), moved)) << "the same characters again";
    text->set_text("Abc");
    // Three glyphs and their three glows: the effect set earlier survives the change of text.
    EXPECT_EQ(draw().size(), 6u);
    text->set_html("<font color=\"#FF0000\">Abc</font>");
    // The last quad is a glyph, and the colour from the font tag wins over the green given by
    // set_color.
    EXPECT_EQ(draw().back().argb, 0xFFFF0000u);

    // Tells the cache that its textures are gone. The text's remembered quads point into the old
    // texture, so it has to work them out again at the next draw.
    renderer->sinks[0]->on_render_event(RenderEventSink::kResourcesReleased);
    EXPECT_EQ(draw().size(), 6u);
    ASSERT_EQ(renderer->textures.size(), 2u) << "the glyphs go to a new cache texture";
    EXPECT_FALSE(renderer->textures[1]->updates.empty());
}

// Texts at coordinates or sizes that are not numbers are drawn without being kept, and the
// texts kept beside them stay as they were asked.
TEST_F(TextPainterTest, TextsAtCoordinatesThatAreNotNumbersAreNotKept) {
    // NaN is not equal even to itself, so an entry stored under it could never be found again and
    // would only take up room.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TextParams odd = painter->defaults();
    odd.size = nan;
    const RectF box{100.0f, 50.0f, 700.0f, 200.0f};
    RectF first{};
    for (int display = 0; display < 3; ++display) {
        painter->begin_display(Screen());
        // An ordinary number between two NaNs mixes texts that can be kept with ones that cannot;
        // its box has no width, since both edges are 10.
        for (float at : {nan, 10.0f, nan}) {
            painter->create("Credit", RectF{at, 0, at, 100}, nullptr, false)->display();
            painter->create("Credit", box, &odd, false)->display();
            painter->measure("Credit", &odd, false);
        }
        // Asked after the odd texts in each display, so any damage they did to the remembered
        // layouts would show as bounds that differ from the first display.
        const RectF bounds = painter->create("Credit", box, nullptr, false)->laid_out_bounds();
        if (display == 0) first = bounds;
        EXPECT_FLOAT_EQ(bounds.l, first.l);
        EXPECT_FLOAT_EQ(bounds.r, first.r);
        painter->end_display();
    }
    // Shows that the bounds compared above were real: it fails for an empty text and also for NaN,
    // as any comparison with NaN is false.
    EXPECT_GT(first.r, first.l);
}

// A text asked as an earlier one was takes nothing from what was done to that one after it was
// asked: neither its later colour nor its effect.
TEST_F(TextPainterTest, ATextAskedAgainTakesOnlyWhatIsAskedNow) {
    TextEffect glow;
    glow.argb = 0xFF000000;
    // Each plain step follows one that gave its text an effect or a colour, so a leftover shows at
    // once: step 1 would draw 4 quads if it took the glow of step 0, and step 3 would be green if
    // it took the colour of step 2.
    struct Step {
        bool effect;
        uint32_t recolour;  // 0: none
        size_t quads;
        uint32_t glyphColour;
    } steps[] = {{true, 0, 4, 0xFFFFFFFFu}, {false, 0, 2, 0xFFFFFFFFu}, {true, 0xFF00FF00u, 4, 0xFF00FF00u},
                 {false, 0, 2, 0xFFFFFFFFu}, {true, 0, 4, 0xFFFFFFFFu}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        renderer->drawn.clear();
        painter->begin_display(Screen());
        // The text of the previous step was released at the end of the loop body, so only what the
        // painter itself remembers can carry over.
        Ref<PaintedText> text = painter->create("Ab", RectF{0, 0, 200, 100}, nullptr, false);
        if (step.effect) text->set_effect(glow);
        if (step.recolour) text->set_color(step.recolour);
        text->display();
        painter->end_display();
        ASSERT_EQ(renderer->drawn.size(), step.quads) << "step " << i;
        // Glyphs are drawn after glows, so the last quad has the glyph's colour whether or not
        // there is an effect.
        EXPECT_EQ(renderer->drawn.back().argb, step.glyphColour) << "step " << i;
    }
}

// The same quads: place, texture corner, extent and colour.
bool SameQuads(const std::vector<BitmapQuad>& a, const std::vector<BitmapQuad>& b) {
    auto same = [](const BitmapQuad& x, const BitmapQuad& y) {
        return x.l == y.l && x.t == y.t && x.r == y.r && x.tl == y.tl && x.argb == y.argb;
    };
    // The sizes must be compared first: std::equal reads as many quads from b as a has, and would
    // run past the end of a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same);
}

// Texts asked the same at once share what was worked out for them: a change to one of them, or
// an effect given to it, shows in that text alone, and a text asked the same later takes none of it.
TEST_F(TextPainterTest, AChangeToOneOfTextsAskedTheSameLeavesTheOthersAsAsked) {
    const RectF box{0, 0, 200, 100};
    // Returns a copy, because the next call clears the list. It takes a plain reference, so a text
    // created inside the call's argument lives until the full expression ends.
    auto drawnBy = [&](PaintedText& text) {
        renderer->drawn.clear();
        painter->begin_display(Screen());
        text.display();
        painter->end_display();
        return renderer->drawn;
    };
    TextEffect glow;
    glow.argb = 0xFF000000;
    TextFormat bigger;
    bigger.has = TextFormat::kSize;
    // The size is given in twentieths, so 40 x 20 = 800 asks for a size of 40, twice the default
    // of 20. Only fields whose bit is set in has are meant to apply.
    bigger.size_tw = 40 * 20;
    const struct {
        const char* name;
        std::function<void(PaintedText&)> apply;
    } changes[] = {
        {"colour", [](PaintedText& t) { t.set_color(0xFF00FF00u); }},
        {"text", [](PaintedText& t) { t.set_text("Abc"); }},
        {"rect",
         [](PaintedText& t) {
             t.set_rect({50, 0, 250, 100});
         }},
        {"format", [&bigger](PaintedText& t) { t.set_format(bigger); }},
        {"effect", [&glow](PaintedText& t) { t.set_effect(glow); }},
    };
    // The reference for all five changes: two white glyphs with no effect.
    const std::vector<BitmapQuad> asked = drawnBy(*painter->create("Ab", box, nullptr, false));
    ASSERT_EQ(asked.size(), 2u);
    for (const auto& change : changes) {
        // Both texts exist before the change is applied, so they can share a layout at the moment
        // one of them is altered.
        Ref<PaintedText> changed = painter->create("Ab", box, nullptr, false);
        Ref<PaintedText> other = painter->create("Ab", box, nullptr, false);
        change.apply(*changed);
        EXPECT_FALSE(SameQuads(drawnBy(*changed), asked)) << change.name;
        EXPECT_TRUE(SameQuads(drawnBy(*other), asked)) << change.name;
        EXPECT_TRUE(SameQuads(drawnBy(*painter->create("Ab", box, nullptr, false)), asked)) << change.name;
        // Drawn once more after the other texts, to catch a change that was lost when they were
        // drawn from the shared layout.
        EXPECT_FALSE(SameQuads(drawnBy(*changed), asked)) << change.name << ", drawn again";
    }
}

TEST_F(TextPainterTest, FullCacheClearsTheLeastRecentlyUsedTextureOrSkips) {
    // Replaces the fixture's painter, renderer and log. Sinks and messages read below therefore
    // belong to this small cache alone.
    MakePainter(GlyphCacheConfig{32, 32, 1, 48, 2, 64, 64});
    Ref<PaintedText> first = painter->create("ABCDEFGH", RectF{0, 0, 1280, 720}, nullptr, false);
    Ref<PaintedText> second = painter->create("abcdefgh", RectF{0, 0, 1280, 720}, nullptr, false);
    painter->begin_display(Screen());
    first->display();
    painter->end_display();
    size_t firstDrawn = renderer->drawn.size();
    EXPECT_GT(firstDrawn, 0u);
    EXPECT_LT(firstDrawn, 8u);  // the one small texture cannot hold them all in one display
    // Glyphs left out for lack of room are reported, not dropped in silence.
    EXPECT_FALSE(log->messages().empty());

    renderer->drawn.clear();
    painter->begin_display(Screen());
    second->display();  // the texture was not used in this display: it is cleared and refilled
    painter->end_display();
    EXPECT_GT(renderer->drawn.size(), 0u);
    // Making room reused the one texture; no second one was created beside it.
    EXPECT_EQ(painter->cache_texture_count(), 1);

    // The release empties the cache at once, without waiting for the next display.
    renderer->sinks[0]->on_render_event(RenderEventSink::kResourcesReleased);
    EXPECT_EQ(painter->cache_texture_count(), 0);
}

// The ink of a drawn glyph quad as rows of '#' (covered) and '.'.
std::string Ink(RecordingTexture& texture, const BitmapQuad& q) {
    std::string ink;
    for (int y = static_cast<int>(q.t); y < static_cast<int>(q.b); ++y) {
        // Half coverage is the threshold that turns smoothed edges into plain on and off. The line
        // break after each row makes the quad's width and height part of the string, so equal
        // strings mean equal size as well as equal ink.
        for (int x = static_cast<int>(q.l); x < static_cast<int>(q.r); ++x)
            ink += texture.Under(q, x, y) > 0.5f ? '#' : '.';
        ink += '\n';
    }
    return ink;
}

// Characters the text's face lacks come from an installed face that has them (setup installs a
// Japanese one): each Japanese character of a Latin text draws its own glyph, never the Latin
// face's missing-glyph box, which is the same for every character. A tab is a blank.
TEST_F(TextPainterTest, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
    // The numbers are the index of the first Japanese character, how many follow from there, and
    // the quads expected in all. In "F1:表示解除" three Latin characters come first, then four
    // Japanese ones, 7 in total. The tab draws no quad, so "A\tB" gives 2 quads for 3 characters,
    // and with no Japanese characters it skips the shape loop.
    struct Case {
        const char* text;
        size_t firstJapanese, japanese, glyphs;
    } cases[] = {{"Aあ漢B", 1, 2, 4}, {"F1:表示解除", 3, 4, 7}, {"A\tB", 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        renderer->drawn.clear();
        Ref<PaintedText> text = painter->create(c.text, RectF{0, 0, 1280, 720}, nullptr, false);
        painter->begin_display(Screen());
        text->display();
        painter->end_display();
        ASSERT_EQ(renderer->drawn.size(), c.glyphs);
        // Glyphs of both faces share one cache texture, which lets the loop read all ink from
        // texture 0.
        ASSERT_EQ(renderer->textures.size(), 1u);
        std::set<std::string> shapes;
        for (size_t i = c.firstJapanese; i < c.firstJapanese + c.japanese; ++i) {
            const std::string ink = Ink(*renderer->textures[0], renderer->drawn[i]);
            // More than 20 covered pixels rules out a blank glyph. The set below then rules out
            // the missing-glyph box: drawn for several characters, it would collapse into one
            // entry and leave fewer shapes than characters.
            EXPECT_GT(std::count(ink.begin(), ink.end(), '#'), 20) << "glyph " << i << ":\n" << ink;
            shapes.insert(ink);
        }
        EXPECT_EQ(shapes.size(), c.japanese) << "two characters drew the same box";
    }
}

TEST_F(TextPainterTest, FormatSetsSizeAndLetterSpacingOfARange) {
    Ref<PaintedText> text = painter->create("WW", RectF{0, 0, 1280, 720}, nullptr, false);
    // The rectangle starts at 0, so the right bound is also the text's width.
    float plain = text->laid_out_bounds().r;
    TextFormat spacing;
    spacing.has = TextFormat::kSpacing;
    spacing.spacing_tw = 150;  // 7.5 points after every glyph but the last
    text->set_format(spacing);
    // Two letters have one gap between them, so the spacing of 150 / 20 = 7.5 is added once.
    EXPECT_NEAR(text->laid_out_bounds().r, plain + 7.5f, 0.01f);
    TextFormat size;
    size.has = TextFormat::kSize;
    size.size_tw = 800;
    text->set_format(size);
    // The size of 800 is 800 / 20 = 40, and a line is taller than its nominal size, so the bottom
    // must lie below 40.
    EXPECT_GT(text->laid_out_bounds().b, 40.0f);
}

}  // namespace
}  // namespace uikit
