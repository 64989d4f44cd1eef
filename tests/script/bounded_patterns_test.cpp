// The game's pattern functions, xpcall and the functions whose work a number sets (table.insert,
// string.rep, collectgarbage, load's reader): Lua 5.1's answers and errors for every case of the
// table (each checked against Lua's own libraries too), and the hostile forms bounded: a
// backtracking pattern stops at its run's step limit or once the game is ending, a deeply nested
// pattern is refused with an error instead of exhausting the native stack, a message handler
// that never returns stops as the call it handles does, and so does a call whose number asks
// for endless work; xpcall answers every status of its body and its handler as Lua does.
#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lualib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "base/lua_xpcall.h"
#include "script/chunk_limits.h"
#include "script/interrupt_check.h"
#include "script_fixture.h"

namespace {

using application::BoundedChunkRun;
using application::ChunkLimits;

constexpr ChunkLimits kPatternRunLimits{100'000, 512u << 10};
constexpr ChunkLimits kRoomyPatternRunLimits{int64_t{1} << 40, size_t{1} << 40};
const std::string kStepStop = "step limit reached (100000 instructions)";

// Runs `return show(EXPRESSION)` for the expression given as global "expression" and keeps in
// global "answer" the values it answers, each through tostring, joined by ",", or "error: " and
// the message of the error it raises.
constexpr const char* kShowAnswer = R"lua(
local function show(...)
  local texts = {}
  for i = 1, select('#', ...) do texts[i] = tostring((select(i, ...))) end
  return table.concat(texts, ',')
end
local chunk = assert(loadstring('local show = ... return show(' .. expression .. ')'))
local ok, text = pcall(chunk, show)
answer = ok and text or ('error: ' .. tostring(text))
)lua";

// How kShowAnswer marks an error, and how Lua ends the place of an error in its chunk.
const std::string kError = "error: ";
constexpr const char* kChunkPlace = "]:1: ";

// What the expression answers in the state (see kShowAnswer), an error without its place.
std::string AnswerOf(lua_State* L, const std::string& expression) {
    lua_pushlstring(L, expression.data(), expression.size());
    lua_setglobal(L, "expression");
    if (luaL_loadstring(L, kShowAnswer) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::string failure = lua_tostring(L, -1);
        lua_pop(L, 1);
        return "<show failed: " + failure + ">";
    }
    lua_getglobal(L, "answer");
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string answer = text ? std::string(text, length) : "<no answer>";
    lua_pop(L, 1);
    // An error's place in the chunk is left out.
    const size_t place = answer.find(kChunkPlace);
    if (answer.starts_with(kError) && place != std::string::npos)
        answer = kError + answer.substr(place + std::strlen(kChunkPlace));
    return answer;
}

// A state with Lua's own base, string and table libraries, unbounded: the reference answers.
class LuaOwnLibraries {
public:
    LuaOwnLibraries() : L(luaL_newstate()) {
        for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_table}) {
            lua_pushcfunction(L, open);
            lua_call(L, 0, 0);
        }
    }
    ~LuaOwnLibraries() { lua_close(L); }
    LuaOwnLibraries(const LuaOwnLibraries&) = delete;
    LuaOwnLibraries& operator=(const LuaOwnLibraries&) = delete;
    lua_State* const L;
};

struct Case {
    const char* expression;
    const char* answer;
};

