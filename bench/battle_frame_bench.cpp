// One battle frame headless on one core: both sides driven by the seeded stand-in opponent, the
// player port's frame (gauges, input, rules with command matching), the battle node's frame
// (object ticks with their Lua steps, facing, the collision passes, bindings, the shared-bank
// limit, drawing into the tests' recording device) and the trace line of the frame. The banks
// are the demo's fighters when the data folder has them, else the runner's built-in bank. The
// figure to watch is the real time per iteration; the goal is at most 0.5 ms (an 8-frame
// re-simulation within a quarter of a 60 Hz frame).
#include <benchmark/benchmark.h>

#include <string>

#include "battle_run/battle_run.h"

namespace {

// One battle for the whole process: the benchmark library calls the function several times.
application::battle_run::BattleSession& Session(std::string& error) {
    static application::battle_run::BattleSession session;
    static bool started = [&] {
        application::battle_run::RunOptions options;
        options.fighters = {0, 1};
        options.colours = {0, 1};
        options.seed = 1234;
        options.aiLevels = {3, 3};
        options.dataFolder = BATTLE_BENCH_DATA_DIR;
        return session.Start(options, error);
    }();
    if (!started && error.empty()) error = "the battle did not start";
    return session;
}

void BM_BattleFrame(benchmark::State& bench) {
    std::string error;
    application::battle_run::BattleSession& session = Session(error);
    if (!error.empty()) {
        bench.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : bench) {
        std::string line = session.Step();
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_BattleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
