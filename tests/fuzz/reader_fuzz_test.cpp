// The data readers under the fuzzing steps, seeded and deterministic: the demo's own files load
// cleanly; scripts that never end or hoard memory are stopped by the budget; the crafted files
// of the corpus (tables whose lengths lie among them) are refused; and damaged copies of the
// seeds load or fail, never crash. Run under AddressSanitizer and UBSan by the suite; the real
// search is the fuzzers' (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader_fuzz.h"
#include "reader_seeds.h"
#include "test_folder.h"

// The replay's memory limit: one allocation past it ends the program with the sanitizer's report
// instead of swapping the machine.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=2048"; }

namespace {

namespace fs = std::filesystem;

struct ReaderCase {
    const char* name;  // the corpus folder
    reader_fuzz::Step step;
    int rounds;  // seeded mutations
};

const ReaderCase kReaders[] = {
    {"stroke", reader_fuzz::Stroke, 4000},
    {"command_table", reader_fuzz::CommandTable, 1000},
    {"collision_table", reader_fuzz::CollisionTable, 1000},
    {"stage_config", reader_fuzz::StageConfig, 1000},
    {"bank_script", reader_fuzz::BankScript, 400},
    {"figure", reader_fuzz::Figure, 1000},
};

// Each outcome of the damaged files comes at least once in this many rounds.
constexpr int kLeastShare = 50;

reader_fuzz::Outcome RunStep(reader_fuzz::Step step, const std::string& bytes) {
    return step({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The crafted files of the reader's corpus folder.
std::vector<fs::path> CraftedFiles(const char* reader) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(READER_CORPUS) / reader)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(ReaderFuzz, TheDemosFilesLoadCleanly) {
    for (const ReaderCase& reader : kReaders) {
        const std::vector<reader_fuzz::Seed> seeds = reader_fuzz::DemoSeeds(reader.name);
        ASSERT_FALSE(seeds.empty()) << reader.name;
        for (const reader_fuzz::Seed& seed : seeds) {
            ASSERT_FALSE(seed.bytes.empty()) << reader.name << ": " << seed.name;
            const reader_fuzz::Outcome outcome = RunStep(reader.step, seed.bytes);
            EXPECT_TRUE(outcome.loaded) << reader.name << ": " << seed.name;
            EXPECT_EQ(outcome.broken, "") << reader.name << ": " << seed.name;
            EXPECT_FALSE(reader_fuzz::BudgetSpent()) << reader.name << ": " << seed.name;
        }
    }
}

// A script's own endless loop or hoard ends as an error of that script, also in the states the
// readers make for themselves (the stage's throw-away state, a bank's own), in an object's step
// and past a script's attempt to take the hook away.
TEST(ReaderFuzz, ScriptsThatNeverEndOrHoardAreStoppedByTheBudget) {
    const std::pair<reader_fuzz::Step, const char*> cases[] = {
        {reader_fuzz::CommandTable, "while true do end"},
        {reader_fuzz::CollisionTable, "local t = {} repeat t[#t % 8 + 1] = 1 until false"},
        {reader_fuzz::StageConfig, "BattleField{ BG = Scrolls{} } while true do end"},
        {reader_fuzz::BankScript, "actions = {} while 1 do end"},
        {reader_fuzz::BankScript, "pcall(debug.sethook) while 1 do end"},
        {reader_fuzz::BankScript,
         "objects = { [''] = { states = { {} } } } actions = { { { 1, nil, function() while 1 do end end } } }"},
    };
    for (const auto& [step, script] : cases) {
        const reader_fuzz::Outcome outcome = RunStep(step, script);
        EXPECT_EQ(outcome.broken, "") << script;
        EXPECT_TRUE(reader_fuzz::BudgetSpent()) << script;
    }
    // A hoard meets the reader's own memory limit, far below the budget's cap, and fails there.
    const reader_fuzz::Outcome hoard = RunStep(reader_fuzz::CollisionTable, "local s = 'x' for i = 1, 40 do s = s .. s end");
    EXPECT_EQ(hoard.broken, "");
    EXPECT_FALSE(hoard.loaded);
    EXPECT_FALSE(reader_fuzz::BudgetSpent());
}

// The corpus files that showed faults once: tables whose lengths lie are read up to their first
// gap, promptly; numbers out of range, includes without end and a step time too long are
// refused. The other crafted files load or fail cleanly.
TEST(ReaderFuzz, CraftedFilesAreReadAsTheirReadersSay) {
    struct Crafted {
        std::string_view reader, file;
        bool loads;
    };
    const Crafted crafted[] = {
        {"command_table", "sparse_entries.lua", true},
        {"collision_table", "sparse_judgements.lua", true},
        {"collision_table", "sparse_rects.lua", true},
        {"stage_config", "sparse_layers.lua", true},
        {"stage_config", "sparse_objects.lua", true},
        {"bank_script", "sparse_actions.lua", true},
        {"bank_script", "sparse_steps.lua", true},
        {"figure", "long_bone.fig", false},
        {"figure", "nan_radius.fig", false},
        {"figure", "self_include.fig", false},
        {"stroke", "step_time.txt", false},
    };
    size_t seen = 0;
    for (const ReaderCase& reader : kReaders) {
        for (const fs::path& file : CraftedFiles(reader.name)) {
            const std::string name = file.filename().string();
            const reader_fuzz::Outcome outcome = RunStep(reader.step, gravnor_test::ReadWholeFile(file));
            EXPECT_EQ(outcome.broken, "") << reader.name << ": " << name;
            EXPECT_FALSE(reader_fuzz::BudgetSpent()) << reader.name << ": " << name;
            const auto expected = std::find_if(std::begin(crafted), std::end(crafted), [&](const Crafted& c) {
                return c.reader == reader.name && c.file == name;
            });
            if (expected == std::end(crafted)) continue;
            ++seen;
            EXPECT_EQ(outcome.loaded, expected->loads) << reader.name << ": " << name;
        }
    }
    EXPECT_EQ(seen, std::size(crafted));
}

// Damages the text in one of several ways chosen by the generator, favouring the languages' own
// punctuation and numbers at their edges.
void Mutate(std::string& text, std::mt19937& random) {
    static const char* const kTokens[] = {"{",  "}",    "[",    "]",    "(",    ")",     "<",       ">",     ",",
                                          "|",  "=",    "nil",  "-1",   "0/0",  "1e308", "2^31",    "[1e9]", "[|0]",
                                          "{}", "{{}}", "\"\"", "\xff", "\x80", "\0",    "include", "..",    "#"};
    if (text.empty()) text = "{";
    const size_t at = random() % text.size();
    switch (random() % 5) {
        case 0:  // flip one bit
            text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
            break;
        case 1:  // a token in place of a byte
            text.replace(at, 1, kTokens[random() % std::size(kTokens)]);
            break;
        case 2:  // a token inserted
            text.insert(at, kTokens[random() % std::size(kTokens)]);
            break;
        case 3:  // cut the tail
            text.resize(at);
            break;
        default:  // drop or repeat a run of bytes
            if (random() % 2)
                text.erase(at, 1 + random() % 32);
            else
                text.insert(at, text.substr(at, 1 + random() % 32));
            break;
    }
}

TEST(ReaderFuzz, DamagedFilesLoadOrFail) {
    for (const ReaderCase& reader : kReaders) {
        std::vector<std::string> seeds;
        for (const reader_fuzz::Seed& seed : reader_fuzz::DemoSeeds(reader.name)) seeds.push_back(seed.bytes);
        for (const fs::path& file : CraftedFiles(reader.name)) seeds.push_back(gravnor_test::ReadWholeFile(file));
        std::mt19937 random(20261212);
        int loaded = 0, failed = 0;
        for (int round = 0; round < reader.rounds; ++round) {
            std::string text = seeds[round % seeds.size()];
            for (uint32_t steps = 1 + random() % 4; steps > 0; --steps) Mutate(text, random);
            const reader_fuzz::Outcome outcome = RunStep(reader.step, text);
            ASSERT_EQ(outcome.broken, "") << reader.name << " round " << round << ":\n" << text;
            ++(outcome.loaded ? loaded : failed);
        }
        // Both outcomes are exercised, so the mutations reach past the first checks (a damaged
        // bank script or figure mostly fails its syntax).
        EXPECT_GT(loaded, reader.rounds / kLeastShare) << reader.name;
        EXPECT_GT(failed, reader.rounds / kLeastShare) << reader.name;
    }
}

}  // namespace