// Lua 5.1's answers.
constexpr Case kCases[] = {
    // find: plain text, init (negative, past the end), plain flag, anchors, captures
    {R"lua(string.find("hello world", "o w"))lua", "5,7"},
    {R"lua(string.find("hello", "l+"))lua", "3,4"},
    {R"lua(string.find("hello", "xyz"))lua", "nil"},
    {R"lua(string.find("a.b", ".", 1, true))lua", "2,2"},
    {R"lua(("abc"):find("c", -1))lua", "3,3"},
    {R"lua(string.find("abc", "b", -1))lua", "nil"},
    {R"lua(string.find("abc", "", 10))lua", "4,3"},
    {R"lua(string.find("abc", "a", -10))lua", "1,1"},
    {R"lua(string.find("abc", "^b"))lua", "nil"},
    {R"lua(string.find("abc", "^a"))lua", "1,1"},
    {R"lua(string.find("abc", "b()"))lua", "2,2,3"},
    {R"lua(string.find("key = value", "(%w+)%s*=%s*(%w+)"))lua", "1,11,key,value"},
    {R"lua(string.find(12345, 34))lua", "3,4"},
    {R"lua(string.find("a\0b", "\0b"))lua", "2,3"},
    {R"lua(string.find("a$b", "$b"))lua", "2,3"},
    // match: quantifiers, position captures, back-references, balance, frontier, anchors
    {R"lua(string.match("  trim  ", "^%s*(.-)%s*$"))lua", "trim"},
    {R"lua(string.match("2024-01-15", "(%d+)-(%d+)-(%d+)"))lua", "2024,01,15"},
    {R"lua(string.match("hello", "()ll()"))lua", "3,5"},
    {R"lua(string.match("abcabc", "(abc)%1"))lua", "abc"},
    {R"lua(string.match('say "hi" now', "([\"'])(.-)%1"))lua", "\",hi"},
    {R"lua(string.match("x = (a(b)c) y", "%b()"))lua", "(a(b)c)"},
    {R"lua(string.match("THE (quick) fox", "%f[%a]%a+"))lua", "THE"},
    {R"lua(string.match("<a><b>", "<(.-)>"))lua", "a"},
    {R"lua(string.match("<a><b>", "<(.*)>"))lua", "a><b"},
    {R"lua(string.match("abc", "^abc$"))lua", "abc"},
    {R"lua(string.match("abcd", "^abc$"))lua", "nil"},
    {R"lua(string.match("hello", "l+", -2))lua", "l"},
    {R"lua(string.match("a\0b", "a\0c"))lua", "a"},
    {R"lua(("x=1"):match("(%w)=(%d)"))lua", "x,1"},
    {R"lua(string.match("[[x]]", "%[%[(.*)%]%]"))lua", "x"},
    {R"lua(string.match(string.rep("a", 150), string.rep("a?", 150)) == string.rep("a", 150))lua", "true"},
    // sets and classes
    {R"lua(string.match("x-y_z9", "[%w_]+"))lua", "x"},
    {R"lua(string.match("foo123bar", "[^%a]+"))lua", "123"},
    {R"lua(string.match("a]b", "[]]"))lua", "]"},
    {R"lua(string.match("hello", "[a-f]"))lua", "e"},
    {R"lua(string.match("zz-9", "[z-]+"))lua", "zz-"},
    {R"lua(string.match("\t abc", "%S+"))lua", "abc"},
    {R"lua(string.match("ab12", "%D+"))lua", "ab"},
    {R"lua(string.find("a\0b", "%z"))lua", "2,2"},
    {R"lua(string.match("AbC", "%l"))lua", "b"},
    {R"lua(string.match("xy1F", "%x+"))lua", "1F"},
    {R"lua(string.find("a,b", "%p"))lua", "2,2"},
    {R"lua(string.find("a\nb", "%c"))lua", "2,2"},
    {R"lua(string.match("ab!", "%W"))lua", "!"},
    {R"lua(string.match("A.b", "%."))lua", "."},
    {R"lua(string.match("aB", "%U%L"))lua", "aB"},
    // gsub: replacement strings, tables, functions, the limit, anchors, empty matches
    {R"lua(string.gsub("THE (quick) fox", "%f[%a]%a+", "X"))lua", "X (X) X,3"},
    {R"lua(string.gsub("hello world", "o", "0", 1))lua", "hell0 world,1"},
    {R"lua(string.gsub("abc", "%w", "%0%0"))lua", "aabbcc,3"},
    {R"lua(string.gsub("hello world", "(%w+)", "<%1>"))lua", "<hello> <world>,2"},
    {R"lua(string.gsub("abc", "b", "%1"))lua", "abc,1"},
    {R"lua(string.gsub("abc", "", "-"))lua", "-a-b-c-,4"},
    {R"lua(string.gsub("hello", "", "-", 2))lua", "-h-ello,2"},
    {R"lua(string.gsub("abc", "^.", "X"))lua", "Xbc,1"},
    {R"lua(string.gsub("$name is $age", "%$(%w+)", {name = "Bob", age = 42}))lua", "Bob is 42,2"},
    {R"lua(string.gsub("a b", "%w", string.upper))lua", "A B,2"},
    {R"lua(string.gsub("a b", "%w", function() end))lua", "a b,2"},
    {R"lua(string.gsub("abc", "b", "%%"))lua", "a%c,1"},
    {R"lua((string.gsub("hello", "l", "%")):byte(1, -1))lua", "104,101,0,0,111"},
    {R"lua(string.gsub(123, 2, 9))lua", "193,1"},
    {R"lua(string.gsub("color colour", "colou?r", "C"))lua", "C C,2"},
    // gmatch (and its old name): captures, empty matches, "^" as a plain byte
    {R"lua((function() local t = {} for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do t[#t + 1] = k .. v end
         return table.concat(t, ";") end)())lua",
     "a1;b2"},
    {R"lua((function() local t = {} for p in ("abc"):gmatch("()x*") do t[#t + 1] = p end
         return table.concat(t, ";") end)())lua",
     "1;2;3;4"},
    {R"lua((function() local n = 0 for _ in ("^a^a"):gmatch("^a") do n = n + 1 end return n end)())lua", "2"},
    {R"lua((function() local n = 0 for _ in string.gfind("a b c", "%a") do n = n + 1 end return n end)())lua", "3"},
    // errors
    {R"lua(string.find("a", "%"))lua", "error: malformed pattern (ends with '%')"},
    {R"lua(string.find("a", "[a"))lua", "error: malformed pattern (missing ']')"},
    {R"lua(string.find("a", "[%"))lua", "error: malformed pattern (missing ']')"},
    {R"lua(string.find("a", "(a)%2"))lua", "error: invalid capture index"},
    {R"lua(string.match("a", "%0"))lua", "error: invalid capture index"},
    {R"lua(string.match("a", "a)"))lua", "error: invalid pattern capture"},
    {R"lua(string.find("a", "(a"))lua", "error: unfinished capture"},
    {R"lua(string.find("a", "%fa"))lua", "error: missing '[' after '%f' in pattern"},
    {R"lua(string.find("a", "%b"))lua", "error: unbalanced pattern"},
    {R"lua(string.find("a", string.rep("()", 33)))lua", "error: too many captures"},
    {R"lua(string.gsub("a", "a", {a = true}))lua", "error: invalid replacement value (a boolean)"},
    {R"lua(string.gsub("a", "a", "%2"))lua", "error: invalid capture index"},
    {R"lua(string.gsub("a", "a", true))lua", "error: bad argument #3 to 'gsub' (string/function/table expected)"},
    // xpcall
    {R"lua(xpcall(function() return 1, 2 end, print))lua", "true,1,2"},
    {R"lua(xpcall(function() error("boom", 0) end, function(m) return "handled " .. m end))lua", "false,handled boom"},
    {R"lua(xpcall(function() error({}, 0) end, type))lua", "false,table"},
    {R"lua(xpcall(function() error("boom", 0) end, 42))lua", "false,error in error handling"},
    {R"lua(xpcall(function() error("boom", 0) end, function() error("again", 0) end))lua", "false,error in error handling"},
    {R"lua(select("#", xpcall(function() end, print)))lua", "1"},
    {R"lua(xpcall(error))lua", "error: bad argument #2 to 'xpcall' (value expected)"},
    // table.insert: at the end, at a position (shifting up), below the first, past the end
    {R"lua((function() local t = {1, 2} table.insert(t, 9) return #t, t[3] end)())lua", "3,9"},
    {R"lua((function() local t = {1, 2, 3} table.insert(t, 1, 0) return table.concat(t, ",") end)())lua",
     "0,1,2,3"},
    {R"lua((function() local t = {} table.insert(t, -2, "a") return t[-2], t[-1], #t end)())lua", "a,nil,0"},
    {R"lua((function() local t = {1} table.insert(t, 5, "x") return t[5], #t end)())lua", "x,1"},
    {R"lua(table.insert(1, 2))lua", "error: bad argument #1 to 'insert' (table expected, got number)"},
    {R"lua(table.insert({}, "x", 1))lua", "error: bad argument #2 to 'insert' (number expected, got string)"},
    {R"lua(table.insert({}, 1, 2, 3))lua", "error: wrong number of arguments to 'insert'"},
    {R"lua(table.insert({}))lua", "error: wrong number of arguments to 'insert'"},
    // string.rep: as a function and a method, empty and negative counts, a number for the string
    {R"lua(string.rep("ab", 3))lua", "ababab"},
    {R"lua(("x"):rep(0), ("x"):rep(-1), string.rep(12, 2), #string.rep("", 1e6))lua", ",,1212,0"},
    {R"lua(("x"):rep())lua", "error: bad argument #1 to 'rep' (number expected, got no value)"},
    {R"lua(string.rep())lua", "error: bad argument #1 to 'rep' (string expected, got no value)"},
    {R"lua(string.rep("x", {}))lua", "error: bad argument #2 to 'rep' (number expected, got table)"},
    // collectgarbage: each option's answer
    {R"lua(collectgarbage(), collectgarbage("collect"), type(collectgarbage("count")))lua", "0,0,number"},
    {R"lua(type(collectgarbage("step")), type(collectgarbage("step", 1e9)))lua", "boolean,boolean"},
    {R"lua(collectgarbage("setpause", collectgarbage("setpause", 150)))lua", "150"},
    {R"lua(collectgarbage("setstepmul", collectgarbage("setstepmul", 300)))lua", "300"},
    {R"lua(collectgarbage("stop"), collectgarbage("restart"))lua", "0,0"},
    {R"lua(collectgarbage("bogus"))lua", "error: bad argument #1 to 'collectgarbage' (invalid option 'bogus')"},
    {R"lua(collectgarbage("step", "x"))lua",
     "error: bad argument #2 to 'collectgarbage' (number expected, got string)"},
    // load: the reader's pieces, its end, and what it may not answer
    {R"lua((function() local parts, i = {"return ", "1 ", "+ 2", ""}, 0
         return load(function() i = i + 1 return parts[i] end)() end)())lua",
     "3"},
    {R"lua(select(2, load(function() return {} end)):match("reader.*"))lua", "reader function must return a string"},
    {R"lua(load("x"))lua", "error: bad argument #1 to 'load' (function expected, got string)"},
};

