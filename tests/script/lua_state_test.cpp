// The Lua state wrapper: its memory, chunks and logged errors, stack helpers and counted
// coroutines.
#include "script/interrupt_check.h"
#include "script/lua_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <lauxlib.h>

#include "script/lua_library.h"
#include "script/script_gate.h"
#include "script_fixture.h"
#include "uikit/base.h"

namespace {

using application::LuaStack;
using application::LuaState;
using application::LuaThread;
using script_test::ScriptTest;
using testing::HasSubstr;

// The difference of two heap counters means something only beside another reading, so the test
// below compares readings taken before the state exists, while it is open and after its last
// release.
uint64_t KitHeapInUse() {
    uikit::HeapStats stats;
    uikit::heap_stats(stats);
    return stats.c[4] - stats.c[5];
}

TEST(LuaStateLife, MemoryLivesOnTheKitHeapAndTheLastReleaseClosesTheState) {
    uint64_t before = KitHeapInUse();
    auto state = LuaState::Create();
    ASSERT_TRUE(state);
    EXPECT_GT(KitHeapInUse(), before + 4096);  // the record, Lua's core and the libraries
    EXPECT_EQ(lua_gettop(state->MainState()), 0);

    // A copied handle shares the one state rather than opening a second. Dropping the first handle
    // must leave the copy usable, so Lua is called through the copy afterwards.
    auto copy = state;
    EXPECT_EQ(state->RefCount(), 2);
    state.Reset();
    EXPECT_EQ(lua_gettop(copy->MainState()), 0);  // still open
    copy.Reset();
    // Equality is exact, so a single block the state failed to give back would show here.
    EXPECT_EQ(KitHeapInUse(), before);
}

using RunChunk = ScriptTest;

TEST_F(RunChunk, EmptyChunkSucceedsAndLeavesTheStackEmpty) {
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(lua_gettop(L), 0);
    EXPECT_EQ(TakeLog(), "");
}

// A chunk that does not compile never runs, so the log holds the message with no stack dump. The
// message also stays in slot 1, whereas a run-time failure leaves nothing of its own on the stack.
TEST_F(RunChunk, SyntaxErrorIsLoggedWithTheChunkNameAndLeavesTheMessage) {
    EXPECT_EQ(Run("x = 1\nx = = 1", "GameParams"), LUA_ERRSYNTAX);
    EXPECT_EQ(TakeLog(), "lua error:\n[string \"GameParams\"]:2: unexpected symbol near '='\n");
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "[string \"GameParams\"]:2: unexpected symbol near '='");
}

// The dump is made where the error happened: the handler itself is level 0.
TEST_F(RunChunk, RunTimeErrorIsLoggedWithTheCallStackAndTheCallersStackIsKept) {
    // A value below the chunk tells restoring the caller's stack apart from merely clearing it.
    lua_pushstring(L, "caller's value");
    EXPECT_EQ(Run("function fail() error('boom') end\nfail()\n", "GameParams"), LUA_ERRRUN);
    EXPECT_EQ(TakeLog(),
              "lua error:\n[string \"GameParams\"]:1: boom\n"
              "lua stack dump... level 0\nC:[C]::unnamed function line(-1)\n"
              "lua stack dump... level 1\nC:[C]:global:error line(-1)\n"
              "lua stack dump... level 2\nLua:[string \"GameParams\"]:global:fail line(1)\n"
              "lua stack dump... level 3\nmain:[string \"GameParams\"]::unnamed function line(2)\n");
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_STREQ(lua_tostring(L, 1), "caller's value");

    // Repeated failures do not pile up on the stack.
    for (int k = 0; k < 100; ++k) EXPECT_EQ(Run("local t = nil\nt.x = 1"), LUA_ERRRUN);
    // One slot leaked per failure would make this 101: the caller's value and a hundred leftovers.
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_THAT(TakeLog(), HasSubstr("lua error:\n[string \"Test\"]:2: attempt to index local 't' (a nil value)\n"));
}

TEST_F(RunChunk, ChunkSeesTheGameLibrariesAndKeepsItsGlobals) {
    EXPECT_EQ(Run("assert(io == nil and os == nil and coroutine and debug) answer = 42"), 0);
    lua_getglobal(L, "answer");
    EXPECT_EQ(lua_tonumber(L, -1), 42);
}

