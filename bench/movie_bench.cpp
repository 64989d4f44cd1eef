// A UI movie played the game's way, one frame per iteration: advance by one frame interval, then
// display into a renderer that only counts its calls, on one core. The movie is a menu of 150
// display objects (25 animated item clips of 5 shapes each, every shape kind among them) and 6
// text fields. Goals: at most 250 microseconds per frame (`frame_us`); with 50 `on_frame` handlers
// in the movie's script at most 400.
//   build/bench/movie_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>

#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/movie.h"
#include "uikit/render.h"

namespace {

constexpr int kItems = 25;  // clips of five shapes: 150 objects
constexpr int kTextFields = 6;
constexpr int kFps = 60;
constexpr int kRootFrames = 600;
constexpr int kMaxCatchup = 2;
constexpr const char* kMoviePath = "bench/menu.gfx";

// The menu: items slide in on the root timeline and pulse on their own; the script can hang an
// `on_frame` handler on every item clip and on its icon (2 x 25 = 50).
std::string MenuMovie() {
    char line[256];
    std::string text = "gfx 1\nstage 1280 720 fps " + std::to_string(kFps) + " bg #102030\n";
    text +=
        "symbol item frames 60 loop 1\n"
        "  rect back 0 0 360 22 fill #203040CC line #FFFFFF radius 6\n"
        "  gradient shade 2 2 356 8 #FFFFFF40 #FFFFFF00 vertical\n"
        "  ellipse icon 12 11 8 8 fill #FFD040\n"
        "  poly arrow 340 5 fill #FFFFFF pts 0 0 10 6 0 12\n"
        "  line rule 24 20 #80A0C0 pts 0 0 300 0\n"
        "  key 0 icon alpha 1\n  key 30 icon alpha 0.4 ease inout\n  key 59 icon alpha 1 ease inout\n"
        "  key 0 arrow x 340\n  key 30 arrow x 346 ease out\n  key 59 arrow x 340 ease in\n"
        "end\n";
    text += "root frames " + std::to_string(kRootFrames) + "\n";
    for (int i = 1; i <= kItems; ++i) {
        std::snprintf(line, sizeof line,
                      "  use item%d item %d %d\n  key 0 item%d x -360\n  key 40 item%d x %d ease out\n", i,
                      40 + (i % 3) * 400, 20 + ((i - 1) / 3) * 80, i, i, 40 + (i % 3) * 400);
        text += line;
    }
    for (int t = 1; t <= kTextFields; ++t) {
        std::snprintf(line, sizeof line, "  text caption%d 40 %d 400 28 size 18 color #FFFFFF \"Menu entry %d\"\n", t,
                      680 - t * 30, t);
        text += line;
    }
    text += "end\nscript\n";
    std::snprintf(line, sizeof line, "function attach_handlers()\n  for i = 1, %d do\n", kItems);
    text += line;
    text +=
        "    local item = _root['item' .. i]\n"
        "    item.on_frame = function(self) self.rot = self.rot + 0.5 end\n"
        "    item.icon.on_frame = function(self) self.sx = 1 + (self.sx % 0.5) end\n"
        "  end\n"
        "end\n";
    return text;
}

class MovieOpener final : public uikit::FileOpener {
public:
    explicit MovieOpener(std::string text) : text_(std::move(text)) {}
    uikit::Ref<uikit::File> open(const char* path) override { return uikit::make_ref<uikit::MemoryFile>(path, text_); }

private:
    std::string text_;
};

// A texture that keeps nothing.
class CountingTexture final : public uikit::Texture {
public:
    explicit CountingTexture(uikit::Renderer& renderer) : renderer_(renderer) {}
    bool init_dynamic(int, int, uikit::ImageFormat, int, int, int) override { return true; }
    bool init_image(const uikit::ImageView*, int, int) override { return true; }
    void update(int, int, const uikit::UpdateRect*, const uikit::ImageView*) override {}
    uikit::Renderer* renderer() override { return &renderer_; }
    bool is_valid() const override { return true; }
    void add_watcher(uikit::TextureWatcher*) override {}
    void remove_watcher(uikit::TextureWatcher*) override {}

private:
    uikit::Renderer& renderer_;
};

// A renderer that counts the calls that draw and does nothing else.
class CountingRenderer final : public uikit::Renderer {
public:
    void caps(uikit::RenderCaps& out) override {
        out.cap_bits |=
            uikit::RenderCaps::kStencilMasks | uikit::RenderCaps::kAlphaTextures | uikit::RenderCaps::kRectUpdates;
        out.vertex_formats |= uikit::RenderCaps::vertex_format_bit(uikit::VertexFormat::xy16);
        out.blend_modes |= 0xFFFFu;
        out.max_texture = 4096;
    }
    uikit::Ref<uikit::Texture> create_texture() override { return uikit::make_ref<CountingTexture>(*this); }
    void begin_display(uint32_t, const uikit::Viewport&, float, float, float, float) override {}
    void end_display() override {}
    void set_matrix(const uikit::Matrix2x3&) override {}
    void set_user_matrix(const uikit::Matrix2x3&) override {}
    void set_cxform(const uikit::ColorXform&) override {}
    void push_blend(uikit::BlendMode) override {}
    void pop_blend() override {}
    void set_vertices(const void*, int, uikit::VertexFormat) override {}
    void set_indices(const void*, int, uikit::IndexFormat) override {}
    void release_cached() override {}
    void draw_tri_list(int, int, int, int, int) override { ++draws; }
    void draw_line_strip(int, int) override { ++draws; }
    void line_style_off() override {}
    void line_style_color(uint32_t) override {}
    void fill_style_off() override {}
    void fill_style_color(uint32_t) override {}
    void fill_style_bitmap(const uikit::FillTexture&) override {}
    void fill_style_gouraud(int, const uikit::FillTexture*, const uikit::FillTexture*,
                            const uikit::FillTexture*) override {}
    void draw_bitmaps(const uikit::BitmapQuad*, int, int, int count, uikit::Texture*,
                      const uikit::Matrix2x3&) override {
        ++draws;
        quads += count;
    }
    void begin_mask(int) override {}
    void end_mask() override {}
    void disable_mask() override {}
    void release_resources() override {}
    bool add_event_sink(uikit::RenderEventSink*) override { return true; }
    void remove_event_sink(uikit::RenderEventSink*) override {}