class BoundedPatterns : public script_test::ScriptTest {
protected:
    void TearDown() override {
        application::SetScriptsInterrupted(false);
        ScriptTest::TearDown();
    }

    // Runs the code under the limits; answers the status and the run's stop ("" when none).
    std::pair<int, std::string> RunBounded(const std::string& code, ChunkLimits limits = kPatternRunLimits) {
        BoundedChunkRun run(L, limits);
        const int status = state_->RunChunk(code.data(), code.size(), "=hostile");
        lua_settop(L, 0);
        return {status, run.Stop()};
    }
};

TEST_F(BoundedPatterns, AnswersAndErrorsAreLua51s) {
    LuaOwnLibraries own;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(AnswerOf(L, c.expression), c.answer);
        EXPECT_EQ(AnswerOf(own.L, c.expression), c.answer) << "Lua's own libraries disagree with the table";
    }
}

// Each pattern function, as a library function or a string's method, stops with the run.
TEST_F(BoundedPatterns, ABacktrackingPatternStopsAtItsRunsStepLimit) {
    const std::string prefix = "local s, p = string.rep('a', 40), string.rep('a*', 40) .. 'b'\n";
    for (const char* call : {"string.find(s, p)", "s:match(p)", "for _ in string.gmatch(s, p) do end",
                             "for _ in string.gfind(s, p) do end", "string.gsub(s, p, '')", "s:find(p, 2)"}) {
        SCOPED_TRACE(call);
        const auto [status, stop] = RunBounded(prefix + call);
        EXPECT_NE(status, 0);
        EXPECT_EQ(stop, kStepStop);
    }
    // The work counts even when no instruction runs between the calls' steps.
    EXPECT_EQ(RunBounded("for i = 1, 100 do string.find(string.rep('a', 1000), '.-b') end").second, kStepStop);
}

