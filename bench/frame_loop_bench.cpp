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
// BM_FrameWithTwelveFullHookLists is the loop's own work per frame: all twelve hook lists holding
// 50 no-op hooks each, on a device that draws nothing, with a clock that advances a whole frame
// per pass. The figure to watch is frame_budget_pct, the share of a 16.67 ms frame that this work
// takes (the goal is below 1%).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "core/renderer.h"
#include "fake_platform_device.h"

namespace {

namespace fs = std::filesystem;
using application::Renderer;

constexpr int kSettleFrames = 120;    // start-up, loading and the title's fade-in
// After that the memory has settled once a check of this many frames sees fewer page faults in
// the process than one a frame; at the latest after kSettleFramesMost frames, it is measured anyway.
constexpr int kSettleCheckFrames = 360;
constexpr int kSettleFramesMost = 120 * 60;
constexpr int kMeasuredFrames = 360;  // about six seconds at the frame pace
constexpr int kWindows = 3;           // measured windows, one after another

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// CPU seconds of one thread of this process, by its kernel id (the kernel's per-thread clock).
double ThreadCpuSeconds(pid_t tid) {
    constexpr clockid_t kPerThreadScheduledClock = 6;
    const clockid_t clock = (~static_cast<clockid_t>(tid) << 3) | kPerThreadScheduledClock;
    timespec time{};
    if (clock_gettime(clock, &time) != 0) return 0;
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// The CPU time of every thread of the process at one moment, by thread id, with its name.
struct CpuSnapshot {
    struct Thread {
        std::string name;
        double seconds = 0;
    };
    std::map<pid_t, Thread> threads;
    double process = 0;
    std::chrono::steady_clock::time_point wall;

    static CpuSnapshot Take() {
        CpuSnapshot snapshot;
        snapshot.wall = std::chrono::steady_clock::now();
        snapshot.process = ProcessCpuSeconds();
        DIR* tasks = opendir("/proc/self/task");
        if (!tasks) return snapshot;
        while (dirent* entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid <= 0) continue;
            std::ifstream comm("/proc/self/task/" + std::string(entry->d_name) + "/comm");
            Thread thread;
            std::getline(comm, thread.name);
            thread.seconds = ThreadCpuSeconds(tid);
            snapshot.threads[tid] = thread;
        }
        closedir(tasks);
        return snapshot;
    }
};

// Page faults of the whole process so far (a fault is a page touched for the first time).
long ProcessPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Watches the frames from the render thread: notes its id, takes a snapshot once the title has
// settled and another after each window of measured frames, then stops the game.
class FrameWatch : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t event) override {
        if (event == application::kRenderThreadStarted) {
            renderThread = CurrentThreadId();
            return;
        }
        ++frames;
        if (settledAt == 0) {
            if (frames < kSettleFrames || frames % kSettleCheckFrames != 0) return;
            const long faults = ProcessPageFaults();
            const bool settled = faults - faultsAtCheck < kSettleCheckFrames || frames >= kSettleFramesMost;
            faultsAtCheck = faults;
            if (!settled) return;
            settledAt = frames;
        }
        if ((frames - settledAt) % kMeasuredFrames != 0) return;
        snapshots.push_back(CpuSnapshot::Take());
        if (snapshots.size() == kWindows + 1) Renderer::Instance().RequestStop();
    }

    std::atomic<pid_t> renderThread{0};
    int frames = 0;
    int settledAt = 0;  // the frame the measuring began at
    long faultsAtCheck = 0;
    std::vector<CpuSnapshot> snapshots;  // at the start of each window and at the end of the last
};

// The figures of one measured window, as shares of one core and per frame.
struct WindowFigures {
    double wall = 0, process = 0, main = 0, render = 0, rasteriser = 0, other = 0;

    static WindowFigures Between(const CpuSnapshot& before, const CpuSnapshot& after, pid_t renderThread) {
        WindowFigures f;
        f.wall = std::chrono::duration<double>(after.wall - before.wall).count();
        f.process = after.process - before.process;
        for (const auto& [tid, thread] : after.threads) {
            auto was = before.threads.find(tid);
            const double used = thread.seconds - (was != before.threads.end() ? was->second.seconds : 0);
            if (tid == getpid())
                f.main += used;
            else if (tid == renderThread)
                f.render += used;
            else if (thread.name.rfind("llvmpipe", 0) == 0)
                f.rasteriser += used;
            else
                f.other += used;
        }
        return f;
    }
    double EngineShare() const { return (main + render) / wall; }
};

// A fresh account folder and data home, so that another game on this machine does not matter.
fs::path MakeDataHome() {
    fs::path home = fs::temp_directory_path() / ("gravnor_frame_loop_bench_" + std::to_string(getpid()));
    fs::create_directories(home);
    return home;
}

void BM_IdleTitleOnTheRealLoop(benchmark::State& state) {
    const fs::path home = MakeDataHome();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (chdir(GRAVNOR_PROGRAM_DIR) != 0) {
        state.SkipWithError("the program's folder is missing");
        return;
    }
    for (auto _ : state) {
        FrameWatch watch;
        Renderer::Instance().AttachHook(watch, application::kRenderThreadStarted);
        Renderer::Instance().AttachHook(watch, application::kFrameBegin);
        std::string program = GRAVNOR_PROGRAM_DIR "/gravnor", windowed = "-w", dataFlag = "-d", data = "data";
        char* argv[] = {program.data(), windowed.data(), dataFlag.data(), data.data(), nullptr};
        application::ApplicationMain(4, argv);
        if (watch.snapshots.size() < kWindows + 1) {
            state.SkipWithError("the game ended before the measured frames");
            break;
        }

        std::vector<WindowFigures> windows;
        for (size_t i = 0; i < kWindows; ++i)
            windows.push_back(WindowFigures::Between(watch.snapshots[i], watch.snapshots[i + 1], watch.renderThread));
        std::sort(windows.begin(), windows.end(),
                  [](const WindowFigures& a, const WindowFigures& b) { return a.EngineShare() < b.EngineShare(); });
        const WindowFigures& f = windows[kWindows / 2];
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
        state.counters["engine_threads_pct_lowest"] = 100.0 * windows.front().EngineShare();
        state.counters["engine_threads_pct_highest"] = 100.0 * windows.back().EngineShare();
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
