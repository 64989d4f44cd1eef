// The game's random numbers: the two generators' seeding, the unit float, and Lua's random and
// randomseed.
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

// The low byte is dropped before scaling by 2^-24, so the value fits a float exactly and the
// result stays below 1. The largest input gives 0xFFFFFF / 2^24 = 1 - 2^-24, where scaling all 32
// bits would round up to 1.
TEST(GameRandomGenerator, UnitFloatKeepsTheTop24Bits) {
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0), 0.0f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0xFFFFFFFF), 1.0f - 0x1p-24f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0x000000FF), 0.0f);
    EXPECT_EQ(GameRandomGenerator::UnitFloat(0x80000000), 0.5f);
}

using SeedGameRandomTest = ScriptTest;

TEST_F(SeedGameRandomTest, BothGeneratorsRestartAndTheFirstDrawOfAIsConsumed) {
    // Moves A off its start, so the values below can only come from the reseeding.
    GameRandomA().Next();
    SeedGameRandom(1);
    EXPECT_EQ(TakeLog(), "randomize. seed1\n");
    // Seed 1 yields 0x489C57EC and then 0xFAD3CC35. A answers with the second because seeding
    // already took its first; B still has its first to give.
    EXPECT_EQ(GameRandomA().Next(), 0xFAD3CC35u);
    EXPECT_EQ(GameRandomB().Next(), 0x489C57ECu);

    SeedGameRandom(0xFFFFFFFF);
    // The log prints the unsigned seed as a signed 32-bit number, hence -1 for 0xFFFFFFFF.
    EXPECT_EQ(TakeLog(), "randomize. seed-1\n");
}

// The C runtime's generator follows the seed, and the UI kit's is refilled from it.
TEST_F(SeedGameRandomTest, TheRuntimeAndKitGeneratorsFollowTheSeed) {
    SeedGameRandom(42);
    int runtimeDraw = std::rand();
    // A copy of the kit's state just after seeding, kept to compare with the state a later seeding
    // with 42 produces.
    uikit::KitRandom after42 = uikit::kit_random();
    SeedGameRandom(7);
    // Both draws come from temporary copies, so after42 keeps its first draw for the comparison at
    // the end.
    EXPECT_NE(uikit::KitRandom(uikit::kit_random()).next(), uikit::KitRandom(after42).next());
    SeedGameRandom(42);
    EXPECT_EQ(std::rand(), runtimeDraw);
    EXPECT_EQ(uikit::kit_random().next(), after42.next());
    TakeLog();
}

using ScriptRandom = ScriptTest;

// The number a script expression gives.
float Eval(lua_State* L, const char* expression) {
    // The prefix turns the expression into a chunk that leaves one result on the stack.
    std::string code = std::string("return ") + expression;
    EXPECT_EQ(luaL_loadstring(L, code.c_str()), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    float value = static_cast<float>(lua_tonumber(L, -1));
    // Keeps the stack balanced, since callers evaluate hundreds of expressions on the same state.
    lua_pop(L, 1);
    return value;
}

TEST_F(ScriptRandom, RandomseedThenRandomGivesTheSecondDrawAndItsConversions) {
    EXPECT_EQ(ErrorOf("math.randomseed(1)"), "");
    // The script function logs its own line and the seed first; the shared seeding then adds its
    // line.
    EXPECT_EQ(TakeLog(), "lua: randomseed()\n1\nrandomize. seed1\n");
    // 0xFAD3CC35 >> 8 = 16438220: 16438220 / 2^24 = 0.97979...
    EXPECT_EQ(Eval(L, "math.random()"), 16438220 * 0x1p-24f);
    EXPECT_EQ(Eval(L, "math.random(3, 5)"), 4);  // 0x86D5EC9F: 0.5267 * 3 = 1.58
    // Puts A back to the draw that math.random() used above, so the same 0.9798 is scaled to
    // 1..100: floor(97.98) + 1 = 98.
    SeedGameRandom(1);
    EXPECT_EQ(Eval(L, "math.random(100)"), 98);  // 0.9798 * 100 = 97.98

    // randomseed(12.9) seeds with 12.
    TakeLog();
    EXPECT_EQ(ErrorOf("math.randomseed(12.9)"), "");
    uint32_t afterScriptSeed = GameRandomA().Next();
    SeedGameRandom(12);
    // Equal next draws show that the fraction was cut off before seeding.
    EXPECT_EQ(GameRandomA().Next(), afterScriptSeed);
    EXPECT_EQ(TakeLog(), "lua: randomseed()\n12\nrandomize. seed12\nrandomize. seed12\n");
}

TEST_F(ScriptRandom, RandomseedWithoutASeedUsesTheClocksAndLogsTheSeed) {
    EXPECT_EQ(ErrorOf("math.randomseed()"), "");
    std::string log = TakeLog();
    ASSERT_THAT(log, testing::StartsWith("lua: randomseed()\n"));
    // The clock's seed can't be known beforehand, so it is read back from the log; atoi stops at
    // the line end.
    int32_t seed = std::atoi(log.c_str() + std::string("lua: randomseed()\n").size());
    EXPECT_EQ(log, "lua: randomseed()\n" + std::to_string(seed) + "\nrandomize. seed" + std::to_string(seed) + "\n");
    uint32_t draw = GameRandomA().Next();
    // The logged number is enough to replay the run: a negative one converts back to the same 32
    // bits.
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
        // Floats of this size lie 128 apart, so 2147483000 becomes 16777211 * 128 = 2147483008,
        // and the bounds allow for that rounding.
        EXPECT_TRUE(wide >= -2147483008.0f && wide <= 2147483008.0f) << wide;
    }
    // Both ends of the interval are reachable, and nothing outside it turned up in 300 draws.
    EXPECT_EQ(seen, (std::set<float>{3, 4, 5}));
    EXPECT_EQ(Eval(L, "math.random(1e30, 1e30)"), 2147483647.0f);  // saturated to the int range
}

