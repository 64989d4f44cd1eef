// The cost of a call into native code through the registration trampoline, against the same
// function registered directly with lua_pushcfunction (target: at most 1.2 times), and the draw
// rate of the game random generator. For a steady ratio run:
//   build/bench/script_bench --benchmark_repetitions=12 --benchmark_enable_random_interleaving=true
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <lauxlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "script/game_random.h"
#include "script/lua_library.h"
#include "script/lua_state.h"

namespace {

using application::LuaStack;
using application::LuaState;

constexpr int kCallsPerIteration = 1000;

// The work both forms do: two integer arguments in, their sum out.
int AddDirect(lua_State* L) {
    lua_pushnumber(L, static_cast<float>(luaL_checkint(L, 1) + luaL_checkint(L, 2)));
    return 1;
}
int AddNative(LuaStack* stack) { return AddDirect(stack->State()); }

// A state with Lib.Add bound by one of the two forms and a script loop that calls it.
vorlin::VrRefCountablePtr<LuaState> MakeCaller(bool throughTrampoline) {
    auto state = LuaState::Create();
    lua_State* L = state->MainState();
    if (throughTrampoline) {
        const application::LuaLibEntry entries[] = {{"Add", AddNative}, {nullptr, nullptr}};
        state->RegisterLibrary("Lib", entries);
    } else {
        lua_newtable(L);
        lua_pushcfunction(L, AddDirect);
        lua_setfield(L, -2, "Add");
        lua_setglobal(L, "Lib");
    }
    lua_settop(L, 0);
    const char* loop = "function loop(n) local add = Lib.Add for i = 1, n do add(i, 1) end end";
    state->RunChunk(loop, std::char_traits<char>::length(loop), "Loop");
    return state;
}

void RunCalls(benchmark::State& bench, bool throughTrampoline) {
    auto state = MakeCaller(throughTrampoline);
    lua_State* L = state->MainState();
    for (auto _ : bench) {
        lua_getglobal(L, "loop");
        lua_pushnumber(L, kCallsPerIteration);
        lua_call(L, 1, 0);
    }
    bench.SetItemsProcessed(bench.iterations() * kCallsPerIteration);
}

void BM_NativeCallThroughTrampoline(benchmark::State& bench) { RunCalls(bench, true); }
void BM_NativeCallDirect(benchmark::State& bench) { RunCalls(bench, false); }
BENCHMARK(BM_NativeCallDirect);
BENCHMARK(BM_NativeCallThroughTrampoline);

void BM_GameRandomDraws(benchmark::State& bench) {
    application::GameRandomGenerator generator(1);
    for (auto _ : bench) benchmark::DoNotOptimize(generator.Next());
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_GameRandomDraws);

// The console report, plus the trampoline's time over the direct call's at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name.empty() || run.aggregate_name == "median")
                realTime_[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio() const {
        auto through = realTime_.find("BM_NativeCallThroughTrampoline");
        auto direct = realTime_.find("BM_NativeCallDirect");
        if (through == realTime_.end() || direct == realTime_.end() || direct->second <= 0) return;
        std::printf("trampoline / direct call time: %.3f (target at most 1.2)\n", through->second / direct->second);
    }

private:
    std::map<std::string, double> realTime_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