// Once the game is ending a script stuck in a loop, in the main chunk or in a coroutine made from
// it, stops with the interruption as its error; scripts run again once that is lifted.
TEST_F(RunChunk, AScriptStuckInALoopStopsWhenScriptsAreInterrupted) {
    // This must come before the run: the loop has no exit of its own, so a later call would never
    // be reached.
    application::SetScriptsInterrupted(true);
    EXPECT_EQ(Run("while true do end"), LUA_ERRRUN);
    // coroutine.resume catches the interruption and hands it back as a value, so the chunk raises
    // it again. Level 0 keeps error from putting a position in front of the message.
    EXPECT_EQ(Run("local co = coroutine.create(function() while true do end end)\n"
                  "local ok, e = coroutine.resume(co)\n"
                  "error(e, 0)"),
              LUA_ERRRUN);
    // The setting takes no state as an argument, so it must be lifted explicitly before the next
    // chunk can be expected to finish.
    application::SetScriptsInterrupted(false);
    EXPECT_THAT(TakeLog(), HasSubstr(std::string("lua error:\n") + application::kScriptsInterruptedMessage + "\n"));
    EXPECT_EQ(Run("for i = 1, 1000000 do end"), 0);
    EXPECT_EQ(TakeLog(), "");
}

// lua_tostring gives null for a table, and the log then shows a blank line where the message would
// stand. The stack dump still follows it.
TEST_F(RunChunk, ErrorValuesThatAreNotTextLogAnEmptyMessage) {
    EXPECT_EQ(Run("error({})"), LUA_ERRRUN);
    EXPECT_THAT(TakeLog(), testing::StartsWith("lua error:\n\nlua stack dump... level 0\n"));
}

using StackHelpers = ScriptTest;

// The result says whether a table was created; in both cases the value found or made is pushed.
// Callers therefore have one more slot to clear, which the lua_settop calls do here.
TEST_F(StackHelpers, GetOrCreateTableCreatesOnceAndFindsExistingTables) {
    LuaStack stack(L);
    ASSERT_EQ(Run("existing = {tag = 'old'} notatable = 5"), 0);
    lua_pushvalue(L, LUA_GLOBALSINDEX);  // a relative index that must be adjusted: -1 is the globals

    EXPECT_FALSE(stack.GetOrCreateTable("existing", -1));
    lua_getfield(L, -1, "tag");
    EXPECT_STREQ(lua_tostring(L, -1), "old");
    lua_settop(L, 1);

    EXPECT_TRUE(stack.GetOrCreateTable("made", -1));
    EXPECT_TRUE(lua_istable(L, -1));
    EXPECT_FALSE(stack.GetOrCreateTable("made", 1));
    // The two calls named the globals as -1 and as 1. Their results now lie side by side, and raw
    // equality shows that both are the same table.
    EXPECT_TRUE(stack.RawEqualTop2());
    lua_settop(L, 1);

    // False means only that nothing was created, not that a table is on top: here the caller
    // receives the number 5 and has to check the type itself.
    EXPECT_FALSE(stack.GetOrCreateTable("notatable", LUA_GLOBALSINDEX));  // the value is left as it is
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    EXPECT_EQ(lua_gettop(L), 2);
}

TEST_F(StackHelpers, RawFieldAccessBypassesMetamethodsAndAdjustsRelativeIndices) {
    LuaStack stack(L);
    ASSERT_EQ(Run("guarded = setmetatable({}, {__index = function() return 'meta' end, "
                  "__newindex = function() error('no new keys') end})"),
              0);
    lua_getglobal(L, "guarded");
    lua_pushstring(L, "raw value");
    // The value is on top and the table below it, so the table is at -2 until the helper pushes
    // anything. The value is consumed, leaving one slot. If __newindex ran, its error would be
    // raised outside any protected call.
    stack.RawSetField("key", -2);
    EXPECT_EQ(lua_gettop(L), 1);

    stack.RawGetField("key", -1);
    EXPECT_STREQ(lua_tostring(L, -1), "raw value");
    stack.RawGetField("missing", 1);
    EXPECT_TRUE(lua_isnil(L, -1));  // no __index
    EXPECT_EQ(lua_gettop(L), 3);
}

