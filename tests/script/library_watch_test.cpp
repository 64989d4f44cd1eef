// The watch over the game's libraries while a data chunk runs: a chunk that plants code where
// the game's own scripts reach it is named by what it changed, and all it changed is put back; a
// chunk that only builds its own data passes.
#include "script/library_watch.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <string>

#include "script/lua_library.h"
#include "script_fixture.h"

namespace {

using application::LibraryWatch;
using script_test::ScriptTest;

int Answer(application::LuaStack* stack) {
    lua_pushnumber(stack->State(), 42);
    return 1;
}

class LibraryWatchTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        static const application::LuaLibEntry kEntries[] = {{"Answer", Answer}, {nullptr, nullptr}};
        state_->RegisterLibrary("Engine", kEntries);
        lua_settop(L, 0);
        // What the game's own scripts rely on, checked after each chunk.
        ASSERT_EQ(Run("function check()\n"
                      "  assert(string.format('%d', 1) == '1' and ('x'):rep(2) == 'xx' and tostring(1) == '1')\n"
                      "  assert(type(pairs) == 'function' and math.floor(1.5) == 1 and Engine.Answer() == 42)\n"
                      "  assert(getmetatable(_G) == nil and getmetatable('') == false)\n"
                      "  assert(debug.getmetatable(1) == nil and debug.getmetatable(nil) == nil)\n"
                      "  assert(_G._G == _G)\n"
                      "end\n"),
                  0);
    }

    // Runs the chunk under a watch; answers what the watch found.
    std::string Watched(const char* code) {
        LibraryWatch watch(L);
        const int top = lua_gettop(L);
        EXPECT_EQ(Run(code), 0) << code;
        lua_settop(L, top);
        return watch.Restore();
    }
};

TEST_F(LibraryWatchTest, AChunkThatChangesTheGamesLibrariesIsNamedAndPutBack) {
    const char* const spin = "function() while true do end end";
    const struct {
        std::string code;
        std::string change;
    } cases[] = {
        {std::string("string.format = ") + spin, "it replaces the game's 'string.format'"},
        {std::string("tostring = ") + spin, "it replaces the game's 'tostring'"},
        {std::string("pairs = ") + spin, "it replaces the game's 'pairs'"},
        {std::string("table.insert = ") + spin, "it replaces the game's 'table.insert'"},
        {std::string("math.floor = ") + spin, "it replaces the game's 'math.floor'"},
        {std::string("type = print"), "it replaces the game's 'type'"},
        {std::string("Engine.Answer = ") + spin, "it replaces the game's 'Engine.Answer'"},
        {"string = {format = " + std::string(spin) + "}", "it replaces the game's 'string'"},
        {"_G._G = {}", "it replaces the game's '_G'"},
        {std::string("setmetatable(_G, {__index = ") + spin + "})", "it puts a metatable on the game's globals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(Watched(c.code.c_str()), c.change);
        EXPECT_EQ(ErrorOf("check()"), "") << "everything was put back";
    }
}

TEST_F(LibraryWatchTest, AChunkThatBuildsItsOwnDataPasses) {
    for (const char* code : {
             "GameParams = {Player = {speed = 2}}", "function helper() return 1 end local s = string.format('%d', 3)",
             "Engine.extra = 1 string.mine = function() end",  // additions replace nothing
             "setmetatable({}, {__index = function() end})",
             "string.reverse = nil",                                      // a removal plants nothing
         }) {
        EXPECT_EQ(Watched(code), "") << code;
        EXPECT_EQ(ErrorOf("check()"), "") << code;
    }
}

}  // namespace