// Every pattern nests under the fixed depth, in a bounded run or in the game's own unbounded
// scripts: a very long pattern fails with an error, not with the native stack's end.
TEST_F(BoundedPatterns, ADeeplyNestedPatternIsRefused) {
    for (const char* code : {"string.find('', string.rep('x*', 100000))",
                             "string.match(string.rep('a', 300), string.rep('a?', 300))",
                             "string.gsub(string.rep('x', 300), string.rep('(x)', 30) .. string.rep('x?', 250), '')"}) {
        SCOPED_TRACE(code);
        EXPECT_NE(ErrorOf(code).find("pattern too complex"), std::string::npos);
        const auto [status, stop] = RunBounded(code, kRoomyPatternRunLimits);
        EXPECT_NE(status, 0);
        EXPECT_EQ(stop, "");
    }
}

// Once the game is ending a long match stops, inside a bounded run and outside any.
TEST_F(BoundedPatterns, TheEndingGameStopsALongMatch) {
    const char* code = "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')";
    application::SetScriptsInterrupted(true);
    EXPECT_EQ(RunBounded(code, kRoomyPatternRunLimits).second, application::kScriptsInterruptedMessage);
    EXPECT_NE(ErrorOf(code).find(application::kScriptsInterruptedMessage), std::string::npos);
}