TEST_F(StackHelpers, ToTypedUserdataAnswersOnlyBlocksOfTheRegisteredType) {
    LuaStack stack(L);
    luaL_newmetatable(L, "Sprite");
    luaL_newmetatable(L, "Sound");
    // The metatables stay in the registry under their names, so clearing the stack does not lose
    // them, and the slots below count from the sprite at 1.
    lua_settop(L, 0);
    void* sprite = lua_newuserdata(L, 8);
    luaL_getmetatable(L, "Sprite");
    lua_setmetatable(L, -2);
    int other = 0;
    lua_pushlightuserdata(L, &other);
    lua_newuserdata(L, 8);  // no metatable
    lua_pushnumber(L, 1);

    // Slot 1 is the Sprite block, 2 a light userdata, 3 a block without a metatable and 4 a
    // number. With four slots in use, -4 is slot 1 again.
    struct Case {
        int index;
        const char* typeName;
        void* expected;
    } cases[] = {
        {1, "Sprite", sprite},  {-4, "Sprite", sprite}, {1, "Sound", nullptr},
        {2, "Sprite", nullptr}, {3, "Sprite", nullptr}, {4, "Sprite", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stack.ToTypedUserdata(c.index, LUA_REGISTRYINDEX, c.typeName), c.expected) << c.index;
        // The helper must remove whatever it pushes, on a match and on a mismatch alike; a
        // leftover would make -4 in the next case name another slot.
        EXPECT_EQ(lua_gettop(L), 4);
    }
}

TEST_F(StackHelpers, RawEqualTop2AndPushMetatable) {
    LuaStack stack(L);
    EXPECT_FALSE(stack.RawEqualTop2());
    lua_newtable(L);
    EXPECT_FALSE(stack.RawEqualTop2());  // only one slot
    lua_pushvalue(L, 1);
    EXPECT_TRUE(stack.RawEqualTop2());
    lua_newtable(L);
    // Both tables are empty yet unequal: identity is compared, not contents.
    EXPECT_FALSE(stack.RawEqualTop2());
    lua_settop(L, 0);

    ASSERT_EQ(Run("withMeta = setmetatable({}, {name = 'mt'})"), 0);
    lua_getglobal(L, "withMeta");
    EXPECT_TRUE(stack.PushMetatable(-1));
    lua_getfield(L, -1, "name");
    EXPECT_STREQ(lua_tostring(L, -1), "mt");
    lua_settop(L, 0);
    lua_pushnumber(L, 3);
    // On failure nothing is pushed, so the caller may pop a metatable only after a true answer.
    EXPECT_FALSE(stack.PushMetatable(1));
    EXPECT_EQ(lua_gettop(L), 1);
    lua_pushstring(L, "text");  // strings share the string library's metatable
    EXPECT_TRUE(stack.PushMetatable(2));
}

// The tests follow Lua's conversions: the text "7" counts as a number while "seven" does not, and
// a number counts as a string. Slot 6 lies above the top and is not even nil, so a missing
// argument fails all three tests.
TEST_F(StackHelpers, TypeTestsTreatAbsentSlotsAsNothing) {
    LuaStack stack(L);
    lua_pushnil(L);
    lua_pushnumber(L, 2.5f);
    lua_pushstring(L, "7");
    lua_pushstring(L, "seven");
    lua_newtable(L);
    struct Case {
        int index;
        bool nil, number, string;
    } cases[] = {
        {1, true, false, false}, {2, false, true, true},   {3, false, true, true},
        {4, false, false, true}, {5, false, false, false}, {6, false, false, false},  // above the top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(application::LuaIsNil(stack, c.index), c.nil) << c.index;
        EXPECT_EQ(application::LuaIsNumber(stack, c.index), c.number) << c.index;
        EXPECT_EQ(application::LuaIsString(stack, c.index), c.string) << c.index;
    }
}

// Native functions used through a library to reach the stack helpers from scripts.
int NumberOrDefault(LuaStack* stack) {
    // An absent or nil argument gives the default of -1 and numeric text is converted. Anything
    // else, such as a table, raises Lua's usual bad argument error.
    lua_pushnumber(stack->State(), stack->ToNumberOr(1, -1.0f));
    return 1;
}
// Control leaves through the raised error, so there is no return value. Without an argument
// lua_tostring gives null, for which the message becomes "lua error".
int Raise(LuaStack* stack) { stack->RaiseError(lua_tostring(stack->State(), 1)); }

