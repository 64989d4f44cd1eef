#include "script/game_random.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "script_fixture.h"
#include "uikit/base.h"

namespace {

using application::GameRandomA;
using application::GameRandomB;
using application::GameRandomGenerator;
using application::SeedGameRandom;
using script_test::ScriptTest;
using testing::HasSubstr;

TEST(GameRandomGenerator, UnitFloatKeepsTheTop24Bits) {
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0), 0.0f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0xFFFFFFFF), 1.0f - 0x1p-24f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0x000000FF), 0.0f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0x80000000), 0.5f);
}

using SeedGameRandomTest = ScriptTest;

TEST_F(SeedGameRandomTest, BothGeneratorsRestartAndTheFirstDrawOfAIsConsumed) {
    GameRandomA().Next();
    SeedGameRandom(1);
    EXPECT_EQ(TakeLog(), "randomize. seed1\n");
    EXPECT_EQ(GameRandomA().Next(), 0xFAD3CC35u);
    EXPECT_EQ(GameRandomB().Next(), 0x489C57ECu);

    SeedGameRandom(0xFFFFFFFF);
    EXPECT_EQ(TakeLog(), "randomize. seed-1\n");
}

// The C runtime's generator follows the seed, and the UI kit's is refilled from it.
TEST_F(SeedGameRandomTest, TheRuntimeAndKitGeneratorsFollowTheSeed) {
    SeedGameRandom(42);
    int runtimeDraw = std::rand();
    uikit::KitRandom after42 = uikit::kit_random();
    SeedGameRandom(7);
    EXPECT_NE(uikit::KitRandom(uikit::kit_random()).next(), uikit::KitRandom(after42).next());
    SeedGameRandom(42);
    EXPECT_EQ(std::rand(), runtimeDraw);
    EXPECT_EQ(uikit::kit_random().next(), after42.next());
    TakeLog();
}

using ScriptRandom = ScriptTest;

// The number a script expression gives.
float Eval(lua_State* L, const char* expression) {
    std::string code = std::string("return ") + expression;
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

TEST_F(ScriptRandom, RandomseedThenRandomGivesTheSecondDrawAndItsConversions) {
    EXPECT_EQ(ErrorOf("math.randomseed(1)"), "");
    EXPECT_EQ(TakeLog(), "lua: randomseed()\n1\nrandomize. seed1\n");
    // 0xFAD3CC35 >> 8 = 16438220: 16438220 / 2^24 = 0.97979...
    EXPECT_EQ(Eval(L, "math.random()"), 16438220 * 0x1p-24f);
    EXPECT_EQ(Eval(L, "math.random(3, 5)"), 4);  // 0x86D5EC9F: 0.5267 * 3 = 1.58
    SeedGameRandom(1);
    EXPECT_EQ(Eval(L, "math.random(100)"), 98);  // 0.9798 * 100 = 97.98

    // randomseed(12.9) seeds with 12.
    TakeLog();
    EXPECT_EQ(ErrorOf("math.randomseed(12.9)"), "");
    uint32_t afterScriptSeed = GameRandomA().Next();
    SeedGameRandom(12);
    EXPECT_EQ(GameRandomA().Next(), afterScriptSeed);
    EXPECT_EQ(TakeLog(), "lua: randomseed()\n12\nrandomize. seed12\nrandomize. seed12\n");
}

TEST_F(ScriptRandom, RandomseedWithoutASeedUsesTheClocksAndLogsTheSeed) {
    EXPECT_EQ(ErrorOf("math.randomseed()"), "");
    std::string log = TakeLog();
    ASSERT_THAT(log, testing::StartsWith("lua: randomseed()\n"));
    int32_t seed = std::atoi(log.c_str() + std::string("lua: randomseed()\n").size());
    EXPECT_EQ(log, "lua: randomseed()\n" + std::to_string(seed) + "\nrandomize. seed" + std::to_string(seed) + "\n");
    uint32_t draw = GameRandomA().Next();
    SeedGameRandom(static_cast<uint32_t>(seed));
    EXPECT_EQ(GameRandomA().Next(), draw);

    EXPECT_THAT(ErrorOf("math.randomseed('soon')"), HasSubstr("bad argument #1 to 'randomseed' (number expected"));
}

TEST_F(ScriptRandom, RandomStaysInItsIntervals) {
    SeedGameRandom(2024);
    std::set<float> seen;
    for (int k = 0; k < 300; ++k) {
        EXPECT_EQ(Eval(L, "math.random(1)"), 1);
        EXPECT_EQ(Eval(L, "math.random(5, 5)"), 5);
        seen.insert(Eval(L, "math.random(3, 5)"));
        float unit = Eval(L, "math.random()");
        EXPECT_TRUE(unit >= 0 && unit < 1) << unit;
        float wide = Eval(L, "math.random(-2147483000, 2147483000)");  // the span overflows 32 bits
        EXPECT_TRUE(wide >= -2147483008.0f && wide <= 2147483008.0f) << wide;
    }
    EXPECT_EQ(seen, (std::set<float>{3, 4, 5}));
    EXPECT_EQ(Eval(L, "math.random(1e30, 1e30)"), 2147483647.0f);  // saturated to the int range
}

TEST_F(ScriptRandom, BadArgumentsRaiseTheirErrorsAndExtraArgumentsReturnTheLast) {
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"math.random(0)", "bad argument #1 to 'random' (interaval is empty)"},
        {"math.random(3, 2)", "bad argument #2 to 'random' (interval is empty)"},
        {"math.random('a')", "bad argument #1 to 'random' (number expected, got string)"},
        {"math.random(1, {})", "bad argument #2 to 'random' (number expected, got table)"},
        {"math.random(0/0)", "bad argument #1 to 'random' (interaval is empty)"},  // NaN counts as 0
        {"math.random(1e30, -1e30)", "bad argument #2 to 'random' (interval is empty)"},  // both saturate
    };
    for (const Case& c : cases) EXPECT_THAT(ErrorOf(c.code), HasSubstr(c.error)) << c.code;

    SeedGameRandom(5);
    EXPECT_EQ(ErrorOf("assert(math.random(1, 2, 'last') == 'last')"), "");
    GameRandomGenerator reference(5);
    reference.Next();
    reference.Next();
    EXPECT_EQ(GameRandomA().Next(), reference.Next());  // the extra-argument call still drew once
}

}  // namespace
