// Time from the start of the game's process to the first frame of the game script's "main" on the
// demo data, headless: the game is started as a child process and timed until its start-up trace
// reports that frame; the child is then stopped. The child gets a data home and an account of its
// own, so that a game already running on this machine (which holds its account) does not matter.
//
// Creating a GL context alone takes from 0.3 s to over a second on a busy machine, so the figure
// is set against a bare start in the same run: this program started again as a child that opens
// SDL's video, a shown window with an OpenGL 3.3 core context, presents one cleared frame and
// reports it. The two alternate, one of each per round; the figures are the medians (boot_ms,
// bare_window_ms) and boot_ratio, the game's over the bare start's. The goal is boot_ratio at most
// 1.5.
//
// Third in each round, the time to the opening: this program started again as a child that runs
// the game in-process (the same start, the same frames) and reports the present that ends the
// first frame drawing the opening video playing; opening_ms is the median from process start,
// main_to_opening_ms the median time from the first frame of "main" to it in the same child (the
// game's loading of its resources and of the video, without the GL context). The goal is
// opening_ms at most 300 on a quiet machine.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "bench_gl.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "gl_capture.h"
#include "video/video_player.h"

extern char** environ;

namespace {

constexpr const char* kMarker = "first frame of \"main\"";
constexpr const char* kBareMarker = "bare window presented";
constexpr const char* kBareArgument = "--bare-window";
constexpr const char* kOpeningMarker = "first frame of the opening presented";
constexpr const char* kOpeningArgument = "--to-opening";
constexpr const char* kAccount = "boot_bench";
constexpr int kRounds = 5;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The bare start, in the child: a shown window with a GL context and one presented frame, then
// the marker; it waits to be stopped as the game does. Answers the exit code.
int RunBareWindow() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the parent's stop ends the child at once
    bench_support::RawGlWindow gl;
    if (!gl.Open("bare", kWidth, kHeight, true)) return 1;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapWindow(gl.window);
    std::fprintf(stderr, "%s\n", kBareMarker);
    std::fflush(stderr);
    pause();
    return 0;
}

// Starts the program with its standard error on a pipe; answers the child's id, or -1.
pid_t StartChild(char* const argv[], int& traceFd) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv, environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    traceFd = pipeFds[0];
    return child;
}

// Reads the trace until each marker in turn, noting the seconds from `start` at which each came;
// false when the child ended before the last.
bool WaitForMarkers(int traceFd, const std::vector<const char*>& markers, std::chrono::steady_clock::time_point start,
                    std::vector<double>& seconds) {
    std::string seen;
    char buffer[4096];
    for (ssize_t n; seconds.size() < markers.size() && (n = read(traceFd, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (size_t found;
             seconds.size() < markers.size() && (found = seen.find(markers[seconds.size()])) != std::string::npos;) {
            seen.erase(0, found + std::strlen(markers[seconds.size()]));
            seconds.push_back(now);
        }
    }
    return seconds.size() == markers.size();
}

// Seconds from starting the child to each of its markers, the child stopped after; empty when it
// ended before the last.
std::vector<double> TimeStart(char* const argv[], const std::vector<const char*>& markers) {
    const auto start = std::chrono::steady_clock::now();
    int traceFd = -1;
    const pid_t child = StartChild(argv, traceFd);
    if (child < 0) return {};
    std::vector<double> seconds;
    const bool reached = WaitForMarkers(traceFd, markers, start, seconds);
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    close(traceFd);
    return reached ? seconds : std::vector<double>{};
}

// Watches the game's frames on the render thread, in the child: a frame that drew the opening
// video playing (its player started) is the opening's first, and the present that ends it is
// reported once.
class OpeningWatch final : public application::RendererHook {
public:
    void OnRendererEvent(uint32_t) override {
        if (drawn_) return;
        const application::VideoPlayerPtr player = application::VideoPlayerFactory::Instance().CurrentPlayer();
        const auto* playing = dynamic_cast<const application::VideoPlayer_Impl*>(player.Get());
        drawn_ = playing && playing->IsStarted();
    }

    // After each of the game's presents.
    void Presented() {
        if (!drawn_ || reported_) return;
        reported_ = true;
        std::fprintf(stderr, "%s\n", kOpeningMarker);
        std::fflush(stderr);
    }

private:
    bool drawn_ = false;
    bool reported_ = false;
};

// The game in this process, from the child's start, until it is stopped; answers the exit code.
int RunGameToOpening() {
    if (chdir(GRAVNOR_PROGRAM_DIR) != 0) return 1;
    OpeningWatch watch;
    application::Renderer::Instance().AttachHook(watch, application::kAfterDraw);
    gl_capture::SetPresentObserver([&watch] { watch.Presented(); });
    std::string program = GRAVNOR_PROGRAM_DIR "/gravnor", dataFlag = "-d", data = "data";
    char* argv[] = {program.data(), dataFlag.data(), data.data(), nullptr};
    return application::ApplicationMain(3, argv);
}

// This program's own path, for the bare start.
std::string OwnPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

void BM_ProcessStartToFirstMainFrame(benchmark::State& state) {
    const std::filesystem::path home = bench_support::MakeDataHome("boot_bench");
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRAVNOR_SERVICE", "local", 1);
    setenv("GRAVNOR_ACCOUNT", kAccount, 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("GRAVNOR_LOG_MASK", "0x100", 1);
    setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "600", 1);
    std::string game = GRAVNOR_EXECUTABLE, dataFlag = "-d", dataDir = "data", self = OwnPath(), bare = kBareArgument;
    char* gameArgv[] = {game.data(), dataFlag.data(), dataDir.data(), nullptr};
    std::string opening = kOpeningArgument;
    char* bareArgv[] = {self.data(), bare.data(), nullptr};
    char* openingArgv[] = {self.data(), opening.data(), nullptr};
    std::vector<double> boots, bares, openings, mainToOpenings;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const std::vector<double> bareSeconds = TimeStart(bareArgv, {kBareMarker});
            const std::vector<double> bootSeconds = TimeStart(gameArgv, {kMarker});
            const std::vector<double> openingSeconds = TimeStart(openingArgv, {kMarker, kOpeningMarker});
            if (bareSeconds.empty() || bootSeconds.empty() || openingSeconds.empty()) {
                state.SkipWithError(bootSeconds.empty()      ? "the game ended before \"main\" ran"
                                    : openingSeconds.empty() ? "the game ended before the opening was shown"
                                                             : "the bare window could not be made");
                break;
            }
            bares.push_back(bareSeconds[0]);
            boots.push_back(bootSeconds[0]);
            openings.push_back(openingSeconds[1]);
            mainToOpenings.push_back(openingSeconds[1] - openingSeconds[0]);
        }
        state.SetIterationTime(bench_support::Median(boots));
    }
    if (!boots.empty()) {
        state.counters["boot_ms"] = bench_support::Median(boots) * 1000;
        state.counters["bare_window_ms"] = bench_support::Median(bares) * 1000;
        state.counters["boot_ratio"] = bench_support::Median(boots) / bench_support::Median(bares);
        state.counters["opening_ms"] = bench_support::Median(openings) * 1000;
        state.counters["main_to_opening_ms"] = bench_support::Median(mainToOpenings) * 1000;
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_ProcessStartToFirstMainFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kBareArgument) == 0) return RunBareWindow();
    if (argc > 1 && std::strcmp(argv[1], kOpeningArgument) == 0) return RunGameToOpening();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
