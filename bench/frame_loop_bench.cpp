// The frame loop, two ways.
//
// BM_IdleTitleOnTheRealLoop runs the game itself in this process (the demo data, headless on the
// offscreen driver, windowed) on the real renderer loop and the real clock. Once the title has
// settled (shown, and the process's memory no longer growing: for its first half minute or so the
// process still takes fresh pages, about a thousand a second, each a page fault) it measures a run
// of frames and reports the CPU time per frame of the process and of each kind of thread as a
// share of one core: the engine's main and render threads, the software
// rasteriser's threads (llvmpipe, reported apart), and the rest (IO threads, sound, SDL). It
// measures three windows of frames one after another and reports the window whose engine
// figure is the median, so that a passing stall of the machine moves the figure less. The goal
// is engine_threads_pct below 5: between frames neither loop may spin.
//
// Every OpenGL call the game makes is kept (gl_capture.h). A raw OpenGL loop beside the engine,
// in a context of its own on the render thread, replays the title's own frames: the calls before
// the measuring as they come, untimed (the same textures, shaders and targets), and after the
// last window each measured window's frames (the same quads, the same draws) at the same frame
// pace, measured the same way. The driver's
// own work, a large part of the engine's on software GL, is then in both, and engine_cpu_ratio
// (the engine threads' CPU per frame over the raw loop's, median windows) shows what the engine
// adds. Its goal is at most 1.3.
//
// BM_FrameWithTwelveFullHookLists is the loop's own work per frame: all twelve hook lists holding
// 50 no-op hooks each, on a device that draws nothing, with a clock that advances a whole frame
// per pass. The figure to watch is frame_budget_pct, the share of a 16.67 ms frame that this work
// takes; a regression figure, with no goal set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application_main.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "gl_capture.h"

namespace {

namespace fs = std::filesystem;
using application::Renderer;

constexpr int kSettleFrames = 120;  // start-up, loading and the title's fade-in
// After that the memory has settled once a check of this many frames sees fewer page faults in
// the process than one a frame; at the latest after kSettleFramesMost frames, it is measured anyway.
constexpr int kSettleCheckFrames = 360;
constexpr int kSettleFramesMost = 120 * 60;
constexpr int kMeasuredFrames = 360;  // about six seconds at the frame pace
constexpr int kWindows = 3;           // measured windows, one after another

using bench_support::CpuByKind;
using bench_support::CpuSnapshot;

// Page faults of the whole process so far (a fault is a page touched for the first time).
long ProcessPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Watches the frames from the render thread: notes its id, takes a snapshot once the title has
// settled and another after each window of measured frames. Until the measuring the kept OpenGL
// calls are replayed beside the engine as they come (the replay then has the same objects);
// those of each window are kept, and after the last window they are replayed at the frame pace,
// timed, before the game is stopped.
class FrameWatch : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t event) override {
        if (event == application::kRenderThreadStarted) {
            renderThread = bench_support::CurrentThreadId();
            return;
        }
        if (!error.empty() || !replayCpu.empty()) return;
        ++frames;
        if (settledAt == 0) {
            if (!ReplayKept()) return;
            if (frames < kSettleFrames || frames % kSettleCheckFrames != 0) return;
            const long faults = ProcessPageFaults();
            const bool settled = faults - faultsAtCheck < kSettleCheckFrames || frames >= kSettleFramesMost;
            faultsAtCheck = faults;
            if (!settled) return;
            settledAt = frames;
        }
        if ((frames - settledAt) % kMeasuredFrames != 0) return;
        if (!snapshots.empty()) windowStreams_.push_back(gl_capture::TakeKept(kMeasuredFrames));
        snapshots.push_back(CpuSnapshot::Take());
        if (snapshots.size() < kWindows + 1) return;
        TimeReplays();
        Renderer::Instance().RequestStop();
    }

    std::atomic<pid_t> renderThread{0};
    int frames = 0;
    int settledAt = 0;  // the frame the measuring began at
    long faultsAtCheck = 0;
    std::vector<CpuSnapshot> snapshots;  // at the start of each window and at the end of the last
    std::vector<double> replayCpu;       // CPU seconds of each window's replay
    std::string error;

private:
    bool ReplayKept() {
        if (!replay_.Open(kWidth, kHeight, [this] { Paced(); }, error)) {
            Renderer::Instance().RequestStop();
            return false;
        }
        replay_.Replay(gl_capture::TakeKept(1));
        return true;
    }

    // After each replayed present while timing: waits for the next frame's time.
    void Paced() {
        if (!pacing_) return;
        due_ += std::chrono::milliseconds(Renderer::kFrameMilliseconds);
        std::this_thread::sleep_until(due_);
    }

    void TimeReplays() {
        pacing_ = true;
        due_ = std::chrono::steady_clock::now();
        for (const gl_capture::Stream& stream : windowStreams_) {
            const double start = bench_support::CallingThreadCpuSeconds();
            replay_.Replay(stream);
            replayCpu.push_back(bench_support::CallingThreadCpuSeconds() - start);
        }
        pacing_ = false;
    }

    gl_capture::SideReplay replay_;
    std::vector<gl_capture::Stream> windowStreams_;
    bool pacing_ = false;
    std::chrono::steady_clock::time_point due_;
};