// A message handler runs under the limits of the call it handles: one that never returns stops
// with the run's step limit, or once the game is ending, and its run's report names the stop.
TEST_F(BoundedPatterns, AMessageHandlerThatNeverReturnsStops) {
    const std::string loop = "function() while true do end end";
    const std::string code = "xpcall(" + loop + ", " + loop + ")";
    EXPECT_EQ(RunBounded(code).second, kStepStop);
    EXPECT_EQ(RunBounded("while true do " + code + " end").second, kStepStop);
    application::SetScriptsInterrupted(true);
    EXPECT_EQ(RunBounded(code, kRoomyPatternRunLimits).second, application::kScriptsInterruptedMessage);
    EXPECT_NE(ErrorOf((code + " while true do end").c_str()).find(application::kScriptsInterruptedMessage),
              std::string::npos);
}

// A call whose number asks for endless work stops at once: the work counts against the run's
// steps before the call does it (and a collection counts the universe's memory, so a loop of them
// stops after a few calls instead of thousands); once the game is ending each stops too, inside a
// bounded run and outside any.
TEST_F(BoundedPatterns, ACallWhoseNumberAsksForEndlessWorkStops) {
    const char* const kRunaways[] = {
        "table.insert({}, -2^31, 1)",
        "table.insert({1, 2, 3}, -2^28, 1)",
        "for i = 1, 1e9 do local s = string.rep('', 2^30) end",
        "local s = (''):rep(2^30)",
        "calls = 0 local piece = string.rep(' ', 2^16)\n"
        "local f = load(function() calls = calls + 1 return piece end) while true do end",
        "keep = {} for i = 1, 5000 do keep[i] = {} end\n"
        "calls = 0 while true do calls = calls + 1 collectgarbage() end",
        "calls = 0 while true do calls = calls + 1 collectgarbage('step', 2^20) end",
    };
    // The most calls (collections, pieces read) a runaway makes before it stops: far fewer than
    // the loop's own few instructions each would allow within the step limit.
    constexpr double kMostCalls = 100;
    for (const char* code : kRunaways) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RunBounded(code).second, kStepStop);
        lua_getglobal(L, "calls");
        EXPECT_LT(lua_tonumber(L, -1), kMostCalls);
        lua_pop(L, 1);
    }
    application::SetScriptsInterrupted(true);
    for (const char* code : kRunaways) {
        SCOPED_TRACE(code);
        EXPECT_EQ(RunBounded(code, kRoomyPatternRunLimits).second, application::kScriptsInterruptedMessage);
        EXPECT_NE(ErrorOf(code).find(application::kScriptsInterruptedMessage), std::string::npos);
    }
}

