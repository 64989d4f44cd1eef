// Movie display through a recording renderer: the exact calls of one display of a fixture with
// every kind of object, nested masks and blend fallbacks; the background's alpha; textures that
// cannot be made yet; textures and resources the renderer lets go.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/testing/capture_log.h"
#include "uikit/testing/draw_fixture.h"
#include "uikit/testing/memory_file_opener.h"
#include "uikit/testing/recording_renderer.h"

namespace uikit {
namespace {

using testing::DrawImageLoader;
using testing::kDrawMovie;

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        opener = make_ref<testing::MemoryFileOpener>();
        renderer = make_ref<testing::RecordingRenderer>();
        log = make_ref<testing::CaptureLog>();
        RenderCaps caps = testing::RecordingRenderer::full_caps();
        caps.blend_modes &= ~RenderCaps::blend_bit(BlendMode::screen);
        renderer->set_caps(caps);
    }

    // The movie's instance with its first frame built, drawn on the renderer.
    Ref<Movie> Load(const char* text) {
        opener->put("ui/draw.gfx", text);
        Loader loader(opener);
        loader.set_slot(Slot::log, log);
        loader.set_slot(Slot::image_loader, make_ref<DrawImageLoader>());
        loader.set_slot(Slot::render, make_ref<RenderSlot>(renderer));
        if (library) loader.set_slot(Slot::font_library, library);
        Ref<MovieDef> def = loader.create_movie("ui/draw.gfx", 0);
        if (!def) return nullptr;
        Ref<Movie> movie = def->create_instance(true);
        Viewport viewport;
        viewport.buf_w = viewport.width = 320;
        viewport.buf_h = viewport.height = 240;
        movie->set_viewport(viewport);
        return movie;
    }

    // The record of one display.
    std::vector<std::string> Display(Movie& movie) {
        renderer->take_record();
        movie.display();
        return renderer->take_record();
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        return text;
    }
    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
        size_t n = 0;
        for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
        return n;
    }
    size_t Warnings() const {
        size_t n = 0;
        for (const auto& m : log->messages()) n += m.type == 0x02;
        return n;
    }

    Ref<testing::MemoryFileOpener> opener;
    Ref<FontLibrary> library;  // put in the loader's slots when set
    Ref<testing::RecordingRenderer> renderer;
    Ref<testing::CaptureLog> log;
};

// The fill of a shape sets its matrix (1/16 px units) and colour transform first; its outline
// follows without setting them again. Images and gradients upload once; the text's glow pass is
// drawn before its glyphs; nested masks are entered with modes 0 and 1 and left with 2, then
// disabled; `screen`, which this renderer lacks, draws as normal with one warning.
TEST_F(DrawTest, OneDisplayMakesTheseCallsInPaintOrder) {
    Ref<Movie> movie = Load(kDrawMovie);
    ASSERT_TRUE(movie) << log->text();
    const char* expected = R"(caps
user_matrix 1 0 0 0 1 0
begin_display bg=FF203040 vp=0,0,320x240 stage=0,320,0,240
matrix 0.0625 0 10 0 0.0625 20
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FF3060C0
vertices n=16 fmt=1
indices n=42 fmt=1
tri_list v=16 i=42
fill_off
line_color FFFFFFFF
vertices n=17 fmt=1
line_strip n=16
line_off
create_texture tex=1
init_image tex=1 RGBA32 2x2
matrix 0.0625 0 120 0 0.0625 20
cxform mul=1,1,1,1 add=0,0,0,0
fill_bitmap tex=1 clamp linear texels=0.0625 0 0 0 0.0625 0
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
create_texture tex=2
init_image tex=2 RGBA32 256x1
matrix 0.0625 0 0 0 0.0625 100
cxform mul=1,1,1,1 add=0,0,0,0
fill_bitmap tex=2 clamp linear texels=0.25 0 0 0 0 0.5
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
add_sink
create_texture tex=3
init_dynamic tex=3 A8 1024x1024 mips=1
update tex=3 level=0 n=2
update tex=3 level=0 n=2
bitmaps tex=3 n=2 matrix 1 0 10 0 1 150
bitmaps tex=3 n=2 matrix 1 0 10 0 1 150
begin_mask 0
matrix 0.0625 0 200 0 0.0625 100
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FFFFFFFF
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
end_mask
begin_mask 1
matrix 0.0625 0 202 0 0.0625 102
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FFFFFFFF
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
end_mask
matrix 0.0625 0 207 0 0.0625 107
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FFFFFF00
vertices n=12 fmt=1
indices n=30 fmt=1
tri_list v=12 i=30
fill_off
begin_mask 2
matrix 0.0625 0 202 0 0.0625 102
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FFFFFFFF
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
end_mask
disable_mask
push_blend 8
matrix 0.0625 0 0 0 0.0625 0
cxform mul=1,1,1,1 add=0,0,0,0
fill_color FFFF0000
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
pop_blend
matrix 0.0625 0 0 0 0.0625 0
cxform mul=1,1,1,0.5 add=0,0,0,0
fill_color FF00FF00
vertices n=4 fmt=1
indices n=6 fmt=1
tri_list v=4 i=6
fill_off
end_display
)";
    EXPECT_EQ(Joined(Display(*movie)), expected);
    EXPECT_EQ(Warnings(), 1u) << log->text();

    // The next display reuses every texture and uploads nothing; the warning is not repeated.
    const std::vector<std::string> again = Display(*movie);
    EXPECT_EQ(Count(again, "create_texture") + Count(again, "init_") + Count(again, "update"), 0u) << Joined(again);
    EXPECT_EQ(Count(again, "bitmaps tex=3"), 2u);
    EXPECT_EQ(Warnings(), 1u);
}

