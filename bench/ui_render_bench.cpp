// The UI renderer back-end drawing the menu movie of movie_bench (150 display objects and 6 text
// fields at 1280 x 720), one frame per iteration through the game's renderer frame: the movie
// advances by one frame interval in the game update and is displayed through the back-end in the
// draw. On the tests' recording device (no OpenGL), the frame's CPU on the calling thread, which
// renders it as the render thread does (`render_cpu_ms`, goal at most 0.5), and the heap
// allocations per frame after the first, of operator new (`new_per_frame`) and of the kit's heap
// (`kit_allocs_per_frame`): goal 0 for what the back-end draws, the movie's display
// (`display_new_per_frame`); the whole frame's count holds the kit's advance and the device's
// target binding too. On the offscreen OpenGL device, the calling thread's CPU per frame
// (`calling_cpu_ms`, goal at most 1.2), with the software rasteriser's threads
// (`rasteriser_cpu_ms`) and the rest apart. `display_cpu_ms` is the display's share of the
// calling thread's CPU on either device.
//
// On the offscreen device the OpenGL calls of the frames are kept (gl_capture.h) and replayed
// into a context of their own with no engine around them, in rounds: kRoundFrames measured
// frames, not kept; as many more frames kept (not measured, as keeping costs); then those kept
// replayed. `replay_cpu_ms` is the replay's CPU per frame, the driver's own cost of the frames'
// calls; `engine_cpu_ms` is calling_cpu_ms less it, what the engine, the back-end and the
// graphics stand-in add. `draws_per_frame` and `replay_draws_per_frame` show that both draw
// the same.
//   build/bench/ui_render_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <stdlib.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "bench_support.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "engine/platform/device_impl_local.h"
#include "gfx/recording.h"
#include "gl_capture.h"
#include "menu_movie.h"
#include "ui/grenderer_gravn_impl.h"
#include "uikit/loader.h"
#include "uikit/movie.h"

// Every operator new of the process is counted; the bench reads the count around its frames. The
// replacements stay out of line, so that the compiler never pairs an inlined malloc or free with a
// new or delete.
namespace {
std::atomic<uint64_t> g_news{0};
}  // namespace