TEST_F(StackHelpers, ToNumberOrAndRaiseErrorFromNativeFunctions) {
    const application::LuaLibEntry entries[] = {{"NumberOr", NumberOrDefault}, {"Raise", Raise}, {nullptr, nullptr}};
    state_->RegisterLibrary("H", entries);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("assert(H.NumberOr() == -1 and H.NumberOr(nil) == -1)"), "");
    EXPECT_EQ(ErrorOf("assert(H.NumberOr(2.5) == 2.5 and H.NumberOr('12.5') == 12.5)"), "");
    EXPECT_EQ(ErrorOf("H.NumberOr({})"),
              "[string \"H.NumberOr({})\"]:1: bad argument #1 to 'NumberOr' "
              "(number expected, got table)");
    // The comparison is exact, so the message must arrive without a chunk name or line in front of
    // it.
    EXPECT_EQ(ErrorOf("local ok, e = pcall(H.Raise, 'custom') assert(e == 'custom')"), "");
    EXPECT_EQ(ErrorOf("local ok, e = pcall(H.Raise) assert(e == 'lua error')"), "");
}

TEST_F(StackHelpers, DumpTableWritesOneLinePerPair) {
    LuaStack stack(L);
    // This filler puts the table in slot 2, so the title's index=[2] shows that -1 was turned into
    // an absolute index. It also serves below as the value that is not a table.
    lua_pushnumber(L, 0);
    ASSERT_EQ(Run("dumped = {name = 'x', [2] = 7.5, flag = true}"), 0);
    lua_getglobal(L, "dumped");
    TakeLog();
    stack.DumpTable(-1, "Params");
    std::string log = TakeLog();
    EXPECT_THAT(log, testing::StartsWith("---Lua Trace Table Field index=[2]Params----\n"));
    EXPECT_THAT(log, HasSubstr("string['name']=string 'x'\n"));
    EXPECT_THAT(log, HasSubstr("number[2]=number '7.5'\n"));
    EXPECT_THAT(log, HasSubstr("string['flag']=boolean \n"));
    // One title line and three pairs make four. The pairs are matched separately because Lua does
    // not define the order in which a table is traversed.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4);
    EXPECT_EQ(lua_gettop(L), 2);

    stack.DumpTable(1, nullptr);  // not a table: the title line only
    EXPECT_EQ(TakeLog(), "---Lua Trace Table Field index=[1]----\n");
}

using LuaThreads = ScriptTest;

// The main coroutine's first frame, entered as the game enters it.
int StartMain(const LuaThread& thread) {
    // The gate lives until the function returns, so main's whole first run, up to its yield, end
    // or error, happens while it is held.
    application::ScriptGate gate(thread.Thread(), application::ScriptEntry::kMainFirstFrame);
    return gate.StartMain(thread.Thread());
}

TEST_F(LuaThreads, ThreadKeepsItsOwnerAliveAndNullOwnerGivesNull) {
    EXPECT_FALSE(LuaThread::Create({}));
    auto thread = LuaThread::Create(state_);
    ASSERT_TRUE(thread);
    EXPECT_EQ(state_->RefCount(), 2);
    EXPECT_EQ(lua_gettop(L), 0);  // the coroutine is anchored in the registry, not on the stack
    // The thread now holds the only reference. Status 0 shows a coroutine that has neither yielded
    // nor failed.
    state_.Reset();
    EXPECT_EQ(lua_status(thread->Thread()), 0);
    thread.Reset();  // closes the universe with the last reference
}

TEST_F(LuaThreads, StartMainResumesMainWithTheThreadsValuesAsArguments) {
    ASSERT_EQ(Run("function main(a, b) got = a .. b coroutine.yield() finished = true end"), 0);
    auto thread = LuaThread::Create(state_);
    // The arguments go on the coroutine's own stack, not on L, and reach main in the order pushed:
    // "x" as a, "y" as b, hence "xy".
    lua_pushstring(thread->Thread(), "x");
    lua_pushstring(thread->Thread(), "y");
    EXPECT_EQ(StartMain(*thread), LUA_YIELD);
    lua_getglobal(L, "got");
    EXPECT_STREQ(lua_tostring(L, -1), "xy");
    EXPECT_EQ(lua_resume(thread->Thread(), 0), 0);
    lua_getglobal(L, "finished");
    EXPECT_TRUE(lua_toboolean(L, -1));
    EXPECT_EQ(TakeLog(), "");
}