// A state whose allocator refuses any single block over kLargestBlock, so that a script meets a
// memory error exactly where it asks for a large string; with Lua's own xpcall or the game's.
class SmallBlockState {
public:
    static constexpr size_t kLargestBlock = size_t{1} << 20;
    explicit SmallBlockState(bool boundedXpcall) : L(lua_newstate(Allocate, nullptr)) {
        for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_table}) {
            lua_pushcfunction(L, open);
            lua_call(L, 0, 0);
        }
        if (boundedXpcall) vorlin::InstallBoundedXpcall(L);
    }
    ~SmallBlockState() { lua_close(L); }
    SmallBlockState(const SmallBlockState&) = delete;
    SmallBlockState& operator=(const SmallBlockState&) = delete;
    lua_State* const L;

private:
    static void* Allocate(void*, void* block, size_t, size_t size) {
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        return size > kLargestBlock ? nullptr : std::realloc(block, size);
    }
};

// xpcall's answer for each way its body and its handler end, and whether the handler ran (it sets
// "ran"); a large string is a memory error in a SmallBlockState.
struct XpcallCase {
    const char* expression;
    const char* answer;
    bool handlerRan;
};
constexpr XpcallCase kXpcallStatuses[] = {
    {R"lua(xpcall(function() return "done" end, function() ran = true end))lua", "true,done", false},
    {R"lua(xpcall(function() error("boom", 0) end, function(m) ran = true return m .. "!" end))lua", "false,boom!",
     true},
    {R"lua(xpcall(function() error("boom", 0) end, function() ran = true end))lua", "false,nil", true},
    {R"lua(xpcall(function() error("boom", 0) end, "handler"))lua", "false,error in error handling", false},
    {R"lua(xpcall(function() error("boom", 0) end, function() ran = true error("again", 0) end))lua",
     "false,error in error handling", true},
    {R"lua(xpcall(function() return string.rep("x", 2 ^ 21) end, function() ran = true return "handled" end))lua",
     "false,not enough memory", false},
    {R"lua(xpcall(function() return string.rep("x", 2 ^ 21) end, "handler"))lua", "false,not enough memory", false},
    {R"lua(xpcall(function() error("boom", 0) end, function() ran = true return string.rep("x", 2 ^ 21) end))lua",
     "false,not enough memory", true},
};

// Whether the state's global "ran" is set.
bool HandlerRan(lua_State* L) {
    lua_getglobal(L, "ran");
    const bool ran = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return ran;
}

TEST(BoundedXpcall, AnswersEveryStatusAsLua51) {
    for (const XpcallCase& c : kXpcallStatuses) {
        SCOPED_TRACE(c.expression);
        SmallBlockState own(false), bounded(true);
        EXPECT_EQ(AnswerOf(bounded.L, c.expression), c.answer);
        EXPECT_EQ(HandlerRan(bounded.L), c.handlerRan);
        EXPECT_EQ(AnswerOf(own.L, c.expression), c.answer) << "Lua's own xpcall disagrees with the table";
        EXPECT_EQ(HandlerRan(own.L), c.handlerRan) << "Lua's own xpcall disagrees with the table";
    }
}

}  // namespace
