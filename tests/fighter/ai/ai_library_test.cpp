// The "ai" library as the opponents' scripts call it: fuzzy values, weighted choices, sequence
// conditions, the workspace, the sensor word, the fighters' states, the guard range and the
// opponent's super move, and the argument errors.
#include <gtest/gtest.h>

#include <cmath>

#include "ai_fixture.h"
#include "battle/match/battle_profile.h"
#include "core/game_pause.h"
#include "fighter/game_params.h"
#include "fighter/player_port.h"
#include "script/game_random.h"

namespace ai_test {
namespace {

constexpr int kOwn = 1;  // the stepped opponent plays side 1, facing left at x 100
constexpr int kOpponent = 0;
constexpr int32_t kNoApexGuardFighter = 30;  // the opponent whose super move the question ignores

// A test in which the opponent of side 1 is being stepped.
class AILibraryTest : public AITest {
protected:
    // The base comes first because the opponent needs its Lua state and prepared factory. The
    // difficulty belongs to the shared AIFactory::Instance(), not to the test's own factory, so it
    // is saved here and put back in TearDown. At 1 it takes nothing off a sequence's weight.
    void SetUp() override {
        AITest::SetUp();
        ai_ = Opponent(kIdleScript, kOwn);
        // The library's functions take their side from the current opponent, so without this call
        // they would give their outside-a-pass answers.
        application::SetCurrentScriptAI(ai_.Get());
        savedDifficulty_ = AIFactory::Instance().missionDifficulty;
        AIFactory::Instance().missionDifficulty = 1.0f;
    }
    void TearDown() override {
        AIFactory::Instance().missionDifficulty = savedDifficulty_;
        // Cleared before ai_ is let go, because the current opponent was set from a plain pointer
        // that does not keep it alive.
        application::SetCurrentScriptAI(nullptr);
        ai_ = {};
        AITest::TearDown();
    }