[[gnu::noinline]] void* operator new(size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using application::GRendererGravnImpl;
using bench_support::CpuByKind;
using bench_support::CpuSnapshot;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr vorlin::ClearRecord kFrameClear{0xFF000000, 1.0f, 0, vorlin::kClearColour};
// Measured frames between two replays on the offscreen device, and frames kept for each replay.
constexpr int kRoundFrames = 20;

uint64_t KitAllocations() {
    uikit::HeapStats stats{};
    uikit::heap_stats(stats);
    return stats.c[0];
}

// The game update: the movie advances by one frame interval.
class MovieAdvance final : public application::FrameUpdater {
public:
    explicit MovieAdvance(uikit::Movie& movie) : movie_(movie) {}
    void Update(vorlin::VrDevice&) override { movie_.advance(1.0f / menu_movie::kFps, menu_movie::kMaxCatchup); }

private:
    uikit::Movie& movie_;
};

// The draw: the cleared screen target, the scissor off and the movie on top. The display alone
// (the kit's display lists through the back-end) is watched: its CPU and its operator news.
class MovieDraw final : public application::FrameUpdater {
public:
    explicit MovieDraw(uikit::Movie& movie) : movie_(movie) {}
    void Update(vorlin::VrDevice& device) override {
        vorlin::platform::DeviceBase& platform = *device.Platform();
        platform.BindScreenTarget();
        platform.SetScissor(nullptr);
        platform.Clear(kFrameClear);
        const double start = bench_support::CallingThreadCpuSeconds();
        const uint64_t news = g_news.load(std::memory_order_relaxed);
        movie_.display();
        displayNews += g_news.load(std::memory_order_relaxed) - news;
        displaySeconds += bench_support::CallingThreadCpuSeconds() - start;
    }

    uint64_t displayNews = 0;
    double displaySeconds = 0;

private:
    uikit::Movie& movie_;
};

// The game's renderer on a device of the given back end with the back-end made on it, and the
// menu loaded onto the back-end and played by the renderer's frame.
class MenuOnDevice {
public:
    explicit MenuOnDevice(gfx::Backend backend) : renderer_([] { return uint64_t{0}; }) {
        vorlin::platform::WindowSettings settings;
        settings.screenTargetWidth = settings.clientWidth = kScreenWidth;
        settings.screenTargetHeight = settings.clientHeight = kScreenHeight;
        settings.startWindowed = true;
        gfx::SystemOptions options;
        options.backend = backend;
        vorlin::platform::DeviceFactoryImpl factory(settings, options);
        auto front = std::make_unique<vorlin::VrDevice>(factory);
        device_ = static_cast<vorlin::platform::DeviceImpl*>(front->Platform());
        if (!device_) return;
        renderer_.SetDevice(std::move(front));
        backEnd_ = uikit::make_ref<GRendererGravnImpl>(renderer_);
        uikit::Loader loader(uikit::make_ref<menu_movie::MovieOpener>(menu_movie::MenuMovie()));
        loader.set_slot(uikit::Slot::render, uikit::make_ref<uikit::RenderSlot>(backEnd_));
        uikit::Ref<uikit::MovieDef> def = loader.create_movie(menu_movie::kMoviePath, 0);
        movie_ = def ? def->create_instance(true) : nullptr;
        if (!movie_) return;
        uikit::Viewport viewport;
        viewport.buf_w = viewport.width = kScreenWidth;
        viewport.buf_h = viewport.height = kScreenHeight;
        movie_->set_viewport(viewport);
        renderer_.SetFrameUpdater(vorlin::VrMakeRef<MovieAdvance>(*movie_));
        draw_ = vorlin::VrMakeRef<MovieDraw>(*movie_);
        renderer_.SetDrawUpdater(draw_);
    }
    ~MenuOnDevice() {
        renderer_.SetFrameUpdater({});
        renderer_.SetDrawUpdater({});
        draw_ = {};
        movie_ = nullptr;
        if (device_) renderer_.Shutdown().reset();
        backEnd_ = nullptr;
    }

    // Why the menu cannot be played, or null.
    const char* Error() const {
        if (!device_) return "no device";
        if (!backEnd_->GetDevice()) return "the back-end took no device";
        return movie_ ? nullptr : "the menu movie did not load";
    }
    void Frame() {
        if (gfx::RecordingLog* log = device_->GetNativeDevice().recording()) log->Reset();  // kept from growing
        renderer_.RenderFrame();
    }
    // The display's watch, started over.
    void StartDisplayWatch() { draw_->displayNews = 0, draw_->displaySeconds = 0; }
    const MovieDraw& Display() const { return *draw_; }
    // Draws the device has made so far.
    uint64_t Draws() const { return device_->GetNativeDevice().counters().draws; }

private:
    application::Renderer renderer_;
    vorlin::platform::DeviceImpl* device_ = nullptr;
    uikit::Ref<GRendererGravnImpl> backEnd_;
    uikit::Ref<uikit::Movie> movie_;
    vorlin::VrRefCountablePtr<MovieDraw> draw_;
};

void BM_MenuOnTheRecordingDevice(benchmark::State& state) {
    MenuOnDevice menu(gfx::Backend::kRecording);
    if (const char* error = menu.Error()) {
        state.SkipWithError(error);
        return;
    }
    menu.Frame();  // the shapes' textures made and the glyphs cached
    const uint64_t newsBefore = g_news.load();
    const uint64_t kitBefore = KitAllocations();
    menu.StartDisplayWatch();
    const double cpuStart = bench_support::CallingThreadCpuSeconds();
    for (auto _ : state) menu.Frame();
    const double frames = static_cast<double>(state.iterations());
    state.counters["render_cpu_ms"] = (bench_support::CallingThreadCpuSeconds() - cpuStart) * 1e3 / frames;
    state.counters["display_cpu_ms"] = menu.Display().displaySeconds * 1e3 / frames;
    state.counters["new_per_frame"] = static_cast<double>(g_news.load() - newsBefore) / frames;
    state.counters["display_new_per_frame"] = static_cast<double>(menu.Display().displayNews) / frames;
    state.counters["kit_allocs_per_frame"] = static_cast<double>(KitAllocations() - kitBefore) / frames;
}

// CPU of the calling thread and of the rasteriser's threads over a span, the driver's work in it
// finished at its end.
class CpuSpan {
public:
    void Start() {
        snapshot_ = CpuSnapshot::Take();
        calling_ = bench_support::CallingThreadCpuSeconds();
    }
    void End() {
        glFinish();
        calling += bench_support::CallingThreadCpuSeconds() - calling_;
        const CpuByKind cpu = CpuByKind::Between(snapshot_, CpuSnapshot::Take(), 0);
        rasteriser += cpu.rasteriser;
        rest += cpu.render + cpu.other;
    }

    double calling = 0, rasteriser = 0, rest = 0;

private:
    CpuSnapshot snapshot_;
    double calling_ = 0;
};

// The next kRoundFrames frames kept and replayed beside the engine: the replay's CPU is added to
// `replay`.
void ReplayRound(MenuOnDevice& menu, gl_capture::SideReplay& side, CpuSpan& replay) {
    gl_capture::StartKeeping();
    for (int i = 0; i < kRoundFrames; ++i) menu.Frame();
    gl_capture::StopKeeping();
    glFinish();
    const gl_capture::Stream stream = gl_capture::TakeKept(kRoundFrames);
    replay.Start();
    side.Replay(stream);
    replay.End();
}

void BM_MenuOnTheOffscreenDevice(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    gl_capture::TakeKept(0);     // what an earlier run left
    gl_capture::StartKeeping();  // from the context's making, so that the replay has the same objects
    MenuOnDevice menu(gfx::Backend::kOpenGL);
    menu.Frame();
    // The back-end makes its ring's vertex buffers as its draws first reach them: the frames are
    // kept until every one is made, so that no buffer is made in the frames that are not kept
    // (the replay would draw from a buffer it never made, and read vertices at address 0).
    constexpr uint64_t kRing = GRendererGravnImpl::kRingBuffers;
    for (uint64_t frames = 1; !menu.Error() && frames < 4 * kRing && menu.Draws() < frames + kRing; ++frames)
        menu.Frame();
    gl_capture::StopKeeping();
    gl_capture::SideReplay side;
    std::string error = menu.Error() ? menu.Error() : "";
    if (error.empty() && side.Open(kScreenWidth, kScreenHeight, {}, error))
        side.Replay(gl_capture::TakeKept(kRoundFrames));
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The measured frames' display CPU and draws: the kept rounds' are taken off.
    double keptDisplaySeconds = 0;
    uint64_t keptDraws = 0;
    menu.StartDisplayWatch();
    const uint64_t drawsBefore = menu.Draws(), replayedBefore = side.Draws();
    CpuSpan engine, replay;
    int inRound = 0, rounds = 0;
    engine.Start();
    for (auto _ : state) {
        menu.Frame();
        if (++inRound < kRoundFrames) continue;
        state.PauseTiming();
        engine.End();
        const double displayBefore = menu.Display().displaySeconds;
        const uint64_t drawsBeforeRound = menu.Draws();
        ReplayRound(menu, side, replay);
        keptDisplaySeconds += menu.Display().displaySeconds - displayBefore;
        keptDraws += menu.Draws() - drawsBeforeRound;
        ++rounds;
        inRound = 0;
        engine.Start();
        state.ResumeTiming();
    }
    engine.End();
    const double frames = static_cast<double>(state.iterations());
    const double perFrame = 1e3 / frames;
    const double replayedFrames = static_cast<double>(rounds * kRoundFrames);
    const double perReplayedFrame = rounds ? 1e3 / replayedFrames : 0;
    state.counters["calling_cpu_ms"] = engine.calling * perFrame;
    state.counters["display_cpu_ms"] = (menu.Display().displaySeconds - keptDisplaySeconds) * perFrame;
    state.counters["rasteriser_cpu_ms"] = engine.rasteriser * perFrame;
    state.counters["other_cpu_ms"] = engine.rest * perFrame;
    state.counters["replay_cpu_ms"] = replay.calling * perReplayedFrame;
    state.counters["replay_rasteriser_cpu_ms"] = replay.rasteriser * perReplayedFrame;
    state.counters["engine_cpu_ms"] = engine.calling * perFrame - replay.calling * perReplayedFrame;
    state.counters["draws_per_frame"] = static_cast<double>(menu.Draws() - drawsBefore - keptDraws) / frames;
    state.counters["replay_draws_per_frame"] =
        rounds ? static_cast<double>(side.Draws() - replayedBefore) / replayedFrames : 0;
}

BENCHMARK(BM_MenuOnTheRecordingDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MenuOnTheOffscreenDevice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
