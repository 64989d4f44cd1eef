// The stroke compiler: the steps, times, strictness and expressions that strokes compile to, the
// canonical text, and the warnings and errors it logs.
#include "fighter/commands/command_pattern.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug_log.h"

namespace {

using application::CommandPattern;
using application::CompileStroke;
using application::DescribePattern;
using application::StrokeDiagnostics;
using application::command_table_detail::CommandPatternConstants;
using application::command_table_detail::ComplexMatchExpression;
using application::command_table_detail::MatchExpression;
using application::command_table_detail::SimpleMatchExpression;
using testing::HasSubstr;

// The pointer cast yields null for another kind of expression, so callers can branch on the result
// or assert it. The pointer refers into the expression, which the pattern's step owns, so the
// pattern must outlive it.
const SimpleMatchExpression* AsSimple(const MatchExpression& expression) {
    return dynamic_cast<const SimpleMatchExpression*>(&expression);
}
const ComplexMatchExpression* AsComplex(const MatchExpression& expression) {
    return dynamic_cast<const ComplexMatchExpression*>(&expression);
}

// The whole structure of an expression: each element's modifier, any flag and mask, each group's
// any flag, marker and children in order.
std::string Structure(const MatchExpression& expression) {
    // Both formats print two integers and a few fixed characters, well inside 64 bytes. The
    // children, whose text has no bound, are appended to the string instead.
    char text[64];
    if (const SimpleMatchExpression* element = AsSimple(expression)) {
        // The flag character is '*' when one bit is enough and '.' when every bit is needed, and
        // the mask is in hex. The held part of "236P" therefore ends in ".C1".
        std::snprintf(text, sizeof text, "e%d%c%X", element->Modifier(), element->Any() ? '*' : '.', element->Mask());
        return text;
    }
    // An expression must be an element or a group here; a third kind would need its own branch
    // before this cast.
    const ComplexMatchExpression* group = AsComplex(expression);
    std::snprintf(text, sizeof text, "g%c%d[", group->Any() ? '*' : '.', group->Marker());
    std::string out = text;
    // Children are written in stored order by recursion, so two groups with the same children in a
    // different order give different texts and fail the round trip.
    for (const auto& child : group->Children()) out += Structure(*child) + " ";
    return out + "]";
}

// The structure of a pattern's steps, newest first, with their times and strictness.
std::string Structure(const CommandPattern& pattern) {
    // The total comes first, so a pattern whose steps agree but whose summed time differs still
    // compares unequal.
    std::string out = "total " + std::to_string(pattern.totalTime);
    for (const auto& step : pattern.steps) {
        // A '|' before the time marks a strict step. For "[8]2|2P" the text begins "total 16, |8 "
        // with the newest step's group, followed by ", 8 " and the older 2.
        out += (step.strict ? ", |" : ", ") + std::to_string(step.time) + " " + Structure(*step.expression);
    }
    return out;
}

// Expects the stroke's canonical text to compile to a pattern equal to the stroke's.
void ExpectRoundTrip(const std::string& stroke) {
    // The structures are compared rather than the texts, because a stroke need not be written in
    // canonical form. Diagnostics are not asked for, so malformed strokes can be passed too: what
    // counts is the pattern built from them.
    const CommandPattern pattern = CompileStroke(stroke);
    const std::string canonical = DescribePattern(pattern);
    EXPECT_EQ(Structure(CompileStroke(canonical)), Structure(pattern)) << stroke << " described as " << canonical;
}

// Expects the expression to be one element.
void ExpectElement(const MatchExpression& expression, int32_t modifier, bool any, uint32_t mask) {
    const SimpleMatchExpression* element = AsSimple(expression);
    // A failed ASSERT leaves this helper, not the calling test. It guards the dereferences below,
    // and the described expression in the message shows what was found in place of an element.
    ASSERT_NE(element, nullptr) << expression.Describe(false);
    EXPECT_EQ(element->Modifier(), modifier);
    EXPECT_EQ(element->Any(), any);
    EXPECT_EQ(element->Mask(), mask);
}

// Captures standard error around each test, so that the compiler's log can be compared exactly and
// does not clutter the output of tests that provoke errors on purpose.
class CommandPatternTest : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStderr(); }
    void TearDown() override { testing::internal::GetCapturedStderr(); }

    // Returns what was logged since the capture last started and starts a new one. The restart is
    // needed because reading ends the capture, and TearDown expects one to be running.
    std::string TakeLog() {
        std::string text = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return text;
    }
};

