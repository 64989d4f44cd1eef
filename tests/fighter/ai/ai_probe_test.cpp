// The opponent probe on the demo's opponent scripts: the same seed gives the same words, the
// four difficulty levels play differently, and the fighter's specials are typed.
#include "ai_probe/ai_probe.h"
#include "text_lines.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {
using gravnor_test::Lines;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ai_probe::ProbeSetup DemoSetup(int32_t frames, uint32_t seed, float difficulty) {
    ai_probe::ProbeSetup setup;
    setup.configText = ReadFile(std::string(GRAVNOR_DATA_SOURCE) + "/fighter/ai_config.lua");
    setup.scriptText = ReadFile(std::string(GRAVNOR_DATA_SOURCE) + "/script/ai.lua");
    setup.commandTableText = ReadFile(std::string(FIGHTER_FIXTURES) + "/ai_commands.lua");
    setup.frames = frames;
    setup.seed = seed;
    setup.difficulty = difficulty;
    return setup;
}

// The report without the debug log.
std::string Probe(const ai_probe::ProbeSetup& setup) {
    testing::internal::CaptureStderr();
    std::string report = ai_probe::RunProbe(setup);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, log.find("lua error")) << log;
    return report;
}

// The keypad column of each frame line.
std::vector<std::string> Keys(const std::string& report) {
    std::vector<std::string> keys;
    for (const std::string& line : Lines(report)) {
        std::istringstream in(line);
        std::string frame, word, key;
        if (in >> frame >> word >> key && word.rfind("0x", 0) == 0) keys.push_back(key);
    }
    return keys;
}

TEST(AIProbeTest, TheSameSeedGivesTheSameWords) {
    const std::string first = Probe(DemoSetup(600, 7, 0.5f));
    EXPECT_EQ(first, Probe(DemoSetup(600, 7, 0.5f)));
    EXPECT_NE(first, Probe(DemoSetup(600, 8, 0.5f)));
    EXPECT_EQ(601u, Lines(first).size());
}

TEST(AIProbeTest, TheFourDifficultyLevelsPlayDifferently) {
    std::vector<std::string> summaries;
    for (float difficulty : {0.0f, 0.25f, 0.5f, 0.75f}) {
        summaries.push_back(Lines(Probe(DemoSetup(1200, 3, difficulty))).back());
    }
    for (size_t i = 0; i < summaries.size(); ++i) {
        for (size_t j = i + 1; j < summaries.size(); ++j) EXPECT_NE(summaries[i], summaries[j]);
    }
    // Counts of the easiest and the strongest level: buttons and guarding.
    auto count = [](const std::string& summary, const char* what) {
        const size_t at = summary.find(what);
        return at == std::string::npos ? -1 : std::stoi(summary.substr(at + std::string(what).size()));
    };
    EXPECT_LT(count(summaries[0], "frames with buttons "), count(summaries[3], "frames with buttons "));
    EXPECT_LT(count(summaries[0], "holding back under attack "), count(summaries[3], "holding back under attack "));
}

// Facing left, the fireball's down, down-forward, forward and forward with A read 2, 1, 4, 4p on
// the screen.
TEST(AIProbeTest, TheOpponentTypesItsSpecials) {
    const std::vector<std::string> keys = Keys(Probe(DemoSetup(1200, 5, 1.0f)));
    const std::vector<std::string> fireball = {"2", "1", "4", "4p"};
    EXPECT_NE(keys.end(), std::search(keys.begin(), keys.end(), fireball.begin(), fireball.end()));
    EXPECT_NE(keys.end(), std::find(keys.begin(), keys.end(), "5p"));
}

// The program's output and exit status for the arguments.
std::pair<std::string, int> RunProgram(const std::string& arguments) {
    const std::string command = std::string(AI_PROBE_PROGRAM) + " " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The program as a developer runs it on the demo's data folder.
TEST(AIProbeTest, TheProgramPrintsTheSameWordsForTheSameSeed) {
    const std::string arguments = std::string(GRAVNOR_DATA_SOURCE) + " 120 --seed 9 --difficulty 0.75 --commands " +
                                  FIGHTER_FIXTURES + "/ai_commands.lua";
    const auto [first, status] = RunProgram(arguments);
    EXPECT_EQ(0, status);
    EXPECT_EQ(121u, Lines(first).size());
    EXPECT_EQ(first, RunProgram(arguments).first);
    for (const char* bad : {"", "data", "data x", "data 10 --seed", "data 10 --difficulty 2", "data 10 --fighter 40",
                            "data 10 --colour 1", "/nowhere 10"}) {
        EXPECT_EQ(2, RunProgram(bad).second) << bad;
    }
}

}  // namespace