// A missing main is a call of nil made from no Lua code, so its message has no position. A failed
// coroutine cannot be reused, which is why the second half creates a new one.
TEST_F(LuaThreads, MissingOrFailingMainIsLoggedAndTheCoroutineIsDead) {
    auto thread = LuaThread::Create(state_);
    EXPECT_EQ(StartMain(*thread), LUA_ERRRUN);
    EXPECT_THAT(TakeLog(), testing::StartsWith("lua error:\nattempt to call a nil value\n"));
    EXPECT_EQ(lua_resume(thread->Thread(), 0), LUA_ERRRUN);  // cannot resume a dead coroutine

    ASSERT_EQ(Run("function main()\n coroutine.yield()\n error('late')\nend", "GameScript"), 0);
    auto second = LuaThread::Create(state_);
    EXPECT_EQ(StartMain(*second), LUA_YIELD);
    EXPECT_EQ(lua_resume(second->Thread(), 0), LUA_ERRRUN);
    // A plain lua_resume logs nothing, but it leaves the failed coroutine's stack in place, so the
    // calls can still be listed afterwards. No handler runs on that stack, so error is level 0
    // here and not level 1 as in a failed chunk.
    application::LuaErrorTraceback(second->Thread());  // the owner reports failed resumes
    EXPECT_EQ(TakeLog(),
              "lua error:\n[string \"GameScript\"]:3: late\n"
              "lua stack dump... level 0\nC:[C]:global:error line(-1)\n"
              "lua stack dump... level 1\nLua:[string \"GameScript\"]::unnamed function line(3)\n");
}

// The weak table sees the coroutine without keeping it alive, so its entry count shows whether
// anything else still refers to it.
TEST_F(LuaThreads, ReleasingTheThreadLetsTheCollectorTakeTheCoroutine) {
    ASSERT_EQ(Run("weak = setmetatable({}, {__mode = 'v'})"), 0);
    auto thread = LuaThread::Create(state_);
    lua_getglobal(L, "weak");
    lua_pushthread(thread->Thread());
    // lua_pushthread pushes the coroutine onto its own stack. Moving it to L takes it off there,
    // and lua_rawseti then pops it from L, so no stack slot holds it.
    lua_xmove(thread->Thread(), L, 1);
    lua_rawseti(L, -2, 1);
    lua_settop(L, 0);

    const char* count = "n = 0 for _ in pairs(weak) do n = n + 1 end";
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(Run(count), 0);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 1);  // anchored
    lua_settop(L, 0);

    // Only the thread is released; state_ still keeps the Lua state open, so L remains valid for
    // the second count.
    thread.Reset();
    lua_gc(L, LUA_GCCOLLECT, 0);
    ASSERT_EQ(Run(count), 0);
    lua_getglobal(L, "n");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
}

// What the panic tests run in their child processes.
void CallUnprotected() {
    // The mask is set before anything can fail, because the parent matches the text that the child
    // writes to its standard error.
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto state = LuaState::Create();
    // luaL_loadstring uses the source text itself as the chunk name, which is why the expected
    // message quotes the whole statement.
    luaL_loadstring(state->MainState(), "error('unprotected')");
    lua_call(state->MainState(), 0, 0);
}

// The chunk leaves a number in the global Battle, which registration cannot extend as it would a
// table. The conflict is raised even though the entry array is empty, and RegisterLibrary is
// called here with no protected call around it.
void RegisterOverANumber() {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto state = LuaState::Create();
    state->RunChunk("Battle = 3", 10, "Conflict");
    const application::LuaLibEntry none[] = {{nullptr, nullptr}};
    state->RegisterLibrary("Battle", none);
}

// Errors outside any protected call take the panic path: logged, then exit status 1.
TEST(LuaPanicDeathTest, UnprotectedErrorsLogThePanicAndEndTheProcess) {
    // The pattern is anchored at both ends, so the panic line and the message must be the entire
    // output, with no stack dump after them.
    EXPECT_EXIT(CallUnprotected(), testing::ExitedWithCode(1),
                "^!!!Lua PANIC!!!\nlua error:\n\\[string \"error\\('unprotected'\\)\"\\]:1: unprotected\n$");
    EXPECT_EXIT(RegisterOverANumber(), testing::ExitedWithCode(1),
                "^!!!Lua PANIC!!!\nlua error:\nmodule name conflict\n$");
}

}  // namespace