TEST_F(CommandPatternTest, DigitsWithoutSeparatorsMergeIntoOneHeldElementBesideThePress) {
    // No comma means one step, so the total is a single default time of 3.
    CommandPattern pattern = CompileStroke("236P");
    ASSERT_EQ(pattern.StepCount(), 1);
    EXPECT_EQ(pattern.totalTime, 3);
    const ComplexMatchExpression* step = AsComplex(*pattern.steps[0].expression);
    ASSERT_NE(step, nullptr);
    EXPECT_FALSE(step->Any());
    ASSERT_EQ(step->Children().size(), 2u);
    // The three directions are or-ed into one mask: 0x40 for 2, 0x80 for 3 and 0x1 for 6 make
    // 0xC1. P stays apart because a button defaults to a press while a direction defaults to being
    // held.
    ExpectElement(*step->Children()[0], CommandPatternConstants::kHold, false, 0xC1);
    ExpectElement(*step->Children()[1], CommandPatternConstants::kPress, false, 0x40000);
}

TEST_F(CommandPatternTest, SeparatedDirectionsAreStepsNewestFirst) {
    CommandPattern pattern = CompileStroke("2,3,6P");
    ASSERT_EQ(pattern.StepCount(), 3);
    // Three steps at the default time of 3 each.
    EXPECT_EQ(pattern.totalTime, 9);
    // The step with both a direction and a button is a group of two elements, whereas the two
    // older steps are bare elements with no group around them.
    const ComplexMatchExpression* newest = AsComplex(*pattern.steps[0].expression);
    ASSERT_NE(newest, nullptr);
    ExpectElement(*newest->Children()[0], CommandPatternConstants::kHold, false, 0x1);
    ExpectElement(*newest->Children()[1], CommandPatternConstants::kPress, false, 0x40000);
    ExpectElement(*pattern.steps[1].expression, CommandPatternConstants::kHold, false, 0x80);
    ExpectElement(*pattern.steps[2].expression, CommandPatternConstants::kHold, false, 0x40);
}

TEST_F(CommandPatternTest, BracketsSetTheTimeAndStrictnessOfTheFollowingSteps) {
    struct Case {
        const char* stroke;
        std::vector<int32_t> timesNewestFirst;
        std::vector<bool> strictNewestFirst;
    } cases[] = {
        {"[8]2|2P", {8, 8}, {true, false}},
        {"[0]2,6", {3, 3}, {false, false}},      // 0 keeps the default
        {"[5]2,[]6", {5, 5}, {false, false}},    // no number keeps the previous time
        {"[5]2,[x]6", {5, 5}, {false, false}},   // an unreadable number too
        {"[|12]6,[4]2", {4, 12}, {false, true}},  // "[|" makes the step strict, "[" alone does not
        {"2|[7]6", {7, 3}, {false, false}},      // a bracket clears the strictness of "|"
        {"[2147483648]6", {3}, {false}},          // beyond what a step holds: refused, the time kept
    };
    for (const Case& c : cases) {
        CommandPattern pattern = CompileStroke(c.stroke);
        // The counts must agree before the loop, which indexes the expected lists by the pattern's
        // steps.
        ASSERT_EQ(pattern.steps.size(), c.timesNewestFirst.size()) << c.stroke;
        int32_t total = 0;
        for (size_t i = 0; i < pattern.steps.size(); ++i) {
            EXPECT_EQ(pattern.steps[i].time, c.timesNewestFirst[i]) << c.stroke << " step " << i;
            EXPECT_EQ(pattern.steps[i].strict, c.strictNewestFirst[i]) << c.stroke << " step " << i;
            total += pattern.steps[i].time;
        }
        // The total is summed from the compiled steps rather than listed per case: "[|12]6,[4]2"
        // has to give 4 + 12 = 16.
        EXPECT_EQ(pattern.totalTime, total) << c.stroke;
    }
}