    ScriptAIPtr ai_;
    float savedDifficulty_ = 0;
};

TEST_F(AILibraryTest, TheLibraryHasItsFiftyFunctions) {
    // Counts every entry of the ai table, so adding or removing a function means changing this
    // number too.
    EXPECT_EQ(50.0f, Number("(function() local n = 0 for _ in pairs(ai) do n = n + 1 end return n end)()"));
}

TEST_F(AILibraryTest, FuzzyValuesClampTheirArgumentsExceptNot) {
    struct Case {
        const char* expression;
        float value;
    } cases[] = {
        {"ai.FuzzyAnd()", 1},       {"ai.FuzzyOr()", 0},          {"ai.FuzzyAnd(2, 0.5)", 0.5f},
        {"ai.FuzzyOr(0.5, 0.5)", 0.75f}, {"ai.FuzzyNot(2)", -1},  {"ai.FuzzyAnd(-1, 0.5)", 0},
        {"ai.FuzzyOr(3)", 1},       {"ai.FuzzyAnd('0.5', 0.5)", 0.25f},
    };
    // The values fit a product for And and 1 - (1 - a)(1 - b) for Or, each argument first held to
    // 0..1. Or of 0.5 and 0.5 is 1 - 0.25 = 0.75, and And of 2 and 0.5 is 1 * 0.5. With no
    // arguments the neutral values 1 and 0 are left. Not is a bare 1 - x, so 2 gives -1.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(c.value, Number(c.expression)) << c.expression;
    EXPECT_NE("", ErrorOf("ai.FuzzyAnd({})"));
}

// Keys drawn from the game generator: the same seed draws the same keys, one generator output
// per call.
TEST_F(AILibraryTest, SelectSequenceDrawsKeysByWeightFromTheGameGenerator) {
    ASSERT_EQ("", ErrorOf("weights = {jab = 1, poke = 2, fireball = 4, wait = 0}"));
    // Seeded straight before the draws; any other use of the game generator in between would shift
    // the whole list.
    application::SeedGameRandom(20261212);
    std::vector<std::string> drawn;
    for (int i = 0; i < 12; ++i) drawn.push_back(Text("ai.SelectSequence(weights)"));
    const std::vector<std::string> golden = {"poke", "fireball", "fireball", "jab", "fireball", "fireball",
                                             "jab",  "poke",     "jab",      "poke", "poke",     "jab"};
    EXPECT_EQ(golden, drawn);

    // Over many draws each key comes up by its share of the weights.
    ASSERT_EQ("", ErrorOf("counts = {jab = 0, poke = 0, fireball = 0} "
                          "for i = 1, 7000 do local k = ai.SelectSequence(weights) counts[k] = counts[k] + 1 end"));
    // The weights add up to 7, so 7000 draws should give about 1000, 2000 and 4000. The margins
    // are some four standard deviations, which are near 29, 38 and 41. The counts table has no
    // entry for wait, so drawing that key even once would have raised a Lua error above.
    EXPECT_NEAR(1000, Number("counts.jab"), 120);
    EXPECT_NEAR(2000, Number("counts.poke"), 150);
    EXPECT_NEAR(4000, Number("counts.fireball"), 150);

    application::SeedGameRandom(20261212);
    // A copy of the generator, not a reference. It is moved on by one output by hand while the
    // library call moves the real one; equal next outputs show that even an empty table uses up
    // exactly one.
    application::GameRandomGenerator expected = application::GameRandomA();
    expected.Next();
    Text("ai.SelectSequence({})");
    EXPECT_EQ(expected.Next(), application::GameRandomA().Next());

    // Nothing can be chosen when the weights sum to zero, so the answer is nil and not an
    // arbitrary key.
    EXPECT_EQ("nil", Text("ai.SelectSequence({a = 0, b = 0})"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ("a", Text("ai.SelectSequence({a = 1})"));
    EXPECT_NE(std::string::npos, ErrorOf("ai.SelectSequence({a = 'x'})").find("number expected, got string"));
    EXPECT_NE("", ErrorOf("ai.SelectSequence(3)"));
}

// The own fighter (side 1) faces left at x 100 with its opponent at x -100: distance 200.
TEST_F(AILibraryTest, GetSequenceConditionWeighsRangePowerAndDifficulty) {
    // With full difficulty and no exponent the value is 0.5 at the middle of the range and falls
    // in a straight line to 0 a quarter of the width away. For 170 to 250 the middle is 210 and
    // the width 80, so distance 200 is 10 off, half of the 20 allowed, and gives 0.25.
    struct Case {
        const char* what;
        const char* sequence;
        // Added to the upper end: 180 to 180 with a margin of 40 becomes 180 to 220, whose middle
        // is the distance of 200.
        float margin;
        // The expected values fit a factor of 1 - (1 - mission) * (difficulty + 1) / 6. Difficulty
        // 2 at mission 0.5 gives 1 - 0.5 * 0.5 = 0.75, and 0.5 * 0.75 is the 0.375 below. At
        // mission 1 the factor is 1 for any sequence.
        float mission;      // the difficulty override
        float push;         // the own push-back velocity
        uint32_t stocks;    // power stocks
        // Counts in hundredths of a stock: one stock and 50 make 1.5, just enough for a power of
        // 1.5, while 99 with no stock falls short of 1.
        float fraction;     // power bar
        float value;
    } cases[] = {
        {"the middle of the range", "{min_range = 100, max_range = 300}", 0, 1, 0, 0, 0, 0.5f},
        {"the ends in either order", "{min_range = 300, max_range = 100}", 0, 1, 0, 0, 0, 0.5f},
        {"numeric strings count", "{min_range = '100', max_range = 300}", 0, 1, 0, 0, 0, 0.5f},
        {"an eighth of the width off the middle", "{min_range = 170, max_range = 250}", 0, 1, 0, 0, 0, 0.25f},
        {"a quarter of the width off the middle", "{min_range = 180, max_range = 260}", 0, 1, 0, 0, 0, 0},
        {"outside the range", "{min_range = 300, max_range = 500}", 0, 1, 0, 0, 0, 0},
        {"an empty range", "{min_range = 200, max_range = 200}", 0, 1, 0, 0, 0, 0},
        {"the margin widens it", "{min_range = 180, max_range = 180}", 40, 1, 0, 0, 0, 0.5f},
        {"the weight exponent", "{min_range = 100, max_range = 300, weight_pow2 = 2}", 0, 1, 0, 0, 0, 2},
        {"a negative exponent", "{min_range = 100, max_range = 300, weight_pow2 = -1}", 0, 1, 0, 0, 0, 0.25f},
        {"power beyond the gauge", "{min_range = 100, max_range = 300, power = 1}", 0, 1, 0, 0, 99, 0},
        {"power the gauge holds", "{min_range = 100, max_range = 300, power = 1.5}", 0, 1, 0, 1, 50, 0.5f},
        {"push-back narrows the range", "{min_range = 100, max_range = 300}", 0, 1, -10, 0, 0, 0.5f - 30.0f / 90},
        {"the hardest sequence at difficulty 0", "{min_range = 100, max_range = 300, difficulty = 5}", 0, 0, 0,
         0, 0, 0},
        {"the easiest sequence at difficulty 0", "{min_range = 100, max_range = 300, difficulty = 0}", 0, 0, 0,
         0, 0, 0.5f * 5 / 6},
        {"a middle sequence at difficulty 0.5", "{min_range = 100, max_range = 300, difficulty = 2}", 0, 0.5f, 0,
         0, 0, 0.375f},
        {"any sequence at difficulty 1", "{min_range = 100, max_range = 300, difficulty = 5}", 0, 1, 0, 0, 0,
         0.5f},
    };
    for (const Case& c : cases) {
        // All four inputs are written in every round, so no row inherits a value from the one
        // before.
        AIFactory::Instance().missionDifficulty = c.mission;
        Side(kOwn).pushBackVelocity = c.push;
        Side(kOwn).powerGauge.stocks = c.stocks;
        Side(kOwn).powerGauge.fraction = c.fraction;
        const std::string call = std::string("ai.GetSequenceCondition(") + c.sequence + ", " +
                                 std::to_string(c.margin) + ")";
        EXPECT_NEAR(c.value, Number(call.c_str()), 1e-5) << c.what;
    }
    application::SetCurrentScriptAI(nullptr);
    AIFactory::Instance().missionDifficulty = 1;
    // Without a current opponent the distance counts as 0. That lies outside 100 to 300 but in the
    // middle of -100 to 100, hence 0 and then the full 0.5.
    EXPECT_EQ(0.0f, Number("ai.GetSequenceCondition({min_range = 100, max_range = 300}, 0)"));
    EXPECT_EQ(0.5f, Number("ai.GetSequenceCondition({min_range = -100, max_range = 100}, 0)"));
    EXPECT_NE("", ErrorOf("ai.GetSequenceCondition({}, 'wide')"));
}

TEST_F(AILibraryTest, UnpackWorkSpaceValueReadsNamesAndCallsTheRest) {
    ASSERT_EQ("", ErrorOf("ws = {'x', function(w) return w.x + 1 end, setmetatable({}, {__call = function(self, w) "
                          "return w.y end}), x = 3, y = 'why'}"));
    // Each entry of the list yields one result, in order. The string 'x' is looked up as a field
    // and gives 3; the function is called with the workspace and gives 3 + 1 = 4; the table is
    // called through its __call and gives 'why'.
    EXPECT_EQ("3 4 why", Text("(function() local a, b, c = ai.UnpackWorkSpaceValue(ws) return a .. ' ' .. b .. ' ' "
                              ".. c end)()"));
    // Asks for the number of results, since an empty list must return none at all, which is not
    // the same as returning one nil.
    EXPECT_EQ(0.0f, Number("select('#', ai.UnpackWorkSpaceValue({}))"));
    EXPECT_EQ(0.0f, Number("select('#', ai.UnpackWorkSpaceValue(nil))"));
    EXPECT_NE("", ErrorOf("ai.UnpackWorkSpaceValue('abc')"));
    // A number is neither a field name nor something to call, so it is refused.
    EXPECT_NE("", ErrorOf("ai.UnpackWorkSpaceValue({5})"));
}

TEST_F(AILibraryTest, DirectionsAreNamesOrCodes) {
    EXPECT_NE(std::string::npos, ErrorOf("ai.Command('LP', 'sideways')").find("invalid option 'sideways'"));
    EXPECT_NE("", ErrorOf("ai.OptOperate({})"));
    EXPECT_EQ("", ErrorOf("ai.Command({}, 'up')"));
    // Checked before the next calls, so that the two words counted below are known to come from
    // the two OptOperate calls, one given a name and one a code.
    EXPECT_TRUE(ai_->IsOutputEmpty());
    EXPECT_EQ("", ErrorOf("ai.OptOperate('down_forward') ai.OptOperate(8)"));
    EXPECT_EQ(2, ai_->PendingWords());
}

TEST_F(AILibraryTest, OutsideAPassTheOperationsAnswerTheirDefaults) {
    application::SetCurrentScriptAI(nullptr);
    EXPECT_EQ(0.0f, Number("ai.Distance()"));
    EXPECT_EQ(0.0f, Number("ai.DistanceDelta()"));
    // Booleans go through tostring because lua_tostring gives null for them, which Text would
    // report as "nil". Both answers here are true, so a script asking outside a pass is told that
    // a command is pending and that the buffer is empty.
    EXPECT_EQ("true", Text("tostring(ai.IsCommandPending())"));
    EXPECT_EQ("true", Text("tostring(ai.IsOperationBufferEmpty())"));
    // The calls are accepted without an error but have no opponent to write to; ai_ still exists
    // and must stay untouched.
    EXPECT_EQ("", ErrorOf("ai.Command('LP') ai.OptOperate('forward')"));
    EXPECT_TRUE(ai_->IsOutputEmpty());
}

// Each question reads its bit of the own or the opponent's sensor word; the pass clears both.
TEST_F(AILibraryTest, TheSensorWordIsReadByBitAndClearedAfterThePass) {
    struct Case {
        const char* expression;
        int side;
        uint32_t bit;
    } cases[] = {
        {"ai.OpponentStandGuard()", kOpponent, 0x1},    {"ai.OpponentCrouchGuard()", kOpponent, 0x2},
        {"ai.OpponentBody()", kOpponent, 0x4},          {"ai.OpponentThrowable()", kOpponent, 0x8},
        {"ai.OpponentAttackRect()", kOpponent, 0x10},   {"ai.MissileDetect()", kOwn, 0x80},
        {"ai.StickyMissileDetect()", kOwn, 0x100},      {"ai.JumpableMissileDetect()", kOwn, 0x200},
        {"ai.IsGuardTouched() and 1 or 0", kOwn, 0x20}, {"ai.IsRigidGuard() and 1 or 0", kOwn, 0x400},
    };
    for (const Case& c : cases) {
        // Three settings pin down each question: its bit alone must give 1, every bit except its
        // own must give 0, and its bit on the other side must give 0. The last one catches a
        // function that reads the wrong fighter.
        application::AISide(c.side).sensorFlags = c.bit;
        EXPECT_EQ(1.0f, Number(c.expression)) << c.expression;
        application::AISide(c.side).sensorFlags = ~c.bit;
        EXPECT_EQ(0.0f, Number(c.expression)) << c.expression;
        application::AISide(c.side ^ 1).sensorFlags = c.bit;
        application::AISide(c.side).sensorFlags = 0;
        EXPECT_EQ(0.0f, Number(c.expression)) << c.expression << " reads the other side";
    }
    // Both words are filled first, so the zeros afterwards can come from nothing but the pass. The
    // pass also leaves no current opponent behind, although SetUp had set one.
    application::AISide(0).sensorFlags = application::AISide(1).sensorFlags = 0xFFF;
    factory.RunPass();
    EXPECT_EQ(0u, application::AISide(0).sensorFlags);
    EXPECT_EQ(0u, application::AISide(1).sensorFlags);
    EXPECT_EQ(nullptr, application::CurrentScriptAI());
}

TEST_F(AILibraryTest, TheFightersAreReadThroughWho) {
    bodies[kOwn].position = {100, 20, 0};
    bodies[kOpponent].position = {-100, 50, 0};
    bodies[kOpponent].velocity = {-3, 7, 0};
    Side(kOpponent).comboCount = 4;
    bodies[kOpponent].category = 1;
    bodies[kOwn].category = 9;
    // Without an argument a question is about the own fighter; 1 means the opponent, and 3 does
    // too. The own side faces left at x 100, so its back is to the right: 689 behind and 889 in
    // front both put the stage ends 789 from the centre.
    struct Case {
        const char* expression;
        const char* text;
    } cases[] = {
        {"ai.Height()", "20"},
        {"ai.Height(1)", "50"},
        {"ai.Height(3)", "50"},
        {"ai.VelocityX(1)", "-3"},
        {"ai.VelocityY(1)", "7"},
        {"ai.ComboCount(1)", "4"},
        {"ai.ActionCategory(1)", "attack"},
        {"ai.ActionCategory()", "unknown"},
        {"tostring(ai.IsAttackAction(1))", "true"},
        {"tostring(ai.IsSkillAction(1))", "false"},
        {"tostring(ai.IsDamaging(1))", "true"},  // a combo runs against it
        {"tostring(ai.IsBackFace())", "false"},
        {"tostring(ai.IsBackFace(1))", "false"},
        {"ai.Distance()", "200"},
        {"ai.BackRoom()", "689"},
        {"ai.FrontRoom()", "889"},
        {"ai.BeyondOpponentRoom()", "-100"},
        {"ai.HealthDifference()", "0"},
        {"tostring(ai.TestBreakCondition(1))", "false"},
        {"tostring(ai.TestBreakCondition(4))", "true"},
        {"tostring(ai.TestBreakCondition())", "false"},
        {"ai.LastJudgeEvent()", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, Text(c.expression)) << c.expression;
    // A pending change is enough to end the attack for this question, though the category still
    // says 1.
    bodies[kOpponent].changing = true;
    EXPECT_EQ("false", Text("tostring(ai.IsAttackAction(1))"));
    // The combo has to go first, because a running combo makes the answer true by itself and would
    // hide the effect of the body bit set next.
    Side(kOpponent).comboCount = 0;
    EXPECT_EQ("true", Text("tostring(ai.IsDamaging(1))"));  // no attack while changing, no body
    application::AISide(kOpponent).sensorFlags = application::ai_sensor::kBody;
    EXPECT_EQ("false", Text("tostring(ai.IsDamaging(1))"));
    Side(kOwn).health.current = 250;
    // The own side is down to a quarter of its health and the opponent has all of it, so the
    // difference is 0.25 - 1.
    EXPECT_FLOAT_EQ(-0.75f, Number("ai.HealthDifference()"));
    EXPECT_NE("", ErrorOf("ai.Height('far')"));
}

// The guard-range question measures an attacking opponent against distance_guard_action and
// otherwise answers the own guard-action flag.
TEST_F(AILibraryTest, TheGuardRangeIsMeasuredOnlyAgainstAnAttackingOpponent) {
    // The global has to exist in the Lua state before LoadGameParams reads it.
    ASSERT_EQ(0, luaL_dostring(L, "GameParams = { Player = { distance_guard_action = 250 } }"));
    application::LoadGameParams(*state_);
    const struct {
        const char* what;
        int category;
        int32_t changingTo;  // 0: no change pending
        bool noGuardAction;
        float opponentX;  // the own side stands at 100
        bool flag;
        bool expected;
    } cases[] = {
        {"an attack within range", 1, 0, false, -100, false, true},
        {"a skill within range", 3, 0, false, -100, false, true},
        {"an attack out of range, whatever the flag", 1, 0, false, -200, true, false},
        {"an attack turning to a guard: the flag", 1, 2, false, -100, false, false},
        {"an attack turning to a guard, flag set", 1, 2, false, -100, true, true},
        {"an attack turning to a stun is still measured", 1, 4, false, -100, false, true},
        {"an attack no guard action answers: the flag", 1, 0, true, -100, false, false},
        {"no attack: the flag", 0, 0, false, -100, false, false},
        {"no attack, flag set", 0, 0, false, -300, true, true},
    };
    // The positions are set on the player sides, not on the bodies: the bodies stay at 100 and
    // -100 throughout, so the row at -200 can pass only if the sides are what is measured.
    Side(kOwn).position = {100, 0, 0};
    for (const auto& c : cases) {
        bodies[kOpponent].category = c.category;
        bodies[kOpponent].changing = c.changingTo != 0;
        bodies[kOpponent].changingTo = c.changingTo;
        bodies[kOpponent].noGuardAction = c.noGuardAction;
        Side(kOpponent).position = {c.opponentX, 0, 0};
        Side(kOwn).guardAction = c.flag;
        EXPECT_EQ(c.expected ? "true" : "false", Text("tostring(ai.IsGuardRangeAttackDetected())")) << c.what;
    }
    Side(kOwn).guardAction = false;
    // The loaded parameters are shared by the whole program and would otherwise carry over into
    // later tests.
    application::ResetGamePlayerParams();
}

// The opponent's top-level super move: its attack of kind 10 while the advance lock counts down,
// unless the opponent is fighter 30.
TEST_F(AILibraryTest, TheOpponentsSuperMoveHoldsOnlyInTheAdvanceLockWindow) {
    const char* const kAsk = "tostring(ai.IsOpponentApexarSkillGuard())";
    application::GamePause& pause = application::GamePause::Instance();
    // One frame with the lock on starts the countdown, and it stands at its full length once the
    // lock is off. No frame runs again until the end of the test, so the questions in between all
    // fall inside the window.
    pause.SetSceneAdvanceLock(true);
    Frame();
    pause.SetSceneAdvanceLock(false);
    ASSERT_EQ(application::PlayerPort::kAdvanceLockFrames, port.AdvanceLockCountdown());
    Side(kOpponent).currentAttackKind = 9;
    EXPECT_EQ("false", Text(kAsk)) << "another attack kind";
    Side(kOpponent).currentAttackKind = 10;
    EXPECT_EQ("true", Text(kAsk));
    Side(kOwn).currentAttackKind = 0;
    EXPECT_EQ("true", Text(kAsk)) << "the opponent's attack counts, not the own";
    // The fighter is known by the command table loaded for its side. Loading number 30 turns the
    // answer to false, and number 0 is put back before the window is run out.
    Side(kOpponent).LoadCommandTable(kNoApexGuardFighter, kOpponent, false);
    EXPECT_EQ("false", Text(kAsk)) << "fighter 30";
    Side(kOpponent).LoadCommandTable(0, kOpponent, false);
    Frames(application::PlayerPort::kAdvanceLockFrames);
    // Set again after the frames, so that the attack kind is right and the finished countdown
    // alone can make the answer false.
    Side(kOpponent).currentAttackKind = 10;
    EXPECT_EQ("false", Text(kAsk)) << "the window has closed";
}

// The battle rules' trial list as the restart sees it.
class TrialSides final : public application::BattleSides {
public:
    bool IsTrialListFinished() const override { return finished; }
    void ResetTrialList() override { ++restarts; }
    bool IsTutorialMode() const override { return tutorial; }
    bool finished = false;
    bool tutorial = false;
    int restarts = 0;
};

TEST_F(AILibraryTest, TheTrialRestartsOnlyWhileStepsAreLeftAndStopsWaiting) {
    TrialSides sides;
    // The profile is given the address of a local object, so it has to be taken out again before
    // the test returns.
    application::BattleProfile::InstallSides(&sides);
    // The number 1 counts as true. The flag is kept on side 0, although the opponent being stepped
    // plays side 1.
    ASSERT_EQ("", ErrorOf("ai.SetTrialRestartWaitFlg(1)"));
    EXPECT_TRUE(Side(0).trialRestartWait);
    sides.finished = true;
    ASSERT_EQ("", ErrorOf("ai.PostTrialRestartUIEvent()"));
    // With the list finished the event does nothing at all: no restart is counted and the wait
    // stays on.
    EXPECT_EQ(0, sides.restarts);
    EXPECT_TRUE(Side(0).trialRestartWait);
    sides.finished = false;
    ASSERT_EQ("", ErrorOf("ai.PostTrialRestartUIEvent()"));
    // With steps left the same call restarts the list once and ends the wait.
    EXPECT_EQ(1, sides.restarts);
    EXPECT_FALSE(Side(0).trialRestartWait);
    // Set to true first, so that the false below shows nil turning the flag off and not merely
    // leaving it alone.
    ASSERT_EQ("", ErrorOf("ai.SetTrialRestartWaitFlg(true) ai.SetTrialRestartWaitFlg(nil)"));
    EXPECT_FALSE(Side(0).trialRestartWait);
    EXPECT_EQ("false", Text("tostring(ai.IsTutorialMode())"));
    sides.tutorial = true;
    EXPECT_EQ("true", Text("tostring(ai.IsTutorialMode())"));
    application::BattleProfile::InstallSides(nullptr);
}

}  // namespace
}  // namespace ai_test
