// Time from the start of the game's process to the first frame of the game script's "main" on the
// demo data, headless: the game is started as a child process and timed until its start-up trace
// reports that frame; the child is then stopped. The child gets a data home and an account of its
// own, so that a game already running on this machine (which holds its account) does not matter.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

extern char** environ;

namespace {

constexpr const char* kMarker = "first frame of \"main\"";
constexpr const char* kAccount = "boot_bench";

// A fresh data home for the child's online account folder; removed when the benchmark ends.
std::filesystem::path MakeDataHome() {
    std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("gravnor_boot_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    return home;
}

// Starts the game with its start-up trace on a pipe; answers the child's id, or -1.
pid_t StartGame(int& traceFd) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("GRAVNOR_LOG_MASK", "0x100", 1);
    setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "600", 1);
    char program[] = GRAVNOR_EXECUTABLE;
    char dataFlag[] = "-d";
    char dataDir[] = "data";
    char* argv[] = {program, dataFlag, dataDir, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, program, &actions, nullptr, argv, environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    traceFd = pipeFds[0];
    return child;
}

// Reads the trace until the marker; false when the game ended without it.
bool WaitForMarker(int traceFd) {
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = read(traceFd, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<size_t>(n));
        if (seen.find(kMarker) != std::string::npos) return true;
    }
    return false;
}

void BM_ProcessStartToFirstMainFrame(benchmark::State& state) {
    const std::filesystem::path home = MakeDataHome();
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("GRAVNOR_ACCOUNT", kAccount, 1);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int traceFd = -1;
        const pid_t child = StartGame(traceFd);
        if (child < 0) {
            state.SkipWithError("the game did not start");
            break;
        }
        const bool reached = WaitForMarker(traceFd);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        close(traceFd);
        if (!reached) {
            state.SkipWithError("the game ended before \"main\" ran");
            break;
        }
    }
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_ProcessStartToFirstMainFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