// The masks show the layout: 6 is 0x1 and its screen form "s6" is the same bit one byte up, 0x100.
// A class such as "d" is the or of its three directions, 0x20, 0x40 and 0x80, with the any flag
// set. Neutral has no bit of its own, so it is expressed through all the directions, 0xFFFF: "!5"
// becomes the release of any direction and "-5" the press of any.
TEST_F(CommandPatternTest, ElementsTakeTheirModifierAndGroupsTheirAnyFlag) {
    struct Case {
        const char* stroke;
        int32_t modifier;
        bool any;
        uint32_t mask;
    } cases[] = {
        {"-P", CommandPatternConstants::kRelease, false, 0x40000},
        {"^4", CommandPatternConstants::kCharge, false, 0x10},
        {"/p", CommandPatternConstants::kWeakRapid, false, 0x10000},
        {"%K", CommandPatternConstants::kStrongRapid, false, 0x80000},
        {"~Z", CommandPatternConstants::kNotHeld, false, 0x100000},
        {"!6", CommandPatternConstants::kPress, false, 0x1},
        {"?k", CommandPatternConstants::kHold, false, 0x20000},
        {"s6", CommandPatternConstants::kHold, false, 0x100},
        {"s3", CommandPatternConstants::kHold, false, 0x8000},
        {"s8", CommandPatternConstants::kHold, false, 0x4},  // "s8" has no screen form: the 8 stays
        {"d", CommandPatternConstants::kHold, true, 0xE0},
        {"!f", CommandPatternConstants::kPress, true, 0x83},
        {"b", CommandPatternConstants::kHold, true, 0x38},
        {"u", CommandPatternConstants::kHold, true, 0x0E},
        {"<pk>", CommandPatternConstants::kPress, true, 0x30000},
        {"(pk)", CommandPatternConstants::kPress, false, 0x30000},
        {"<!2!8>", CommandPatternConstants::kPress, true, 0x44},
        // Neutral by direction modifier.
        {"5", CommandPatternConstants::kNotHeld, false, 0xFFFF},
        {"^n", CommandPatternConstants::kNotHeld, false, 0xFFFF},
        {"!5", CommandPatternConstants::kRelease, true, 0xFFFF},
        {"-5", CommandPatternConstants::kPress, true, 0xFFFF},
        {"~5", CommandPatternConstants::kHold, true, 0xFFFF},
    };
    for (const Case& c : cases) {
        StrokeDiagnostics diagnostics;
        CommandPattern pattern = CompileStroke(c.stroke, &diagnostics);
        ASSERT_EQ(pattern.StepCount(), 1) << c.stroke;
        // The helper does not know the stroke, so the trace adds it to the helper's failure
        // messages.
        SCOPED_TRACE(c.stroke);
        ExpectElement(*pattern.steps[0].expression, c.modifier, c.any, c.mask);
        // None of these spellings may warn, including "s8", where the screen prefix has no effect.
        EXPECT_TRUE(diagnostics.Clean());
    }
}

TEST_F(CommandPatternTest, AModifierLastsForOneElementAndMergedElementsMoveToTheFront) {
    // "!2" then "3" (held again) then "!6" merges into the first press element, which moves ahead.
    CommandPattern pattern = CompileStroke("!23!6");
    const ComplexMatchExpression* step = AsComplex(*pattern.steps[0].expression);
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->Children().size(), 2u);
    // The "!" covers just the 2, so the 3 falls back to being held. The later "!6" adds its bit to
    // the existing press: 0x40 | 0x1 = 0x41.
    ExpectElement(*step->Children()[0], CommandPatternConstants::kPress, false, 0x41);
    ExpectElement(*step->Children()[1], CommandPatternConstants::kHold, false, 0x80);
}

