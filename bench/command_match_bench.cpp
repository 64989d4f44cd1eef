// One side's command matching per battle frame: a table of 60 commands (normals, motions, charges,
// rapid presses, dashes, button groups) matched against its 4096-word input history after each
// new word. Goal: under 50 microseconds per frame.
//   build/bench/command_match_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fighter/commands/command_table.h"

namespace {

using application::BattleInputWord;
using application::CommandEntryRecord;
using application::CommandTable;
using application::InputHistory;

constexpr int kCommandCount = 60;
// As many words as the history is said to hold, so pushing the recording once fills it before
// timing starts.
constexpr int kRecordedFrames = 4096;

// The strokes a fighter's table holds, repeated with other buttons until it has 60 entries.
const char* const kStrokes[] = {
    "p",        "k",          "P",           "K",            "2p",          "2k",
    "2P",       "2K",         "6P",          "3K",           "<pk>",        "(PK)",
    "2,3,6p",   "2,3,6P",     "2,1,4k",      "2,1,4K",       "6,2,3p",      "6,2,3P",
    "4,1,2,3,6P", "2,3,6,2,3,6P", "[40]^4,[3]6P", "[40]^2,[3]8K", "[20]/p",      "[20]%K",
    "6,5,6",    "4,5,4",      "[8]2|2P",     "1,2,3,6,9",    "d<pk>",       "-P",
};
// One button bit or none, all above bit 15 and so clear of the lever bits. RecordedInput indexes
// this with % 5, which must follow the length.
constexpr BattleInputWord kButtonCycle[] = {0, 0x10000, 0x20000, 0x40000, 0x80000};

// The 30 strokes are walked twice to reach 60 entries. Entries 0 and 30 are both "p" with
// precedeInput 0, but their judgeTime is 3 and 5.
vorlin::VrRefCountablePtr<CommandTable> MakeTable() {
    auto table = CommandTable::Create({});
    for (int i = 0; i < kCommandCount; ++i) {
        CommandEntryRecord record;
        record.event = i + 1;
        record.name = "command " + std::to_string(i);
        record.judgeTime = 3 + i % 4;
        record.precedeInput = i % 3;
        table->Add(kStrokes[i % std::size(kStrokes)], record);
    }
    return table;
}

// A player's input: the lever moves every few frames, buttons come and go.
std::vector<BattleInputWord> RecordedInput(bool mashing) {
    constexpr BattleInputWord kDirections[] = {0, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
    std::vector<BattleInputWord> words;
    // A fixed seed gives the same words on every run, so timings stay comparable.
    uint32_t seed = 12345;
    BattleInputWord lever = 0;
    BattleInputWord buttons = 0;
    for (int frame = 0; frame < kRecordedFrames; ++frame) {
        // Unsigned arithmetic wraps, which the generator relies on.
        seed = seed * 1664525u + 1013904223u;
        // The remainder decides whether the lever changes, higher bits decide to what; otherwise
        // the last value is held. Mashing draws lever and buttons anew each frame.
        if (mashing || seed % 5 == 0) lever = kDirections[(seed >> 8) % 9];
        if (mashing || seed % 7 == 0) buttons = kButtonCycle[(seed >> 16) % 5];
        // The lever goes into both low bytes: lever 0x4 with button 0x20000 gives 0x20404. The
        // largest lever, 0x80, reaches only 0x8000.
        words.push_back(lever | lever << 8 | buttons);
    }
    return words;
}

void MatchFrames(benchmark::State& state, bool mashing, bool mirror) {
    auto table = MakeTable();
    auto history = InputHistory::Create();
    std::vector<BattleInputWord> input = RecordedInput(mashing);
    // Without this the first timed frames would search a nearly empty history.
    for (BattleInputWord word : input) history->Push(word);
    struct Counter final : application::CommandEventListener {
        void OnCommand(const CommandEntryRecord&) override { ++matched; }
        int64_t matched = 0;
    } counter;
    size_t next = 0;
    for (auto _ : state) {
        // The push is timed along with the match. After the last word the recording starts over,
        // so any number of iterations can run.
        history->Push(input[next]);
        next = (next + 1) % input.size();
        table->MatchAll(counter, *history, mirror, 0);
    }
    benchmark::DoNotOptimize(counter.matched);
    // kAvgIterations divides the total by the iterations, one per frame.
    state.counters["matches/frame"] =
        benchmark::Counter(static_cast<double>(counter.matched), benchmark::Counter::kAvgIterations);
}

void BM_MatchTablePerFrame(benchmark::State& state) { MatchFrames(state, false, false); }
// Same recorded words as the unmirrored run, so only the mirror flag differs.
void BM_MatchTablePerFrameMirrored(benchmark::State& state) { MatchFrames(state, false, true); }
void BM_MatchTablePerFrameMashing(benchmark::State& state) { MatchFrames(state, true, false); }

BENCHMARK(BM_MatchTablePerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTablePerFrameMirrored)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchTablePerFrameMashing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
