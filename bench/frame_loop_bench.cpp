// The frame loop, two ways.
//
// BM_IdleTitleOnTheRealLoop runs the game itself (the demo data, headless on the offscreen driver,
// windowed) on the real renderer loop and the real clock, in a child process of this program (the
// game runs once per process). Once the title has settled (reached after the opening, shown, and
// the process's memory no longer growing: for its first half minute or so the process still takes
// fresh pages, about a thousand a second, each a page fault) it measures a run of frames and
// reports the CPU time per frame of the process and of each kind of thread as a share of one core:
// the engine's main and render threads, the software rasteriser's threads (llvmpipe, reported
// apart), and the rest (IO threads, sound, SDL). It measures three windows of frames one after
// another and reports the window whose engine figure is the median, so that a passing stall of
// the machine moves the figure less. The goal is engine_threads_pct below 5: between frames
// neither loop may spin.
//
// Every OpenGL call the game makes is kept (gl_capture.h). A raw OpenGL loop beside the engine,
// in a context of its own on the render thread, replays the title's own frames: the calls outside
// the windows as they come, untimed (the same textures, shaders and targets), and right after
// each window that window's frames (the same quads, the same draws) at the same frame pace,
// measured the same way, while the game waits; the game then settles for kResettleFrames before
// its next window. Each window and its replay thus meet the machine alike. The driver's own work,
// a large part of the engine's on software GL, is then in both, and engine_cpu_ratio (the engine
// threads' CPU per frame over the raw loop's, the median of the windows' ratios) shows what the
// engine adds. Its goal is at most 1.3.
//
// The title's logo movie is measured apart: a second child runs the same title on a copy of the
// data folder whose logo movie is empty (the same scenes and movie node, nothing drawn), and the
// difference of the two runs' engine figures is the movie's share (logo_movie_engine_pct), with
// the goal of less than 1. The pair of children runs kRuns times; each run's figures are reported
// and the goals are judged on their median, as one run moves with the machine's other work.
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
#include "battle/match/scene_mode.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "game_in_child.h"
#include "gl_capture.h"

namespace {

namespace fs = std::filesystem;
using application::Renderer;

// The title is measured on one of its visits, between its start and the demonstration it shows
// after 20 seconds idle (1,200 frames after its loading): from its start, kSettleFrames frames
// (its loading and fade-in), then a check of kSettleCheckFrames frames, whose page faults in the
// process say whether the memory has settled (fewer than one a frame), then the measured windows.
// A visit whose memory has not settled waits for the next; at the latest after kSettleFramesMost
// frames the visit is measured anyway. A visit the flow leaves while measuring is not measured.
constexpr int kSettleFrames = 120;
constexpr int kSettleCheckFrames = 120;
constexpr int kSettleFramesMost = 120 * 60;
// Frames after which the game is stopped unmeasured.
constexpr int kFramesToMeasureMost = 2 * kSettleFramesMost;
constexpr int kMeasuredFrames = 240;  // four seconds at the frame pace
constexpr int kWindows = 3;           // measured windows, each replayed right after it
constexpr int kResettleFrames = 60;   // frames after a replay before the next window
constexpr int kRuns = 3;              // runs of both children, judged by their median
static_assert(kSettleFrames + kSettleCheckFrames + kWindows * kMeasuredFrames + (kWindows - 1) * kResettleFrames <
              20 * 60);
// The title's logo movie below "ui/".
constexpr const char* kLogoMovie = "title";
constexpr const char* kTitleMode = "title";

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

// Watches the frames from the render thread: notes its id and each visit of the title and, once
// a visit has settled, measures windows of frames, each from a snapshot at its start to one at its
// end, and replays each window's OpenGL calls at the frame pace, timed, right after it. Outside
// the windows the kept calls are replayed beside the engine as they come (the replay then has
// the same objects). After the last window's replay the game is stopped.
class FrameWatch : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t event) override {
        if (event == application::kRenderThreadStarted) {
            renderThread = bench_support::CurrentThreadId();
            Renderer::Instance().SetFrameSkipPolicy(&NeverSkipFrames);
            return;
        }
        if (!error.empty() || replayCpu.size() == kWindows) return;
        ++frames;
        FollowTitle();
        if (settledAt == 0) {
            if (frames > kFramesToMeasureMost) {
                error = "the title was not measured within " + std::to_string(kFramesToMeasureMost) + " frames";
                Renderer::Instance().RequestStop();
                return;
            }
            const int onTitle = visitAt == 0 ? 0 : frames - visitAt;
            if (onTitle == kSettleFrames) faultsAtCheck = ProcessPageFaults();
            const bool settles =
                onTitle == kSettleFrames + kSettleCheckFrames &&
                (ProcessPageFaults() - faultsAtCheck < kSettleCheckFrames || frames >= kSettleFramesMost);
            if (!ReplayKept(settles ? kMeasuredFrames : 1) || !settles) return;
            settledAt = frames;
            BeginWindow();
            return;
        }
        if (windowAt != 0) {
            if (frames - windowAt == kMeasuredFrames) EndWindow();
            return;
        }
        const bool begins = frames - resettleAt == kResettleFrames;
        if (ReplayKept(begins ? kMeasuredFrames : 1) && begins) BeginWindow();
    }

    std::atomic<pid_t> renderThread{0};
    int frames = 0;
    int visitAt = 0;    // the frame the title's current visit began at; 0 off the title
    int visits = 0;     // the title's visits so far
    int settledAt = 0;  // the frame the measuring began at
    long faultsAtCheck = 0;
    std::vector<CpuByKind> windows;  // the engine's CPU in each window
    std::vector<double> replayCpu;   // CPU seconds of each window's replay
    std::string error;

