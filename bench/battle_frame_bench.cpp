// One battle frame headless on one core: both sides driven by the seeded stand-in opponent, the
// player port's frame (gauges, input, rules with command matching), the battle node's frame
// (object ticks with their Lua steps, facing, the collision passes, bindings, the shared-bank
// limit, drawing into the tests' recording device) and the trace line of the frame. The banks
// are the demo's fighters when the data folder has them, else the runner's built-in bank.
//
// Only fighting frames are timed: once a side is knocked out the battle would go on as a still
// picture, so it is ended and a new one started with the next seed (the start, with the filling of
// the fighters' textures, is not timed). The game's singletons hold one battle a process, so each
// battle runs in a child process of its own that hands its frame times back through a pipe.
// Each battle is played kPlays times: a seed plays the same frames every time, so a frame's least
// time over the plays is its own work, without the interruptions of the machine (a busy host's
// interrupts and other threads cost tens to hundreds of microseconds now and then, and seldom hit
// the same frame twice).
// Figures: the median and the 99th percentile of the frame's real time over every play
// (frame_us_p50, frame_us_p99), the 99th percentile of each frame's least time
// (least_of_plays_us_p99) and the battles played. The goal is frame_us_p99 at most 125 (an 8-frame
// re-simulation within 1 ms).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle_run/battle_run.h"
#include "bench_support.h"
#include "demo_battle.h"
#include "fighter/player_port.h"

namespace {

namespace run = application::battle_run;

constexpr uint32_t kFirstSeed = 1234;
constexpr int64_t kTimedFrames = 30'000;
constexpr int kPlays = 3;

// Whether a side has been knocked out: from then on the battle is a still picture.
bool IsOver() {
    application::PlayerPort& port = application::PlayerPort::Instance();
    return port.Controller(0).health.current <= 0 || port.Controller(1).health.current <= 0;
}

// In the child: plays the battle until a side is knocked out or `frames` frames were timed, and
// writes each fighting frame's time in microseconds (a double) to the pipe; a start that fails
// writes its reason instead, after a negative time.
[[noreturn]] void PlayBattle(uint32_t seed, int64_t frames, int pipeFd) {
    std::string error;
    std::unique_ptr<run::BattleSession> session = bench_support::StartDemoBattle(seed, BATTLE_BENCH_DATA_DIR, error);
    std::vector<double> times;
    if (!session) {
        times.push_back(-1);
    } else {
        while (static_cast<int64_t>(times.size()) < frames) {
            const auto start = std::chrono::steady_clock::now();
            std::string line = session->Step();
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(line);
            times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
            if (IsOver()) break;
        }
    }
    const std::string bytes =
        std::string(reinterpret_cast<const char*>(times.data()), times.size() * sizeof(double)) + error;
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(pipeFd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    _exit(0);
}

// Runs one battle in a child process; appends its frame times, or answers the reason it failed.
std::string TimeBattle(uint32_t seed, int64_t frames, std::vector<double>& times) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no child process";
    if (child == 0) {
        close(fds[0]);
        PlayBattle(seed, frames, fds[1]);
    }
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (bytes.size() < sizeof(double)) return "the battle's process ended without its times";
    double first = 0;
    std::memcpy(&first, bytes.data(), sizeof first);
    if (first < 0) return bytes.substr(sizeof(double));
    const size_t count = bytes.size() / sizeof(double);
    const size_t at = times.size();
    times.resize(at + count);
    std::memcpy(times.data() + at, bytes.data(), count * sizeof(double));
    return {};
}

// Plays the seed's battle kPlays times; appends every play's frame times to `frameUs` and each
// frame's least time to `leastUs`, or answers why it could not.
std::string TimePlays(uint32_t seed, int64_t frames, std::vector<double>& frameUs, std::vector<double>& leastUs) {
    std::vector<std::vector<double>> plays(kPlays);
    for (std::vector<double>& play : plays) {
        const std::string error = TimeBattle(seed, frames, play);
        if (!error.empty()) return error;
        if (play.size() != plays[0].size()) return "the plays of seed " + std::to_string(seed) + " differ";
    }
    for (size_t frame = 0; frame < plays[0].size(); ++frame) {
        double least = plays[0][frame];
        for (const std::vector<double>& play : plays) least = std::min(least, play[frame]);
        leastUs.push_back(least);
    }
    for (const std::vector<double>& play : plays) frameUs.insert(frameUs.end(), play.begin(), play.end());
    return {};
}

void BM_BattleFrame(benchmark::State& bench) {
    std::vector<double> frameUs, leastUs;
    frameUs.reserve(kTimedFrames * kPlays);
    leastUs.reserve(kTimedFrames);
    uint32_t seed = kFirstSeed;
    int battles = 0;
    for (auto _ : bench) {
        while (static_cast<int64_t>(leastUs.size()) < kTimedFrames) {
            const std::string error =
                TimePlays(seed++, kTimedFrames - static_cast<int64_t>(leastUs.size()), frameUs, leastUs);
            if (!error.empty()) {
                bench.SkipWithError(error.c_str());
                return;
            }
            ++battles;
        }
        double total = 0;
        for (const double us : frameUs) total += us;
        bench.SetIterationTime(total / 1e6);
    }
    bench.counters["frames"] = static_cast<double>(leastUs.size());
    bench.counters["battles"] = battles;
    bench.counters["frame_us_p50"] = bench_support::Median(frameUs);
    bench.counters["frame_us_p99"] = bench_support::Percentile(frameUs, 0.99);
    bench.counters["least_of_plays_us_p99"] = bench_support::Percentile(leastUs, 0.99);
}
BENCHMARK(BM_BattleFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
