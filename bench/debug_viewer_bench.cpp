// The developer debug viewer per frame, as the game installs it (the shared text drawer's drawing,
// the collision display and the memory report) with the collision display fed 64 rectangles and
// 32 points a frame and the memory report on, through the game's renderer frame on the graphics
// stand-in's recording back end (no OpenGL) with the demo's font movie. The figure to watch is
// `viewer_cpu_ms`, the CPU of the viewer's update on the calling thread, which renders the frame
// as the render thread does: goal at most 0.2. `frame_cpu_ms` is the whole frame's, feeding and
// hooks included; `draws_per_frame` shows the shapes reach the device.
//   build/bench/debug_viewer_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "assets/file_contents.h"
#include "bench_support.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "debug/cheat_flags.h"
#include "debug/debug_viewer.h"
#include "debug/disp_collision.h"
#include "device_fixtures.h"
#include "engine/platform/device_impl_local.h"
#include "font_movie.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "test_folder.h"
#include "ui/gfx_text_drawer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;
constexpr int kRectangles = 64;
constexpr int kPoints = 32;
constexpr int kBootFrames = 20;

// The scene side the display needs: its draw method and the camera's projection block.
constexpr const char* kConfig = R"(
SceneConfig.DeclDrawMethod{disp_collision = {vdecl = "p4", vsh = "disp_collision", psh = "disp_collision"}}
SceneConfig.basic_scene = SceneConfig.DeclScene{resident = true}
SceneConfig.battle_projection_bg = SceneConfig.NewShaderMatrix()
)";

// The game update: what the collision engine feeds in a battle frame, boxes of the five kinds.
class Feed final : public application::FrameUpdater {
public:
    void Update(vorlin::VrDevice&) override {
        application::DispCollision::Entity& display = application::DispCollision::GetEntity();
        for (int i = 0; i < kRectangles; ++i)
            display.AddRect(static_cast<float>(i * 8 - 256), static_cast<float>(i % 8), 40, 90, i % 5);
        for (int i = 0; i < kPoints; ++i) display.AddPoint(static_cast<float>(i * 16 - 256), 100);
    }
};

// The viewer, its update's CPU on the calling thread watched.
class TimedViewer final : public application::FrameUpdater {
public:
    explicit TimedViewer(application::FrameUpdaterPtr viewer) : viewer_(std::move(viewer)) {}
    void Update(vorlin::VrDevice& device) override {
        const double start = bench_support::CallingThreadCpuSeconds();
        viewer_->Update(device);
        seconds += bench_support::CallingThreadCpuSeconds() - start;
    }
    double seconds = 0;

private:
    application::FrameUpdaterPtr viewer_;
};

void RunLoads() {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
}

// The game's renderer with the viewer as the game's boot builds it, made once: Google Benchmark
// runs the benchmark function several times, and the scene side boots once per process.
class ViewerWorld {
public:
    ViewerWorld() {
        application::Renderer& renderer = application::Renderer::Instance();
        auto front = gravnor_test::MakeRecordingFront(kScreenWidth, kScreenHeight);
        device_ = static_cast<vorlin::platform::DeviceImpl*>(front->Platform());
        if (!device_) return;
        renderer.SetDevice(std::move(front));

        application::GFX_TextDrawer::KitEntity& drawer = application::InstallKitTextDrawer(renderer);
        drawer.SetFontMovie(gravnor_test::DemoFontMovie(BENCH_SOURCE_DIR));
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        opener_->Put("script/scene_config.lua", kConfig);
        opener_->Put("script/bg_params.lua", "SceneConfig.BGParams = {}");
        for (const char* file : {"disp_collision.vso", "disp_collision.pso"})
            opener_->Put(std::string("shader/") + file,
                         gravnor_test::ReadWholeFile(fs::path(BENCH_SOURCE_DIR) / "data" / "shader" / file));
        application::FileContentsCache::Instance().SetFileOpener(opener_);
        application::RegisterGenericSceneNodes();
        application::SceneManager& scenes = application::SceneManager::Instance();
        scenes.AttachDevice(renderer.GetDevice());
        renderer.SetDrawUpdater(scenes.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        scenes.RegisterLuaLibrary(lua_);
        for (int i = 0; i < kBootFrames && !scenes.IsBooted(); ++i) {
            RunLoads();
            renderer.RenderFrame();
        }
        if (!scenes.IsBooted() || !drawer.HasFont()) return;

        vorlin::VrRefCountablePtr<application::DebugViewer> viewer =
            application::DebugViewer::CreateGameViewer(drawer.FrameUpdaterRef(), lua_);
        timed_ = vorlin::VrMakeRef<TimedViewer>(application::FrameUpdaterPtr(viewer.Get()));
        renderer.SetThirdUpdater(timed_);
        renderer.SetFrameUpdater(vorlin::VrMakeRef<Feed>());
        application::CheatFlags::Instance().Set(1, 0, true);
        renderer.RenderFrame();  // the first frame makes the display's buffer and the texts' glyphs
        ready_ = true;
    }

    bool Ready() const { return ready_; }
    gfx::Device& Native() const { return device_->GetNativeDevice(); }
    TimedViewer& Viewer() const { return *timed_; }

private:
    vorlin::platform::DeviceImpl* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
    vorlin::VrRefCountablePtr<TimedViewer> timed_;
    bool ready_ = false;
};

void BM_DebugViewerPerFrame(benchmark::State& state) {
    static ViewerWorld* world = new ViewerWorld;  // kept to the end of the process
    if (!world->Ready()) {
        state.SkipWithError("the device, the scene side or the font did not come up");
        return;
    }
    application::Renderer& renderer = application::Renderer::Instance();
    gfx::Device& native = world->Native();
    world->Viewer().seconds = 0;
    const uint64_t drawsBefore = native.counters().draws;
    const double cpuStart = bench_support::CallingThreadCpuSeconds();
    int64_t frames = 0;
    for (auto _ : state) {
        if (gfx::RecordingLog* log = native.recording()) log->Reset();  // kept from growing
        renderer.RenderFrame();
        ++frames;
    }
    const double perFrame = 1e3 / static_cast<double>(frames);
    state.counters["viewer_cpu_ms"] = world->Viewer().seconds * perFrame;
    state.counters["frame_cpu_ms"] = (bench_support::CallingThreadCpuSeconds() - cpuStart) * perFrame;
    state.counters["draws_per_frame"] = static_cast<double>(native.counters().draws - drawsBefore) / frames;
}
BENCHMARK(BM_DebugViewerPerFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
