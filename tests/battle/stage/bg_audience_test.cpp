// The audience list (order, unlinking and destruction during a broadcast), round masks and the
// stage random.
#include "battle/stage/bg_audience.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <cmath>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "script/game_random.h"
#include "script_fixture.h"

namespace {

using application::BattleAudienceDispatcher;

// A listener that notes what it hears and may act on a code.
class Ear final : public BattleAudienceDispatcher::Listener {
public:
    // Linking happens in the constructor, so the order of construction is the order of the list.
    // The ear keeps a reference to `heard`, which must be declared before it and outlive it.
    Ear(std::vector<std::string>& heard, std::string name) : heard_(heard), name_(std::move(name)) { LinkAudience(); }
    void Notify(int32_t code) override {
        heard_.push_back(name_ + ":" + std::to_string(code));
        // The note is written before the callback runs, so an ear that unlinks itself is still
        // recorded for the broadcast in progress.
        if (onNotify) onNotify();
    }
    std::function<void()> onNotify;

private:
    std::vector<std::string>& heard_;
    std::string name_;
};

TEST(AudienceList, ListenersHearInTheOrderTheyWereLinkedUntilTheyGo) {
    std::vector<std::string> heard;
    auto first = std::make_unique<Ear>(heard, "a");
    Ear second(heard, "b");
    BattleAudienceDispatcher::Broadcast(3);
    EXPECT_EQ(heard, (std::vector<std::string>{"a:3", "b:3"}));

    // UnlinkAudience is not called here: destruction alone has to take the listener off the list,
    // which the count of 1 below confirms.
    first.reset();
    heard.clear();
    BattleAudienceDispatcher::Broadcast(4);
    EXPECT_EQ(heard, (std::vector<std::string>{"b:4"}));
    EXPECT_EQ(BattleAudienceDispatcher::ListenerCount(), 1u);
}

TEST(AudienceList, AListenerMayUnlinkItselfOrDestroyTheNextOneDuringABroadcast) {
    std::vector<std::string> heard;
    Ear self(heard, "self");
    auto victim = std::make_unique<Ear>(heard, "victim");
    Ear third(heard, "third");
    Ear last(heard, "last");
    // The oldest listener unlinks itself and destroys the one due next.
    self.onNotify = [&] {
        // Both the current entry and the one after it leave the list while Broadcast is walking
        // it. A walk that had fetched its next listener before calling Notify would go on into the
        // destroyed victim, so "third" hearing code 0 is the real check.
        self.UnlinkAudience();
        victim.reset();
    };
    BattleAudienceDispatcher::Broadcast(0);
    EXPECT_EQ(heard, (std::vector<std::string>{"self:0", "third:0", "last:0"}));

    heard.clear();
    // `self` still exists and still has its callback, but it is no longer linked, so neither its
    // note nor the second reset happens.
    BattleAudienceDispatcher::Broadcast(1);
    EXPECT_EQ(heard, (std::vector<std::string>{"third:1", "last:1"}));
}

class RoundMask : public script_test::ScriptTest {
protected:
    int32_t MaskOf(const char* value) {
        const std::string code = std::string("return ") + value;
        luaL_dostring(L, code.c_str());
        const int32_t mask = application::ReadRoundMask(L, -1);
        lua_settop(L, 0);
        return mask;
    }
};

TEST_F(RoundMask, EntriesSetTheBitsOfTheirValues) {
    struct Case {
        const char* value;
        int32_t mask;
    };
    // Value n sets bit n, so {0, 2} gives 1 + 4 = 0x5. Fractions are cut (1.9 sets bit 1) and
    // entries that are not numbers are skipped. If no usable entry remains, the result is the
    // default 0xFFFF and not 0.
    const Case cases[] = {
        {"nil", 0xFFFF},
        {"5", 0xFFFF},
        {"{}", 0xFFFF},
        {"{'a', 'b'}", 0xFFFF},
        {"{0, 2}", 0x5},
        {"{1.9, 'x', 0}", 0x3},
        {"{33}", 0x2},           // modulo 32
        {"{-2}", 0x40000000},    // negatives wrap into 0..31
        {"{-1}", 0xFFFF},        // 31 would read as the block-rapid flag: skipped
        {"{31, 4}", 0x10},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskOf(c.value), c.mask) << c.value;
}

TEST(RoundShown, ListedValuesStandForTheRoundAfterAndLateRoundsCountAsTheFifth) {
    // Bits 0 and 2 stand for rounds 1 and 3.
    const int32_t firstAndThird = 0x5;
    EXPECT_TRUE(application::IsRoundShownIn(firstAndThird, 1));
    EXPECT_FALSE(application::IsRoundShownIn(firstAndThird, 2));
    EXPECT_TRUE(application::IsRoundShownIn(firstAndThird, 3));
    // Round 7 is looked up as round 5, which is bit 4 (0x10). Bit 5 (0x20) therefore does not show
    // it.
    EXPECT_TRUE(application::IsRoundShownIn(0x10, 7));
    EXPECT_FALSE(application::IsRoundShownIn(0x20, 7));
    EXPECT_TRUE(application::IsRoundShownIn(0x1, 0));  // below 1 counts as the first
    EXPECT_TRUE(application::IsRoundShownIn(0, 4));     // 0: every round
}

TEST(RoundShown, DisjointMasksCombineToNoRoundAtAll) {
    // The plain intersection of 0x4 and 0x3 is 0, which would mean every round. The combination
    // has to answer with a nonzero mask whose five round bits are all clear.
    const int32_t combined = application::CombineRoundMasks(0x4, 0x3);
    for (int round = 1; round <= 7; ++round) EXPECT_FALSE(application::IsRoundShownIn(combined, round)) << round;
    EXPECT_EQ(application::CombineRoundMasks(0x6, 0x3), 0x2);
    EXPECT_EQ(application::CombineRoundMasks(0, 0x3), 0);  // an unset mask stays "every round"
    // The block-rapid bit takes no part.
    EXPECT_EQ(application::CombineRoundMasks(static_cast<int32_t>(0x80000001u), -1), 0x1);
}

class StageRandom : public script_test::ScriptTest {
protected:
    // The base set-up comes first because L is used here. Seeding for each test makes the
    // sequences repeatable whatever ran before.
    void SetUp() override {
        ScriptTest::SetUp();
        application::RegisterStageRandom(L);
        application::SeedGameRandom(1234);
    }
    float Eval(const char* expression) {
        const std::string code = std::string("return ") + expression;
        EXPECT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
        const float value = static_cast<float>(lua_tonumber(L, -1));
        lua_settop(L, 0);
        return value;
    }
};

TEST_F(StageRandom, DrawsStayWithinTheirIntervals) {
    for (int i = 0; i < 200; ++i) {
        const float v = Eval("math.random(5, 10)");
        EXPECT_GE(v, 5);
        EXPECT_LE(v, 10);
        EXPECT_EQ(v, static_cast<int>(v));
        // An interval of a single value is legal and not empty.
        EXPECT_EQ(Eval("math.random(3, 3)"), 3);
        const float unit = Eval("math.random()");
        EXPECT_GE(unit, 0);
        EXPECT_LT(unit, 1);
        const float one = Eval("math.random(4)");
        EXPECT_GE(one, 1);
        EXPECT_LE(one, 4);
    }
}

TEST_F(StageRandom, DrawsFromTheStageGeneratorAndCannotReseedIt) {
    // This generator mirrors the stage's own: same seed, advanced by hand once for each draw the
    // script is expected to make.
    application::GameRandomGenerator expected(1234);
    const uint32_t gameDraw = application::GameRandomA().Next();
    application::GameRandomGenerator game(1234);
    game.Next();  // the seeding consumed the first draw of the game generator only
    EXPECT_EQ(gameDraw, game.Next());

    const float r = application::GameRandomGenerator::UnitFloat(expected.Next());
    // With r in [0, 1) this covers 1 to 100; r = 0.25, for example, gives 26.
    EXPECT_EQ(Eval("math.random(100)"), std::floor(r * 100) + 1);
    // The "or 0" makes the chunk return a value even if the call returns none, as Eval reads the
    // top of the stack.
    Eval("math.randomseed(1) or 0");
    // The second value of the same sequence proves that the reseeding had no effect.
    const float r2 = application::GameRandomGenerator::UnitFloat(expected.Next());
    EXPECT_EQ(Eval("math.random(100)"), std::floor(r2 * 100) + 1);
}

// The stage answers its arguments as every random of the game does: extra arguments are no error.
TEST_F(StageRandom, EmptyIntervalsRaiseAndExtraArgumentsAnswerTheLast) {
    EXPECT_EQ(ErrorOf("assert(math.random(1, 2, 'last') == 'last')"), "");
    application::GameRandomGenerator expected(1234);
    expected.Next();
    EXPECT_EQ(application::GameRandomB().Next(), expected.Next());  // drawn once, from the stage generator

    EXPECT_EQ(ErrorOf("math.random(0)"), "[string \"math.random(0)\"]:1: bad argument #1 to 'random' (interaval is empty)");
    EXPECT_EQ(ErrorOf("math.random(4, 3)"),
              "[string \"math.random(4, 3)\"]:1: bad argument #2 to 'random' (interval is empty)");
}

}  // namespace
