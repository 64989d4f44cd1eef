// A match of the demo as the player sees it, frame by frame, against a raw OpenGL replay of the
// same frames, and the heads-up display's share of it.
//
// The game runs on the demo data (windowed at 1280 x 720, headless on the offscreen driver and the
// software rasteriser) on its real frame loop, in a child process of this program (the game runs
// once per process). Its title answers a seeded match of the demo's teams of three on the stage,
// the heads-up display as it stands, both sides driven by the computer opponents (the runner's
// match, through the game's own frames). From the first frame the players may steer, 1,800 frames
// are measured in rounds of kRoundFrames: each frame's wall time from its start to the end of its
// present, the driver's work finished (a finish after the present, as the replay does), and the
// render thread's CPU in it; the main thread's and the rasteriser's CPU per frame over the rounds.
// Frames do not skip (every measured frame is presented).
//
// Every OpenGL call the engine makes is kept (gl_capture.h). After each round, on the render
// thread, the round's calls are replayed into a context of their own: the same textures, shaders,
// targets and draws, with no engine, at the engine's frame pace (the machine idle between frames
// as it is between the engine's); each frame's wall and CPU time likewise. The calls before the
// first measured frame are replayed untimed as they come, so the replay has the same objects.
//
// The same seeded match is then played again in a second child on a copy of the data folder whose
// HUD movie is empty (the same scenes and movie node, nothing drawn or asked): the HUD's added
// render-thread CPU per frame is the difference of the two runs' means.
//
// Figures: frame_ms_p50 and frame_ms_p99 (the engine's frames), replay_ms_p50 and replay_ms_p99,
// p99_ratio (engine over replay at the 99th percentile), render_cpu_ms (median) and
// render_cpu_ms_mean, main_cpu_ms, rasteriser_cpu_ms (per frame) and replay_cpu_ms; without the
// HUD's movie no_hud_frame_ms_p99 and no_hud_render_cpu_ms_mean, and hud_render_cpu_ms. Goals:
// p99_ratio at most 1.25, frame_ms_p99 at most 8 on 8 cores of the software rasteriser on a quiet
// machine, and hud_render_cpu_ms at most 0.3. The pair of children runs kRuns times; each run's
// figures are reported and the goals are judged on their median.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle_run/match_run.h"
#include "bench_gl.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "fighter/player_port.h"
#include "game_in_child.h"
#include "gl_capture.h"

namespace {

namespace run = application::battle_run;
using application::Renderer;
using bench_support::CpuByKind;
using bench_support::CpuSnapshot;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kSeed = 2024;
constexpr int32_t kOpponentLevel = 4;
constexpr int kMeasuredFrames = 1800;
constexpr int kRoundFrames = 60;
constexpr int kRuns = 3;  // runs of both children, judged by their median
// Frames the game may take from its start to the match's first fighting frame.
constexpr int kFramesToFightMost = 60 * 120;
// The heads-up display's movie below "ui/".
constexpr const char* kHudMovie = "hud";

bool NeverSkipFrames() { return false; }

double Sum(const std::vector<double>& values) {
    double total = 0;
    for (const double value : values) total += value;
    return total;
}

// Wall and CPU seconds of frames, each from a start to the end of its present.
struct FrameTimes {
    std::vector<double> wall, cpu;
    double wallStart = 0, cpuStart = 0;

    void Start() {
        wallStart = bench_support::WallSeconds();
        cpuStart = bench_support::CallingThreadCpuSeconds();
    }
    // Ends the frame after the driver has finished its work; the next one starts there.
    void End() {
        glFinish();
        const double wallNow = bench_support::WallSeconds(), cpuNow = bench_support::CallingThreadCpuSeconds();
        wall.push_back(wallNow - wallStart);
        cpu.push_back(cpuNow - cpuStart);
        wallStart = wallNow;
        cpuStart = cpuNow;
    }
};

// Runs on the render thread: installs the match, starts measuring at the first fighting frame,
// times the engine's frames, replays each round and stops the game after the last.
class MatchWatch final : public application::RendererHook {
public:
    explicit MatchWatch(run::MatchProbe& probe) : probe_(probe) {}

    void OnRendererEvent(uint32_t event) override {
        if (event == application::kRenderThreadStarted) {
            renderThread = bench_support::CurrentThreadId();
            Renderer::Instance().SetFrameSkipPolicy(&NeverSkipFrames);
            return;
        }
        if (!error.empty() || done) return;
        ++frames;
        if (!probe_.IsInstalled() && bench_child::MainScriptLoaded() && !probe_.Install(error)) return Stop();
        if (!measuring) {
            const bool begins =
                StartedFighting() && !probe_.HasEnded() && !application::PlayerPort::Instance().AreControlsLocked();
            ReplayUntimed(begins ? kRoundFrames : 1);
            if (begins) {
                measuring = true;
                roundStart = CpuSnapshot::Take();
            } else if (frames > kFramesToFightMost) {
                error = "the match did not begin within " + std::to_string(kFramesToFightMost) + " frames";
                Stop();
            }
            if (!measuring) return;
        } else if (!engine.wall.empty() && engine.wall.size() % kRoundFrames == 0) {
            EndRound();
            if (done || !error.empty()) return;
        }
        if (probe_.HasEnded()) {
            error = "the match ended before the measured frames";
            return Stop();
        }
        engine.Start();
        inFrame = true;
    }

    // After each of the engine's presents, on the render thread.
    void Presented() {
        if (!inFrame) return;
        inFrame = false;
        engine.End();
    }

    std::atomic<pid_t> renderThread{0};
    int frames = 0;
    bool measuring = false;
    bool done = false;
    std::string error;
    FrameTimes engine, replay;
    CpuByKind engineCpu;

private:
    // The match has begun once the probe has kept its first frame.
    bool StartedFighting() const { return probe_.IsInstalled() && probe_.Result().frames > 0; }