TEST_F(ScriptRandom, ExtraArgumentsReturnTheLastAfterOneDraw) {
    SeedGameRandom(5);
    EXPECT_EQ(ErrorOf("assert(math.random(1, 2, 'last') == 'last')"), "");
    GameRandomGenerator reference(5);
    // One draw stands for the one seeding consumes, the next for the script's call; A and the
    // reference are then at the same place.
    reference.Next();
    reference.Next();
    EXPECT_EQ(GameRandomA().Next(), reference.Next());  // the extra-argument call still drew once
}

// The one `random`, bound here to a generator of the test's own: seeded with 1, its first draw
// 0x489C57EC gives r = 4758615 / 2^24 = 0.28364.
GameRandomGenerator g_ownGenerator(1);
// A Lua C function receives only the state, so the generator has to be a global.
int OwnRandom(lua_State* L) { return application::LuaRandom(L, g_ownGenerator); }

class LuaRandom : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        lua_register(L, "random", OwnRandom);
        // The generator outlives each test, so it is rewound here for the first draw to be
        // 0x489C57EC again.
        g_ownGenerator = GameRandomGenerator(1);
    }
};

TEST_F(LuaRandom, NoArgumentAnswersTheUnitFloatOfOneDraw) {
    ASSERT_EQ(luaL_dostring(L, "return random()"), 0) << lua_tostring(L, -1);
    // 0x489C57EC >> 8 = 0x489C57 = 4758615, which a float holds exactly, so plain equality is
    // enough.
    EXPECT_EQ(lua_tonumber(L, -1), 4758615 * 0x1p-24f);
    EXPECT_EQ(g_ownGenerator.Next(), 0xFAD3CC35u);  // the second draw: exactly one was taken
}

// Every argument case draws exactly once, answering or raising.
TEST_F(LuaRandom, ArgumentCasesAnswerOrRaiseAfterOneDraw) {
    // Each row sets either answer or error and leaves the other null; the loop picks its checks by
    // answer.
    struct Case {
        const char* arguments;
        const char* answer;  // null: the call raises the error
        const char* error;
    } cases[] = {
        {"10", "3", nullptr},          // floor(0.28364 * 10) + 1
        {"1", "1", nullptr},           //
        {"10.9", "3", nullptr},        // truncated to 10 first
        {"'4'", "2", nullptr},         // a numeric string counts as its number
        {"5, 5", "5", nullptr},        //
        {"3, 12", "5", nullptr},       // 3 + floor(0.28364 * 10)
        {"-5, -1", "-4", nullptr},     // -5 + floor(0.28364 * 5)
        {"-2.5, 1.5", "-1", nullptr},  // truncated toward zero to (-2, 1)
        {"1, 2, 'last'", "last", nullptr},
        {"1, 2, 3, nil", "nil", nullptr},
        {"0", nullptr, "bad argument #1 to 'random' (interaval is empty)"},
        {"-3", nullptr, "bad argument #1 to 'random' (interaval is empty)"},
        {"0/0", nullptr, "bad argument #1 to 'random' (interaval is empty)"},  // NaN counts as 0
        {"3, 2", nullptr, "bad argument #2 to 'random' (interval is empty)"},
        {"1e30, -1e30", nullptr, "bad argument #2 to 'random' (interval is empty)"},  // both saturate
        {"nil", nullptr, "bad argument #1 to 'random' (number expected, got nil)"},
        {"'a'", nullptr, "bad argument #1 to 'random' (number expected, got string)"},
        {"1, {}", nullptr, "bad argument #2 to 'random' (number expected, got table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        g_ownGenerator = GameRandomGenerator(1);
        // tostring lets numbers, strings and nil be compared as text; a nil result arrives as
        // "nil".
        const std::string code = std::string("return tostring(random(") + c.arguments + "))";
        const int status = luaL_dostring(L, code.c_str());
        // Holds the answer or, after a failure, the error message. It is copied because clearing
        // the stack may free Lua's string.
        const std::string result = lua_tostring(L, -1);
        lua_settop(L, 0);
        if (c.answer) {
            EXPECT_EQ(status, 0) << result;
            EXPECT_EQ(result, c.answer);
        } else {
            EXPECT_NE(status, 0);
            EXPECT_THAT(result, HasSubstr(c.error));
        }
        // Checked on both branches: a refused call has also used up the first draw, so the second
        // comes next.
        EXPECT_EQ(g_ownGenerator.Next(), 0xFAD3CC35u);
    }
}

}  // namespace
