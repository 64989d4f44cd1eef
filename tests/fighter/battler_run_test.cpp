// The battle runner's command line and input files: every bad argument is refused with a reason,
// good ones fill the options; an input file line that is not a word is named. A battle of the
// demo's fighters makes shared hit sparks where blows land.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "battle_run/battle_run.h"
#include "fighter/collision_engine.h"
#include "fighter/objects/anim_obj_bank.h"

namespace {

namespace run = application::battle_run;

std::vector<std::string> With(std::vector<std::string> extra) {
    std::vector<std::string> arguments{"--fighters", "0,1",      "--colors", "0,1",  "--seed",
                                       "5",          "--frames", "10",       "--ai", "3,3"};
    for (size_t i = 0; i + 1 < extra.size(); i += 2) {
        bool replaced = false;
        for (size_t j = 0; j + 1 < arguments.size(); j += 2) {
            if (arguments[j] == extra[i]) {
                arguments[j + 1] = extra[i + 1];
                replaced = true;
            }
        }
        if (!replaced) arguments.insert(arguments.end(), {extra[i], extra[i + 1]});
    }
    if (extra.size() % 2) arguments.push_back(extra.back());
    return arguments;
}

TEST(BattleRunArguments, BadArgumentsAreRefusedWithAReason) {
    const std::vector<std::vector<std::string>> bad = {
        {"--fighters", "0,38"},   {"--fighters", "-1,1"}, {"--fighters", "0"}, {"--fighters", "a,b"},
        {"--colors", "0,15"},     {"--ai", "9,0"},        {"--frames", "-5"},  {"--frames", "99999999999"},
        {"--seed", "4294967296"}, {"--seed", "x"},        {"--bogus", "1"},    {"--trace"},
    };
    for (const std::vector<std::string>& extra : bad) {
        run::RunOptions options;
        std::string error;
        EXPECT_FALSE(run::ParseArguments(With(extra), options, error)) << extra[0];
        EXPECT_FALSE(error.empty()) << extra[0];
    }
    run::RunOptions options;
    std::string error;
    EXPECT_FALSE(run::ParseArguments({"--fighters", "0,1"}, options, error));  // the rest is missing
}

TEST(BattleRunArguments, GoodArgumentsFillTheOptions) {
    run::RunOptions options;
    std::string error;
    ASSERT_TRUE(run::ParseArguments(With({"--fighters", "37,5", "--colors", "14,0", "--seed", "0xffffffff",
                                          "--input-p2", "p2.txt", "--trace", "t.txt"}),
                                    options, error))
        << error;
    EXPECT_EQ(options.fighters, (std::array<int32_t, 2>{37, 5}));
    EXPECT_EQ(options.colours, (std::array<int32_t, 2>{14, 0}));
    EXPECT_EQ(options.seed, 0xffffffffu);
    EXPECT_EQ(options.frames, 10);
    EXPECT_EQ(options.inputFiles[1], "p2.txt");
    EXPECT_EQ(options.traceFile, "t.txt");
}

TEST(BattleRunInput, AFileLineThatIsNotAWordIsNamed) {
    const std::string path = testing::TempDir() + "battle_run_input.txt";
    {
        std::ofstream file(path);
        file << "0x10\n16\r\nleft\n";
    }
    std::vector<uint32_t> words;
    std::string error;
    EXPECT_FALSE(run::ReadInputWords(path, words, error));
    EXPECT_NE(error.find(":3:"), std::string::npos) << error;
    EXPECT_EQ(words, (std::vector<uint32_t>{16, 16}));
    std::remove(path.c_str());
    EXPECT_FALSE(run::ReadInputWords(path, words, error));
}

// Whether a trace line's side struck by a blow: its collision result "cr=FLAGS:DAMAGE:..." has
// the struck flag and damage.
bool Struck(const std::string& line) {
    for (size_t at = line.find("cr="); at != std::string::npos; at = line.find("cr=", at + 3)) {
        const uint32_t flags = static_cast<uint32_t>(std::stoul(line.substr(at + 3), nullptr, 16));
        const int damage = std::stoi(line.substr(line.find(':', at) + 1));
        if ((flags & application::hit_flag::kStruck) && damage > 0) return true;
    }
    return false;
}

// Every live spark holds the shared effect bank, so the bank's count rises in a frame whose blow
// made one. Fighters 1 and 2 make nothing of the shared bank themselves.
TEST(BattleRunSession, BlowsInADemoBattleMakeSharedSparks) {
    run::RunOptions options;
    std::string error;
    ASSERT_TRUE(run::ParseArguments(
        With({"--fighters", "1,2", "--seed", "1234", "--frames", "600", "--data", GRAVNOR_DATA_DIR}), options, error))
        << error;
    run::BattleSession session;
    ASSERT_TRUE(session.Start(options, error)) << error;
    const application::AnimObjBankPtr shared =
        application::AnimObjBank::GetDeferred(application::AnimObjBank::kSharedEffectBankName);
    int blows = 0, sparked = 0;
    for (int64_t frame = 0; frame < options.frames; ++frame) {
        const int32_t before = shared->RefCount();
        if (!Struck(session.Step())) continue;
        ++blows;
        if (shared->RefCount() > before) ++sparked;
    }
    EXPECT_GT(blows, 0);
    EXPECT_GT(sparked, 0) << blows << " blows landed";
}

// A number field "NAME=" of the trace line's second side.
int SecondSideField(const std::string& line, const char* name) {
    const size_t side = line.find(" | ", line.find(" | ") + 3);
    return std::stoi(line.substr(line.find(name, side) + std::strlen(name)));
}

// A fighter that stands again after the blows of a combo is out of it: the next combo counts from
// its first hit (and so is not scaled down by the hits before). Side 1 stands still while the
// strongest opponent beats on it.
TEST(BattleRunSession, AComboEndsOnceItsTargetStandsAgain) {
    constexpr int kStandAction = 1;
    run::RunOptions options;
    std::string error;
    ASSERT_TRUE(run::ParseArguments(
        With({"--fighters", "0,2", "--seed", "3", "--frames", "900", "--ai", "8,0", "--data", GRAVNOR_DATA_DIR}),
        options, error))
        << error;
    run::BattleSession session;
    ASSERT_TRUE(session.Start(options, error)) << error;
    int combos = 0;
    bool stoodBefore = false;
    for (int64_t frame = 0; frame < options.frames; ++frame) {
        const std::string line = session.Step();
        const int combo = SecondSideField(line, " cb=");
        const bool stands = SecondSideField(line, " a=") == kStandAction;
        if (combo > 0 && !stands) ++combos;
        // Standing, it is at most in the first hit of a new combo.
        if (stands && stoodBefore) {
            EXPECT_LE(combo, 1) << "frame " << frame << ": " << line;
        }
        stoodBefore = stands;
    }
    EXPECT_GT(combos, 0) << "nothing hit the standing fighter";
}

}  // namespace