private:
    static bool NeverSkipFrames() { return false; }

    // Notes the title's visits; a visit left while measuring gives up its windows (the calls kept
    // in the open one replayed untimed, so the replay keeps the same objects).
    void FollowTitle() {
        if (application::IsSceneModeByName(kTitleMode)) {
            if (visitAt == 0) visitAt = frames, ++visits;
            return;
        }
        visitAt = 0;
        if (settledAt == 0) return;
        settledAt = windowAt = 0;
        windows.clear();
        replayCpu.clear();
        replay_.Replay(gl_capture::TakeKept(1));
    }

    void BeginWindow() {
        windowAt = frames;
        windowStart_ = CpuSnapshot::Take();
    }

    // The window's CPU, then its frames replayed at the frame pace, timed; the game settles again
    // before the next window, or stops after the last.
    void EndWindow() {
        windows.push_back(CpuByKind::Between(windowStart_, CpuSnapshot::Take(), renderThread));
        const gl_capture::Stream stream = gl_capture::TakeKept(1);
        pacing_ = true;
        pace_.Start();
        const double start = bench_support::CallingThreadCpuSeconds();
        replay_.Replay(stream);
        replayCpu.push_back(bench_support::CallingThreadCpuSeconds() - start);
        pacing_ = false;
        windowAt = 0;
        resettleAt = frames;
        if (replayCpu.size() == kWindows) Renderer::Instance().RequestStop();
    }

    // Replays the calls kept so far; `framesToCome` frames are kept before the next replay.
    bool ReplayKept(int framesToCome) {
        if (!replay_.Open(
                kWidth, kHeight,
                [this] {
                    if (pacing_) pace_.Wait();
                },
                error)) {
            Renderer::Instance().RequestStop();
            return false;
        }
        replay_.Replay(gl_capture::TakeKept(framesToCome));
        return true;
    }

    int windowAt = 0;    // the frame the open window began at; 0 with none open
    int resettleAt = 0;  // the frame the last window's replay ended at
    CpuSnapshot windowStart_;
    gl_capture::SideReplay replay_;
    bool pacing_ = false;  // while timing: each replayed present waits for the next frame's time
    bench_support::FramePace pace_{std::chrono::milliseconds(Renderer::kFrameMilliseconds)};
};

double EngineShare(const CpuByKind& f) { return (f.main + f.render) / f.wall; }