    long draws = 0;
    long quads = 0;
};

double ThreadCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// Loads the menu, then plays one frame per iteration; `handlers` hangs the 50 handlers first.
void PlayMenu(benchmark::State& state, bool handlers) {
    uikit::Loader loader(uikit::make_ref<MovieOpener>(MenuMovie()));
    auto renderer = uikit::make_ref<CountingRenderer>();
    loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(renderer));
    uikit::Ref<uikit::MovieDef> def = loader.create_movie(kMoviePath, 0);
    uikit::Ref<uikit::Movie> movie = def ? def->create_instance(true) : nullptr;
    if (!movie) {
        state.SkipWithError("the menu movie did not load");
        return;
    }
    uikit::Viewport viewport;
    viewport.buf_w = viewport.width = 1280;
    viewport.buf_h = viewport.height = 720;
    movie->set_viewport(viewport);
    if (handlers && !movie->invoke("attach_handlers", nullptr, nullptr, 0)) {
        state.SkipWithError("attach_handlers failed");
        return;
    }
    // One display first: the glyphs are cached and the shapes' textures made before timing.
    movie->display();
    const long drawsBefore = renderer->draws;
    const float interval = 1.0f / kFps;
    const double cpuStart = ThreadCpuSeconds();
    for (auto _ : state) {
        movie->advance(interval, kMaxCatchup);
        movie->display();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["frame_us"] = (ThreadCpuSeconds() - cpuStart) * 1e6 / frames;
    state.counters["draws_per_frame"] = static_cast<double>(renderer->draws - drawsBefore) / frames;
}

void BM_MenuFrame(benchmark::State& state) { PlayMenu(state, false); }
void BM_MenuFrameWithFiftyHandlers(benchmark::State& state) { PlayMenu(state, true); }
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuFrameWithFiftyHandlers)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
