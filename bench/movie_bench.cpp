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

#include "menu_movie.h"
#include "uikit/loader.h"
#include "uikit/memory_file.h"
#include "uikit/movie.h"
#include "uikit/render.h"

namespace {

using menu_movie::kFps;
using menu_movie::kMaxCatchup;
using menu_movie::kMoviePath;
using menu_movie::MenuMovie;
using menu_movie::MovieOpener;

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