double EngineShare(const CpuByKind& f) { return (f.main + f.render) / f.wall; }

void BM_IdleTitleOnTheRealLoop(benchmark::State& state) {
    const fs::path home = bench_support::MakeDataHome("frame_loop_bench");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (chdir(GRAVNOR_PROGRAM_DIR) != 0) {
        state.SkipWithError("the program's folder is missing");
        return;
    }
    for (auto _ : state) {
        gl_capture::StartKeeping();
        FrameWatch watch;
        Renderer::Instance().AttachHook(watch, application::kRenderThreadStarted);
        Renderer::Instance().AttachHook(watch, application::kFrameBegin);
        std::string program = GRAVNOR_PROGRAM_DIR "/gravnor", windowed = "-w", dataFlag = "-d", data = "data";
        char* argv[] = {program.data(), windowed.data(), dataFlag.data(), data.data(), nullptr};
        application::ApplicationMain(4, argv);
        if (!watch.error.empty() || watch.replayCpu.size() < kWindows) {
            state.SkipWithError(watch.error.empty() ? "the game ended before the measured frames"
                                                    : watch.error.c_str());
            break;
        }
        const double rawCpuPerFrame = bench_support::Median(watch.replayCpu) / kMeasuredFrames;

        std::vector<CpuByKind> windows;
        for (size_t i = 0; i < kWindows; ++i)
            windows.push_back(CpuByKind::Between(watch.snapshots[i], watch.snapshots[i + 1], watch.renderThread));
        std::sort(windows.begin(), windows.end(),
                  [](const CpuByKind& a, const CpuByKind& b) { return EngineShare(a) < EngineShare(b); });
        const CpuByKind& f = windows[kWindows / 2];
        const double perFrame = 1000.0 / kMeasuredFrames;
        const double ofACore = 100.0 / f.wall;
        state.SetIterationTime(f.wall);
        state.counters["settled_after_s"] = watch.settledAt * Renderer::kFrameMilliseconds / 1000.0;
        state.counters["frames"] = kMeasuredFrames;
        state.counters["windows"] = kWindows;
        state.counters["wall_ms_per_frame"] = f.wall * perFrame;
        state.counters["process_cpu_ms_per_frame"] = f.process * perFrame;
        state.counters["main_thread_pct"] = f.main * ofACore;
        state.counters["render_thread_pct"] = f.render * ofACore;
        state.counters["engine_threads_pct"] = (f.main + f.render) * ofACore;
        state.counters["engine_threads_pct_lowest"] = 100.0 * EngineShare(windows.front());
        state.counters["engine_threads_pct_highest"] = 100.0 * EngineShare(windows.back());
        state.counters["engine_cpu_ms_per_frame"] = (f.main + f.render) * perFrame;
        state.counters["raw_loop_cpu_ms_per_frame"] = rawCpuPerFrame * 1000.0;
        state.counters["engine_cpu_ratio"] = (f.main + f.render) / kMeasuredFrames / rawCpuPerFrame;
        state.counters["rasteriser_pct"] = f.rasteriser * ofACore;
        state.counters["other_threads_pct"] = f.other * ofACore;
    }
    fs::remove_all(home);
}
// The game runs once per process.
BENCHMARK(BM_IdleTitleOnTheRealLoop)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

class NoOpHook : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t) override { benchmark::ClobberMemory(); }
};

void BM_FrameWithTwelveFullHookLists(benchmark::State& state) {
    constexpr int kHooksPerList = 50;
    uint64_t now = 0;
    Renderer renderer([&now] { return now += Renderer::kFrameMilliseconds; });
    renderer.SetDevice(gravnor_test::MakeFakeDevice().first);
    std::vector<std::unique_ptr<NoOpHook>> hooks;
    for (uint32_t list = 0; list < application::kHookListCount; ++list) {
        for (int i = 0; i < kHooksPerList; ++i) {
            hooks.push_back(std::make_unique<NoOpHook>());
            renderer.AttachHook(*hooks.back(), list);
        }
    }

    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) renderer.RenderPass();
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;

    double frameMs = elapsed.count() / static_cast<double>(state.iterations());
    state.counters["frame_budget_pct"] = frameMs / (1000.0 / 60.0) * 100.0;
}
BENCHMARK(BM_FrameWithTwelveFullHookLists);

}  // namespace

BENCHMARK_MAIN();