TEST_F(CommandPatternTest, GroupsNestAndCarryTheMarkerOfTheirLastChargeOrRapidChild) {
    CommandPattern pattern = CompileStroke("<(^4)/p>");
    const ComplexMatchExpression* group = AsComplex(*pattern.steps[0].expression);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->Any());
    // A group has one marker, so the later "/p" replaces the charge of "^4", and IsCharge turns
    // false although a charge child is present.
    EXPECT_EQ(group->Marker(), CommandPatternConstants::kMarkerWeakRapid);
    EXPECT_TRUE(group->IsWeakRapid());
    EXPECT_FALSE(group->IsCharge());

    CommandPattern charged = CompileStroke("^4P");
    // The press of P brings no marker of its own, so the step keeps the one from "^4".
    EXPECT_TRUE(charged.steps[0].expression->IsCharge());
    // A modifier before a group is the group's default: both buttons are released.
    ExpectElement(*CompileStroke("-(pk)").steps[0].expression, CommandPatternConstants::kRelease, false, 0x30000);
}

TEST_F(CommandPatternTest, StrayCharactersWarnAndAreSkipped) {
    StrokeDiagnostics diagnostics;
    CommandPattern pattern = CompileStroke("2 x,6", &diagnostics);
    // The space and the 'x' count one warning each, and neither ends the step or adds an element
    // to it.
    EXPECT_EQ(diagnostics.warnings, 2);
    EXPECT_EQ(diagnostics.errors, 0);
    ASSERT_EQ(pattern.StepCount(), 2);
    ExpectElement(*pattern.steps[1].expression, CommandPatternConstants::kHold, false, 0x40);
    std::string log = TakeLog();
    // Each warning logs its own line, so the number of lines agrees with the counter.
    EXPECT_EQ(log, "Command Pattern Warning\nCommand Pattern Warning\n");
}

TEST_F(CommandPatternTest, AnUnclosedGroupIsAnErrorAndIsBuiltFromWhatWasRead) {
    StrokeDiagnostics diagnostics;
    CommandPattern pattern = CompileStroke("2,(6P", &diagnostics);
    // The missing bracket is reported once for the group, not for each element read inside it.
    EXPECT_EQ(diagnostics.errors, 1);
    EXPECT_EQ(TakeLog(), "Command Pattern Pars Error..\n");
    ASSERT_EQ(pattern.StepCount(), 2);
    const ComplexMatchExpression* group = AsComplex(*pattern.steps[0].expression);
    ASSERT_NE(group, nullptr);
    // Both the 6 and the P survive: the end of the text closes the group as a bracket would have.
    EXPECT_EQ(group->Children().size(), 2u);
}

TEST_F(CommandPatternTest, AnEmptyGroupOrStepIsAnErrorThatMatchesAlways) {
    StrokeDiagnostics diagnostics;
    CommandPattern pattern = CompileStroke("()", &diagnostics);
    EXPECT_EQ(diagnostics.errors, 1);
    EXPECT_THAT(TakeLog(), HasSubstr("Command Table Internal Error"));
    ExpectElement(*pattern.steps[0].expression, CommandPatternConstants::kPress, false, 0);

    // A trailing space is a step of its own with nothing in it.
    StrokeDiagnostics trailing;
    // The space is skipped with a warning, which leaves nothing after the comma; the empty step is
    // then the error. It still counts as a step, making two.
    EXPECT_EQ(CompileStroke("6, ", &trailing).StepCount(), 2);
    EXPECT_EQ(trailing.warnings, 1);
    EXPECT_EQ(trailing.errors, 1);
}

TEST_F(CommandPatternTest, NegativeTimesAndDeepNestingAreRefused) {
    StrokeDiagnostics negative;
    CommandPattern pattern = CompileStroke("[-4]6", &negative);
    // A refused time leaves the current one in force, here the default of 3, and counts as a
    // warning rather than an error.
    EXPECT_EQ(pattern.steps[0].time, 3);
    EXPECT_EQ(negative.warnings, 1);

    StrokeDiagnostics deep;
    // Nesting this deep has to end in a logged error instead of exhausting the stack, and still
    // yield one step. The check asks for at least one error because the exact count is not part of
    // the rule.
    pattern = CompileStroke(std::string(100000, '(') + "P", &deep);
    EXPECT_GE(deep.errors, 1);
    EXPECT_EQ(pattern.StepCount(), 1);
    EXPECT_THAT(TakeLog(), HasSubstr("Command Pattern Pars Error..\n"));
}