    void Stop() {
        done = true;
        Renderer::Instance().RequestStop();
    }

    // Replays the calls kept so far beside the engine, timed or not; `framesToCome` frames are
    // kept before the next replay.
    void Replay(bool timed, int framesToCome) {
        const bool opened = replay_.Open(
            kWidth, kHeight,
            [this] {
                if (!timingReplay_) return;
                replay.End();
                pace_.Wait();
                replay.Start();
            },
            error);
        if (!opened) return Stop();
        const gl_capture::Stream stream = gl_capture::TakeKept(framesToCome);
        timingReplay_ = timed;
        if (timed) {
            pace_.Start();
            replay.Start();
        }
        replay_.Replay(stream);
        timingReplay_ = false;
    }

    void ReplayUntimed(int framesToCome) { Replay(false, framesToCome); }

    // The round's CPU by thread kind, then the round replayed, timed.
    void EndRound() {
        engineCpu += CpuByKind::Between(roundStart, CpuSnapshot::Take(), renderThread);
        Replay(true, kRoundFrames);
        if (static_cast<int>(engine.wall.size()) >= kMeasuredFrames) return Stop();
        roundStart = CpuSnapshot::Take();
    }

    run::MatchProbe& probe_;
    gl_capture::SideReplay replay_;
    bool timingReplay_ = false;
    bench_support::FramePace pace_{std::chrono::milliseconds(Renderer::kFrameMilliseconds)};
    bool inFrame = false;
    CpuSnapshot roundStart;
};

// One match on the data folder, in this process (the child's side): the figures of the frames.
bool MeasureMatch(const std::string& dataFolder, bench_child::Figures& figures, std::string& error) {
    const std::filesystem::path home = bench_support::MakeDataHome("match_frame_bench");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRAVNOR_SERVICE", "local", 1);
    run::MatchOptions options;
    options.teams = {{{0, 1, 2}, {0, 1, 2}}};
    options.seed = kSeed;
    options.aiLevels = {kOpponentLevel, kOpponentLevel};
    run::MatchProbe probe(options);
    MatchWatch watch(probe);
    Renderer& renderer = Renderer::Instance();
    renderer.AttachHook(watch, application::kRenderThreadStarted);
    renderer.AttachHook(watch, application::kFrameBegin);
    gl_capture::SetPresentObserver([&watch] { watch.Presented(); });
    gl_capture::StartKeeping();
    if (!bench_child::RunWindowedGame(GRAVNOR_PROGRAM_DIR, dataFolder, error)) return false;
    gl_capture::SetPresentObserver({});
    std::filesystem::remove_all(home);
    if (!watch.error.empty() || static_cast<int>(watch.replay.wall.size()) < kMeasuredFrames) {
        error = watch.error.empty() ? "the game ended before the measured frames" : watch.error;
        return false;
    }

    const FrameTimes& engine = watch.engine;
    const FrameTimes& replay = watch.replay;
    const double frames = static_cast<double>(engine.wall.size());
    const double perFrame = 1000.0 / frames;
    figures["frames"] = frames;
    figures["frame_ms_mean"] = Sum(engine.wall) * perFrame;
    figures["frame_ms_p50"] = bench_support::Median(engine.wall) * 1000;
    figures["frame_ms_p99"] = bench_support::Percentile(engine.wall, 0.99) * 1000;
    figures["replay_ms_p50"] = bench_support::Median(replay.wall) * 1000;
    figures["replay_ms_p99"] = bench_support::Percentile(replay.wall, 0.99) * 1000;
    figures["p99_ratio"] = bench_support::Percentile(engine.wall, 0.99) / bench_support::Percentile(replay.wall, 0.99);
    figures["render_cpu_ms"] = bench_support::Median(engine.cpu) * 1000;
    figures["render_cpu_ms_mean"] = Sum(engine.cpu) * perFrame;
    figures["replay_cpu_ms"] = bench_support::Median(replay.cpu) * 1000;
    figures["main_cpu_ms"] = watch.engineCpu.main * perFrame;
    figures["rasteriser_cpu_ms"] = watch.engineCpu.rasteriser * perFrame;
    return true;
}

// The figures of the match with the HUD as they are, and the HUD's share: the same match with
// its movie emptied, each in a child process of its own.
void BM_MatchFrame(benchmark::State& state) {
    const std::filesystem::path scratch = bench_support::MakeDataHome("match_frame_bench_runs");
    const std::filesystem::path withoutHud = scratch / "data_without_hud";
    for (auto _ : state) {
        bench_child::Figures with, without;
        std::string error;
        const bool measured =
            bench_child::CopyDataWithEmptyMovie(GRAVNOR_PROGRAM_DIR "/data", withoutHud, kHudMovie, error) &&
            bench_child::MeasureInChild("data", scratch, with, error) &&
            bench_child::MeasureInChild(withoutHud.string(), scratch, without, error);
        if (!measured) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(with["frame_ms_mean"] / 1000);
        for (const auto& [name, value] : with) state.counters[name] = value;
        state.counters["no_hud_frame_ms_p99"] = without["frame_ms_p99"];
        state.counters["no_hud_render_cpu_ms_mean"] = without["render_cpu_ms_mean"];
        state.counters["hud_render_cpu_ms"] = with["render_cpu_ms_mean"] - without["render_cpu_ms_mean"];
    }
    std::filesystem::remove_all(scratch);
}
// Each run of the game is a process of its own; the figures are each run's and their median.
BENCHMARK(BM_MatchFrame)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (bench_child::IsChild(argc, argv)) return bench_child::RunChild(argv, MeasureMatch);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
