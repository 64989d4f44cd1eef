// Data chunks under their step and memory limits: hostile chunks stop with the limit named and
// nothing logged but that, the universe is whole and unbounded afterwards, and a game that is
// ending stops a chunk even inside a long native call. No script can take the limits' hook away,
// nor leave a finalizer of its own behind (Lua runs finalizers with every hook off).
#include "script/chunk_limits.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <algorithm>
#include <string>

#include "script/interrupt_check.h"
#include "script/lua_state.h"
#include "script_fixture.h"

namespace {

using application::BoundedChunkRun;
using application::ChunkLimits;
using script_test::ScriptTest;

constexpr ChunkLimits kSmall{100'000, 512u << 10};

// A table literal of that many bytes of source.
std::string HugeLiteral(size_t bytes) {
    std::string text = "t = {";
    while (text.size() < bytes) text += "1,2,3,4,5,6,7,8,9,";
    return text + "}";
}

class BoundedChunk : public ScriptTest {
protected:
    void TearDown() override {
        application::SetScriptsInterrupted(false);
        ScriptTest::TearDown();
    }

    // Runs the code under the limits; answers the run's stop ("" when none) and the status.
    std::pair<int, std::string> RunBounded(const std::string& code, ChunkLimits limits = kSmall) {
        BoundedChunkRun run(L, limits);
        const int status = state_->RunChunk(code.data(), code.size(), "=hostile");
        lua_settop(L, 0);
        return {status, run.Stop()};
    }
};

struct HostileChunk {
    const char* name;
    std::string code;
    std::string stop;  // the limit named; empty: Lua's own error stops it first
};

TEST_F(BoundedChunk, HostileChunksStopAtALimitWithOneLineAndTheUniverseGoesOn) {
    const std::string steps = "step limit reached (100000 instructions)";
    const std::string memory = "memory limit reached (524288 bytes)";
    const HostileChunk chunks[] = {
        {"endless loop", "while true do end", steps},
        {"loop that catches its error", "while true do pcall(function() while true do end end) end", steps},
        {"growing table", "local t = {} local i = 0 while true do i = i + 1 t[i] = string.rep('x', 1000) .. i end",
         memory},
        {"growing string", "local s = 'x' while true do s = s .. s end", memory},
        {"huge native string", "local s = string.rep('x', 1e8)", memory},
        {"huge literal", HugeLiteral(2u << 20), memory},
        {"deep recursion", "local function f(n) return f(n + 1) + 1 end f(1)", ""},
    };
    constexpr size_t kMostDumpLines = 2 + 2 * 22 + 1;  // the message, 22 levels and the gap
    for (const HostileChunk& chunk : chunks) {
        SCOPED_TRACE(chunk.name);
        TakeLog();
        const auto [status, stop] = RunBounded(chunk.code);
        EXPECT_NE(status, 0);
        const std::string log = TakeLog();
        if (!chunk.stop.empty()) {
            EXPECT_EQ(stop, chunk.stop);
            EXPECT_EQ(log, "");  // the loader's own line reports it
        }
        EXPECT_LE(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), kMostDumpLines);
        // The universe runs unbounded again, with its interrupt check back in place.
        EXPECT_EQ(Run("local t = {} for i = 1, 300000 do t[i] = i end"), 0);
        EXPECT_EQ(lua_gethookcount(L), application::kInterruptCheckInstructions);
    }
}

TEST_F(BoundedChunk, AChunkWithinItsLimitsRunsAndKeepsWhatItBuilt) {
    const auto [status, stop] = RunBounded("t = {} for i = 1, 1000 do t[i] = {i} end");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(stop, "");
    EXPECT_EQ(Run("assert(#t == 1000 and t[1000][1] == 1000)"), 0);
}

TEST_F(BoundedChunk, WhyNamesTheLimitOverTheLuaError) {
    BoundedChunkRun run(L, kSmall);
    EXPECT_EQ(run.Why("x:1: boom"), "x:1: boom");
    state_->RunChunk("while true do end", 17, "=x");
    EXPECT_EQ(run.Why("x:1: whatever Lua said"), "step limit reached (100000 instructions)");
}

// A chunk that was let grow memory before it ran is held only to what it grows itself.
TEST_F(BoundedChunk, TheMemoryLimitCountsOnlyWhatTheRunGrows) {
    ASSERT_EQ(Run("big = string.rep('x', 4 * 1024 * 1024)"), 0);
    EXPECT_EQ(RunBounded("small = string.rep('y', 100000)").first, 0);
    EXPECT_EQ(RunBounded("big = nil collectgarbage() t = string.rep('z', 400000)").first, 0);
}

// Once the game is ending a chunk stops at its next check or its next allocation, whichever
// comes first: a native call building a huge string stops without finishing its work.
TEST_F(BoundedChunk, TheEndingGameStopsAChunkInsideALongNativeCall) {
    constexpr ChunkLimits kRoomy{int64_t{1} << 40, size_t{1} << 40};
    application::SetScriptsInterrupted(true);
    const char* const chunks[] = {"while true do end", "local s = string.rep('x', 2^30)",
                                  "local t = {} for i = 1, 2^30 do t[i] = i end"};
    for (const char* code : chunks) {
        SCOPED_TRACE(code);
        const auto [status, stop] = RunBounded(code, kRoomy);
        EXPECT_NE(status, 0);
        EXPECT_EQ(stop, application::kScriptsInterruptedMessage);
    }
}

// The loader's own work between its calls (pushing its handler, reading the error) runs on an
// empty call stack where no one would catch a memory error: the ending game refuses nothing there.
TEST_F(BoundedChunk, TheEndingGameLetsTheLoaderWorkOutsideItsCalls) {
    constexpr ChunkLimits kRoomy{int64_t{1} << 40, size_t{1} << 40};
    BoundedChunkRun run(L, kRoomy);
    application::SetScriptsInterrupted(true);
    lua_newtable(L);
    lua_pushstring(L, "a string the loader pushes");
    lua_setfield(L, -2, "key");
    lua_settop(L, 0);
    const std::string code = "local t = {} for i = 1, 2^30 do t[i] = i end";
    EXPECT_NE(state_->RunChunk(code.data(), code.size(), "=ending"), 0);
    EXPECT_EQ(run.Stop(), application::kScriptsInterruptedMessage);
}

// A script cannot switch its limit off: the hook is the limits' own, on the chunk's thread and on
// every coroutine it makes, whatever the script tries first.
TEST_F(BoundedChunk, AChunkCannotRemoveOrReplaceItsLimit) {
    const std::string steps = "step limit reached (100000 instructions)";
    const struct {
        const char* name;
        const char* code;
    } chunks[] = {
        {"hook removed", "pcall(debug.sethook) while true do end"},
        {"hook replaced", "pcall(debug.sethook, function() end, 'c', 1e9) while true do end"},
        {"coroutine's hook removed",
         "local co = coroutine.create(function() pcall(debug.sethook, nil) while true do end end)\n"
         "coroutine.resume(co) while true do end"},
        {"other thread's hook removed",
         "local co = coroutine.create(function() while true do end end)\n"
         "pcall(debug.sethook, co) coroutine.resume(co) while true do end"},
    };
    for (const auto& chunk : chunks) {
        SCOPED_TRACE(chunk.name);
        EXPECT_EQ(RunBounded(chunk.code).second, steps);
    }
    EXPECT_NE(ErrorOf("debug.sethook()").find("debug.sethook: the hook belongs to the game's script limits"),
              std::string::npos);
}

// Every way a script could give a userdata a finalizer of its own is refused or comes to nothing:
// a full collection and the state's close run no script code.
TEST_F(BoundedChunk, NoScriptCanLeaveAFinalizerBehind) {
    // A userdata of the engine's, with a metatable of its own type kept in the registry.
    lua_newuserdata(L, sizeof(void*));
    luaL_newmetatable(L, "engine_type");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "engine_object");
    ASSERT_EQ(Run("function finalizer() finalized = true end"), 0);
    const struct {
        const char* route;
        const char* error;  // empty: it runs and comes to nothing
    } routes[] = {
        {"getmetatable(newproxy(true)).__gc = finalizer", "newproxy: a proxy with a metatable is not offered"},
        {"local p = newproxy() assert(getmetatable(p) == nil) debug.setmetatable(p, {__gc = finalizer})",
         "debug.setmetatable: a userdata's metatable cannot be changed"},
        {"getmetatable(engine_object).__gc = finalizer", "attempt to index a nil value"},
        {"debug.getmetatable(engine_object).__gc = finalizer", "attempt to index a nil value"},
        {"debug.getregistry().engine_type.__gc = finalizer", "debug.getregistry: the registry is the game's own"},
        // A native function's frame (here pcall's) holds values of its own: nothing is answered.
        {"assert(select(2, pcall(function() return debug.getlocal(2, 1) end)) == nil)", ""},
        {"local a = 1 assert(debug.getlocal(1, 1) == 'a') assert(getmetatable('') == false)", ""},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.route);
        const std::string error = ErrorOf(route.route);
        if (*route.error) {
            EXPECT_NE(error.find(route.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
    ASSERT_EQ(Run("engine_object = nil collectgarbage()"), 0);
    EXPECT_EQ(ErrorOf("assert(not finalized)"), "");
}

}  // namespace