// Without stencil masks, or nested deeper than eight, a mask is ignored (its shape is not drawn,
// what it masks is) with one warning.
TEST_F(DrawTest, MasksTheRendererCannotDrawAreIgnoredWithOneWarning) {
    std::string deep =
        "gfx 1\nstage 100 100\nsymbol L0\n  rect m 0 0 10 10\n  rect dot 0 0 2 2 fill #FF0000\n  mask m\nend\n";
    for (int level = 1; level <= 9; ++level) {
        deep += "symbol L" + std::to_string(level) + "\n  rect m 0 0 10 10\n  use c L" + std::to_string(level - 1) +
                " 0 0\n  mask m\nend\n";
    }
    deep += "root\n  use top L9 0 0\nend\n";
    struct Case {
        const char* what;
        const char* movie;
        bool stencil;
        size_t begins;  // begin_mask calls in one display
    } cases[] = {
        {"no stencil", kDrawMovie, false, 0},
        {"ten nested", deep.c_str(), true, 8 + 7},  // eight in, seven unnested on the way out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        RenderCaps caps = testing::RecordingRenderer::full_caps();
        if (!c.stencil) caps.cap_bits &= ~RenderCaps::kStencilMasks;
        renderer->set_caps(caps);
        Ref<Movie> movie = Load(c.movie);
        ASSERT_TRUE(movie) << log->text();
        for (int display = 0; display < 2; ++display) {
            const std::vector<std::string> record = Display(*movie);
            EXPECT_EQ(Count(record, "begin_mask"), c.begins) << Joined(record);
            EXPECT_EQ(Count(record, "disable_mask"), c.begins ? 1u : 0u);
            EXPECT_GE(Count(record, "fill_color FFFF"), 1u) << "the masked shapes are drawn";
        }
        EXPECT_EQ(Warnings(), 1u) << log->text();
    }
}

TEST_F(DrawTest, BackgroundIsTheStageColourWithTheInstancesAlpha) {
    struct Case {
        float alpha;
        const char* begin;
    } cases[] = {
        {0.0f, "begin_display bg=00000000 "},  // no background at all
        {0.5f, "begin_display bg=80203040 "},
        {1.0f, "begin_display bg=FF203040 "},
        {-1.0f, "begin_display bg=00000000 "},  // clamped
    };
    Ref<Movie> movie = Load(kDrawMovie);
    ASSERT_TRUE(movie);
    for (const Case& c : cases) {
        movie->set_background_alpha(c.alpha);
        const std::vector<std::string> record = Display(*movie);
        EXPECT_EQ(Count(record, c.begin), 1u) << c.alpha << "\n" << Joined(record);
    }
}

// A renderer that cannot make textures now: the image, the gradient and the text are left out of
// that display only, and drawn once it can again.
TEST_F(DrawTest, ItemsWithoutATextureAreSkippedAndTriedAgainNextDisplay) {
    Ref<Movie> movie = Load(kDrawMovie);
    ASSERT_TRUE(movie);
    renderer->fail_create_after(0);
    const std::vector<std::string> failed = Display(*movie);
    EXPECT_EQ(Count(failed, "fill_bitmap") + Count(failed, "bitmaps"), 0u) << Joined(failed);
    EXPECT_GE(Count(failed, "create_texture null"), 3u) << "image, gradient and glyphs each asked";
    EXPECT_EQ(Count(failed, "fill_color FF3060C0"), 1u) << "the rest is drawn";
    EXPECT_EQ(Count(failed, "end_display"), 1u);

    renderer->fail_create_after(-1);
    renderer->fail_init_every(1);  // made, but refusing their pixels
    const std::vector<std::string> refused = Display(*movie);
    EXPECT_EQ(Count(refused, "fill_bitmap") + Count(refused, "bitmaps"), 0u) << Joined(refused);

    renderer->fail_init_every(0);
    const std::vector<std::string> recovered = Display(*movie);
    EXPECT_EQ(Count(recovered, "fill_bitmap"), 2u) << Joined(recovered);
    EXPECT_EQ(Count(recovered, "bitmaps tex="), 2u);
}