TEST_F(CommandPatternTest, AnEmptyStrokeHasNoSteps) {
    StrokeDiagnostics diagnostics;
    CommandPattern pattern = CompileStroke("", &diagnostics);
    EXPECT_EQ(pattern.StepCount(), 0);
    EXPECT_EQ(pattern.totalTime, 0);
    EXPECT_TRUE(diagnostics.Clean());
    // A bracket sets the time for steps that follow; with none following, it creates no step by
    // itself.
    EXPECT_EQ(CompileStroke("[8]").StepCount(), 0);
}

TEST_F(CommandPatternTest, TheCanonicalTextIsOldestFirstWithOneModifierPerBitAndCompilesToItself) {
    // Within an element the bits are written from the lowest mask up, which is why "236P" becomes
    // ?6?2?3: 0x1, 0x40, 0x80. Each step carries its own bracket, even for the default time, so no
    // step depends on the one before it.
    struct Case {
        const char* stroke;
        const char* canonical;
    } cases[] = {
        {"236P", "[3]?6?2?3!P"},
        {"2,3,6P", "[3]?2,[3]?3,[3]?6!P"},
        {"[8]2|2P", "[8]?2,[|8]?2!P"},
        {"[40]^4,[3]6P", "[40]^4,[3]?6!P"},
        {"d<pk>", "[3]?d<!p!k>"},
        {"<(pk)K>", "[3]<!K(!p!k)>"},
        {"s6/p", "[3]?s6/p"},
        {"5,!5,-5,~5", "[3]?5,[3]!5,[3]-5,[3]~5"},
        {"()", "[3]()"},
    };
    for (const Case& c : cases) {
        std::string canonical = DescribePattern(CompileStroke(c.stroke));
        EXPECT_EQ(canonical, c.canonical) << c.stroke;
        // Describing the compiled canonical text must give the same text again, so rewriting a
        // stroke repeatedly cannot make it drift.
        EXPECT_EQ(DescribePattern(CompileStroke(canonical)), canonical) << c.stroke;
    }
}

// The compiler keeps a group's elements ahead of its sub-groups, moves an element it adds to to the
// front and marks a group by its last charge or rapid child: the canonical text is written so that
// compiling it builds the same children in the same order with the same marker.
TEST_F(CommandPatternTest, TheCanonicalTextCompilesToAnEqualPattern) {
    // These strokes mix elements, sub-groups and markers in orders that a plain listing of the
    // children would lose. Some, such as "2,(6P", are malformed and must still round trip as the
    // pattern they were built into.
    const char* const awkward[] = {
        "<(^4)/p>",   "<(/p)^4>", "(/p)^4",   "^4(/p)", "<(/p)(^4)>", "/p/k%K^4^4",  "5w_~_p,o!5",  "<~5?p>",
        "<!5-p>",     "<?5p>",    "~5d",      "-5!d",   "pk23",       "pk66",        "dP",          "P(d)",
        "<fb>P",      "~f~bP",    "(6)(6)",   "(6)6",   "(pk)(p)",    "<(pk)K>",     "<(<pk>)(6)>", "((((P))))",
        "s6s3p",      "<s6s3>P",  "()",       "<>",     "2,(6P",      "[|12]6,[4]2", "<^4P>(/p)%K", "^d^4",
        "(^d)(^4)/p", "(^n)(?5)", "<!2!8?2>", "!23!6",
    };
    for (const char* stroke : awkward) ExpectRoundTrip(stroke);

    // Strokes drawn from the language's characters, always the same ones.
    const std::string alphabet = "12346789snbdfupkPKZ!?^-~/%()<>5,|[]";
    // The standard fixes this generator's sequence for a given seed, and the numbers are reduced
    // with % rather than a library distribution, whose results may differ between implementations.
    // A failing stroke can thus be reproduced elsewhere.
    std::mt19937 random(43);
    for (int i = 0; i < 3000; ++i) {
        std::string stroke;
        // The length, 1 to 12, is drawn once in the loop's initialiser; characters are then added
        // until it is reached. Nothing keeps the brackets balanced, so broken strokes are covered
        // as well.
        for (size_t length = random() % 12 + 1; stroke.size() < length;) stroke += alphabet[random() % alphabet.size()];
        ExpectRoundTrip(stroke);
    }
}

