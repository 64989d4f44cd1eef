// What is destroyed under a call into script waits for the call's end, and what the engine runs
// only the engine resumes: the in-use guards, and the refusing "coroutine.resume".
#include "script/in_use_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/lua_state.h"
#include "script/script_gate.h"
#include "script_fixture.h"

namespace {

using application::DestroyWhenFree;
using application::InUse;
using application::InUseGuard;
using application::InUseHolder;
using application::LuaThread;
using application::RefuseWhileInUse;
using script_test::ScriptTest;
using testing::ElementsAre;
using testing::HasSubstr;

// A destruction waits exactly while a guard of an overlapping kind is held, runs when the last
// guard of any kind goes, and those put off run in the order asked.
TEST(InUseGuards, DestructionsWaitForTheLastGuardOfTheirKind) {
    std::vector<std::string> freed;
    auto destroy = [&](std::string name) { return [&freed, name] { freed.push_back(name); }; };
    {
        InUseGuard opponents(InUse::kOpponents, "an opponent's turn");
        DestroyWhenFree(InUse::kSceneRoots, destroy("scene freed at once"));
        EXPECT_THAT(freed, ElementsAre("scene freed at once"));
        {
            InUseGuard scene(InUse::kSceneRoots, "a movie's frame");
            EXPECT_STREQ(InUseHolder(InUse::kAnything), "a movie's frame");
            EXPECT_STREQ(InUseHolder(InUse::kOpponents), "an opponent's turn");
            DestroyWhenFree(InUse::kSceneRoots, destroy("root"));
            DestroyWhenFree(InUse::kOpponents, destroy("opponent"));
        }
        EXPECT_EQ(freed.size(), 1u) << "the outer guard still holds";
    }
    EXPECT_THAT(freed, ElementsAre("scene freed at once", "root", "opponent"));
    EXPECT_EQ(InUseHolder(InUse::kAnything), nullptr);
}

// A destruction that itself calls into script under a guard and destroys more: the later ones
// run in the same release, after it, and none runs inside another.
TEST(InUseGuards, ADestructionThatPutsOffMoreRunsThemInTheSameRelease) {
    std::vector<std::string> freed;
    {
        InUseGuard scene(InUse::kSceneRoots, "a movie's frame");
        DestroyWhenFree(InUse::kSceneRoots, [&] {
            InUseGuard goodbye(InUse::kSceneRoots, "a movie's goodbye");
            DestroyWhenFree(InUse::kSceneRoots, [&] { freed.push_back("second"); });
            freed.push_back("first");
        });
    }
    EXPECT_THAT(freed, ElementsAre("first", "second"));
}

using Refusals = ScriptTest;

// The refusal is a Lua error naming the function, the holder and what it would destroy.
TEST_F(Refusals, AFunctionRefusedWhileItsKindIsHeldRaisesItsLuaError) {
    lua_register(L, "Rebuild", [](lua_State* S) {
        RefuseWhileInUse(S, InUse::kOpponents, "Battle.Rebuild", "rebuilds");
        lua_pushliteral(S, "rebuilt");
        return 1;
    });
    EXPECT_EQ(ErrorOf("assert(Rebuild() == 'rebuilt')"), "");
    InUseGuard scene(InUse::kSceneRoots, "a movie's frame");
    EXPECT_EQ(ErrorOf("assert(Rebuild() == 'rebuilt')"), "") << "another kind is held";
    InUseGuard turn(InUse::kOpponents, "an opponent's turn");
    EXPECT_EQ(ErrorOf("Rebuild()"),
              "[string \"Rebuild()\"]:1: Battle.Rebuild: not while an opponent's turn uses what it rebuilds");
}

using EngineThreads = ScriptTest;

// A coroutine the engine runs, kept by a script, cannot be resumed by it; the script's own
// coroutines, and Lua's own errors, are as before.
TEST_F(EngineThreads, AScriptCannotResumeACoroutineTheEngineRuns) {
    auto thread = LuaThread::Create(state_);
    ASSERT_TRUE(thread);
    ASSERT_EQ(Run("function main() kept = coroutine.running() coroutine.yield() resumedBy = 'engine' end"), 0);
    ASSERT_EQ(application::ScriptGate(L, application::ScriptEntry::kMainFirstFrame).StartMain(thread->Thread()),
              LUA_YIELD);
    EXPECT_THAT(ErrorOf("coroutine.resume(kept)"),
                HasSubstr("coroutine.resume: the engine runs this coroutine; a script cannot resume it"));
    EXPECT_EQ(ErrorOf("pcall(coroutine.resume, kept) assert(resumedBy == nil)"), "");
    EXPECT_EQ(lua_resume(thread->Thread(), 0), 0) << "the engine's own resume goes on";
    EXPECT_EQ(ErrorOf("assert(resumedBy == 'engine')"), "");

    EXPECT_EQ(ErrorOf("local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
                      "local ok, v = coroutine.resume(co, 1) assert(ok and v == 2)\n"
                      "ok, v = coroutine.resume(co, 5) assert(ok and v == 10)\n"
                      "ok, v = coroutine.resume(co) assert(not ok and v == 'cannot resume dead coroutine')\n"
                      "assert(coroutine.wrap(function() return 'wrapped' end)() == 'wrapped')"),
              "");
    EXPECT_THAT(ErrorOf("coroutine.resume(1)"), HasSubstr("bad argument #1 to 'resume' (coroutine expected)"));
}

}  // namespace