// The program's events: resources released (render event 1) remakes every texture; a texture's
// data lost (1) re-uploads its pixels into it; its renderer released (2) makes a new one.
TEST_F(DrawTest, TexturesTheRendererLetsGoAreMadeAgainWithTheirPixels) {
    Ref<Movie> movie = Load(kDrawMovie);
    ASSERT_TRUE(movie);
    Display(*movie);
    ASSERT_EQ(renderer->textures().size(), 3u);
    testing::MemoryTexture& image = *renderer->textures()[0];
    const std::vector<uint8_t> pixels = image.pixels();
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_EQ(image.watcher_count(), 1u);

    renderer->release_resources();
    std::vector<std::string> record = Display(*movie);
    EXPECT_EQ(Count(record, "create_texture"), 3u) << Joined(record);
    EXPECT_EQ(Count(record, "init_image tex=4 RGBA32 2x2"), 1u);
    EXPECT_EQ(Count(record, "init_image tex=5 RGBA32 256x1"), 1u);
    EXPECT_EQ(Count(record, "update tex=6"), 2u) << "the glyphs are uploaded again";
    EXPECT_EQ(Count(record, "bitmaps tex=6"), 2u);
    EXPECT_EQ(renderer->textures()[3]->pixels(), pixels);

    testing::MemoryTexture& remade = *renderer->textures()[3];
    remade.send_event(TextureWatcher::kDataLost);
    ASSERT_NE(remade.pixels(), pixels);
    record = Display(*movie);
    EXPECT_EQ(Count(record, "create_texture"), 0u) << Joined(record);
    EXPECT_EQ(Count(record, "init_image tex=4"), 1u);
    EXPECT_EQ(remade.pixels(), pixels);

    remade.send_event(TextureWatcher::kRendererReleased);
    EXPECT_EQ(remade.watcher_count(), 0u);
    record = Display(*movie);
    EXPECT_EQ(Count(record, "create_texture tex=7"), 1u) << Joined(record);
    EXPECT_EQ(Count(record, "init_image tex=7 RGBA32 2x2"), 1u);
    EXPECT_EQ(Count(record, "fill_bitmap tex=7"), 1u);
    EXPECT_EQ(renderer->textures()[6]->pixels(), pixels);
}

// A field's font name is one of its movie's `font` lines or of the font library in its slots: its
// glyphs are those of the family the line names (not the fallback's), line for line.
TEST_F(DrawTest, TextFieldsDrawWithTheirMoviesFontLinesAndTheFontLibrarys) {
    opener->put("ui/installed.gfx", "gfx 1\nstage 8 8\nfont \"Caption\" family \"DejaVu Sans Mono\"\n");
    Ref<MovieDef> installed = Loader(opener).create_movie("ui/installed.gfx", 0);
    ASSERT_TRUE(installed);
    library = make_ref<FontLibrary>();
    library->add_fonts(*installed, false);
    Ref<Movie> movie = Load(R"(gfx 1
stage 320 240
font "Title" family "DejaVu Serif"
root
  text named 0 0 300 30 font "Title" size 20 "Wavy"
  text serif 0 40 300 30 font "DejaVu Serif" size 20 "Wavy"
  text installed 0 80 300 30 font "Caption" size 20 "Wavy"
  text mono 0 120 300 30 font "DejaVu Sans Mono" size 20 "Wavy"
  text sans 0 160 300 30 font "DejaVu Sans" size 20 "Wavy"
end
)");
    ASSERT_TRUE(movie) << log->text();
    Display(*movie);
    const std::vector<BitmapQuad> quads = renderer->take_quads();
    ASSERT_EQ(quads.size(), 5u * 4u) << "four glyphs a field";
    // Each field's glyph boxes, in the field's own space.
    std::vector<std::vector<float>> fields(5);
    for (size_t i = 0; i < quads.size(); ++i) {
        const BitmapQuad& q = quads[i];
        fields[i / 4].insert(fields[i / 4].end(), {q.l, q.t, q.r, q.b});
    }
    EXPECT_EQ(fields[0], fields[1]) << "the movie's font line";
    EXPECT_EQ(fields[2], fields[3]) << "the font library's";
    EXPECT_NE(fields[0], fields[4]);
    EXPECT_NE(fields[2], fields[4]);
    EXPECT_EQ(Warnings(), 0u) << log->text();
}

}  // namespace
}  // namespace uikit