TEST_F(CommandPatternTest, EveryStrokeOfTheDemoCommandTablesRoundTrips) {
    std::ifstream file(std::string(DEMO_DATA_DIR) + "/fighter/command_table.lua");
    std::stringstream text;
    text << file.rdbuf();
    // No Lua libraries are opened in this state, so the file has to build its tables with the bare
    // language.
    lua_State* L = luaL_newstate();
    // A file that cannot be opened leaves the text empty, which runs without error; the count at
    // the end is what catches that case.
    ASSERT_EQ(luaL_dostring(L, text.str().c_str()), 0) << lua_tostring(L, -1);
    int strokes = 0;
    // Walks the global table. The pop after each round removes the value but leaves the key, which
    // lua_next needs to find the next entry.
    for (lua_pushnil(L); lua_next(L, LUA_GLOBALSINDEX); lua_pop(L, 1)) {
        // The key's type is tested first because lua_tostring would convert a number key in place
        // and confuse lua_next. The rfind at position 0 tests for the prefix, and continue still
        // runs the loop's pop.
        if (lua_type(L, -2) != LUA_TSTRING || std::string(lua_tostring(L, -2)).rfind("command_table", 0) != 0) continue;
        // The table test sits in the loop condition, so a global with the right prefix that is not
        // a table is passed over.
        for (int i = 1; lua_istable(L, -1) && i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            lua_getfield(L, -1, "stroke");
            // Entries without a stroke are neither tested nor counted.
            if (lua_isstring(L, -1)) {
                ExpectRoundTrip(lua_tostring(L, -1));
                ++strokes;
            }
            // Drops the stroke and its entry, so the table is back on top for the next index.
            lua_pop(L, 2);
        }
    }
    lua_close(L);
    EXPECT_GE(strokes, 20) << "the demo's strokes were read";
}

TEST_F(CommandPatternTest, AStepTimeBeyondWhatAStepHoldsIsAnErrorNamingTheStrokeAndTheLimit) {
    // One time is far beyond the limit and the other just one over it, behind a strict bracket on
    // the newest step. In both, steps[0] is the step whose time was refused.
    for (const char* stroke : {"[99999999999]6", "2,[|2147483648]6"}) {
        StrokeDiagnostics diagnostics;
        CommandPattern pattern = CompileStroke(stroke, &diagnostics);
        EXPECT_EQ(diagnostics.errors, 1) << stroke;
        EXPECT_EQ(pattern.steps[0].time, CommandPatternConstants::kDefaultStepTime) << stroke;
        const std::string log = TakeLog();
        EXPECT_THAT(log, HasSubstr("Command Pattern Pars Error.. step time ")) << stroke;
        // The message quotes the whole stroke, not just the bracket, so the entry can be found in
        // a table of many.
        EXPECT_THAT(log, HasSubstr(" is over 2147483647 in \"" + std::string(stroke) + "\"\n"));
    }
    StrokeDiagnostics longest;
    // The limit itself is accepted without any diagnostic; 2147483648 is the first value refused.
    EXPECT_EQ(CompileStroke("[2147483647]6", &longest).steps[0].time, 2147483647);
    EXPECT_TRUE(longest.Clean());
    // A negative time, however long, is a stray.
    StrokeDiagnostics negative;
    // The sign decides before the size: this number is also out of range, yet it gives one warning
    // and no error.
    EXPECT_EQ(CompileStroke("[-99999999999]6", &negative).steps[0].time, CommandPatternConstants::kDefaultStepTime);
    EXPECT_EQ(negative.warnings, 1);
    EXPECT_EQ(negative.errors, 0);
}

}  // namespace