// The idle title on the data folder, in this process (the child's side): the median window's
// figures.
bool MeasureIdleTitle(const std::string& dataFolder, bench_child::Figures& figures, std::string& error) {
    const fs::path home = bench_support::MakeDataHome("frame_loop_bench");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRAVNOR_SERVICE", "local", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (chdir(GRAVNOR_PROGRAM_DIR) != 0) {
        error = "the program's folder is missing";
        return false;
    }
    gl_capture::StartKeeping();
    FrameWatch watch;
    Renderer::Instance().AttachHook(watch, application::kRenderThreadStarted);
    Renderer::Instance().AttachHook(watch, application::kFrameBegin);
    std::string program = GRAVNOR_PROGRAM_DIR "/gravnor", windowed = "-w", dataFlag = "-d", data = dataFolder;
    char* argv[] = {program.data(), windowed.data(), dataFlag.data(), data.data(), nullptr};
    application::ApplicationMain(4, argv);
    fs::remove_all(home);
    if (!watch.error.empty() || watch.replayCpu.size() < kWindows) {
        error = watch.error.empty() ? "the game ended before the measured frames" : watch.error;
        return false;
    }
    const double rawCpuPerFrame = bench_support::Median(watch.replayCpu) / kMeasuredFrames;
    // Each window against its own replay.
    std::vector<double> ratios;
    for (size_t i = 0; i < kWindows; ++i)
        ratios.push_back((watch.windows[i].main + watch.windows[i].render) / watch.replayCpu[i]);

    std::vector<CpuByKind> windows = watch.windows;
    std::sort(windows.begin(), windows.end(),
              [](const CpuByKind& a, const CpuByKind& b) { return EngineShare(a) < EngineShare(b); });
    const CpuByKind& f = windows[kWindows / 2];
    const double perFrame = 1000.0 / kMeasuredFrames;
    const double ofACore = 100.0 / f.wall;
    figures["window_s"] = f.wall;
    figures["title_visit"] = watch.visits;
    figures["settled_after_s"] = watch.settledAt * Renderer::kFrameMilliseconds / 1000.0;
    figures["frames"] = kMeasuredFrames;
    figures["windows"] = kWindows;
    figures["wall_ms_per_frame"] = f.wall * perFrame;
    figures["process_cpu_ms_per_frame"] = f.process * perFrame;
    figures["main_thread_pct"] = f.main * ofACore;
    figures["render_thread_pct"] = f.render * ofACore;
    figures["engine_threads_pct"] = (f.main + f.render) * ofACore;
    figures["engine_threads_pct_lowest"] = 100.0 * EngineShare(windows.front());
    figures["engine_threads_pct_highest"] = 100.0 * EngineShare(windows.back());
    figures["engine_cpu_ms_per_frame"] = (f.main + f.render) * perFrame;
    figures["raw_loop_cpu_ms_per_frame"] = rawCpuPerFrame * 1000.0;
    figures["engine_cpu_ratio"] = bench_support::Median(ratios);
    figures["rasteriser_pct"] = f.rasteriser * ofACore;
    figures["other_threads_pct"] = f.other * ofACore;
    return true;
}

// The idle title as it is, and the logo movie's share: the same title with its movie emptied,
// each in a child process of its own.
void BM_IdleTitleOnTheRealLoop(benchmark::State& state) {
    const fs::path scratch = bench_support::MakeDataHome("frame_loop_bench_runs");
    const fs::path withoutLogo = scratch / "data_without_logo";
    for (auto _ : state) {
        bench_child::Figures with, without;
        std::string error;
        const bool measured =
            bench_child::CopyDataWithEmptyMovie(GRAVNOR_PROGRAM_DIR "/data", withoutLogo, kLogoMovie, error) &&
            bench_child::MeasureInChild("data", scratch, with, error) &&
            bench_child::MeasureInChild(withoutLogo.string(), scratch, without, error);
        if (!measured) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(with["window_s"]);
        with.erase("window_s");
        for (const auto& [name, value] : with) state.counters[name] = value;
        state.counters["no_logo_engine_threads_pct"] = without["engine_threads_pct"];
        state.counters["no_logo_render_thread_pct"] = without["render_thread_pct"];
        state.counters["no_logo_rasteriser_pct"] = without["rasteriser_pct"];
        state.counters["logo_movie_engine_pct"] = with["engine_threads_pct"] - without["engine_threads_pct"];
    }
    fs::remove_all(scratch);
}
// Each run of the game is a process of its own; the figures are each run's and their median.
BENCHMARK(BM_IdleTitleOnTheRealLoop)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);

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

int main(int argc, char** argv) {
    if (bench_child::IsChild(argc, argv)) return bench_child::RunChild(argv, MeasureIdleTitle);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
