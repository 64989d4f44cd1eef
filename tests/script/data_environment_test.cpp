// A data script's own environment and the read-only view of the globals behind it: the script
// reads what the game offers and keeps what it defines, but no assignment, environment change or
// metatable change it makes reaches the game's libraries, the game's own functions or the
// globals; the game's own scripts keep Lua's answers.
#include "script/data_environment.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <string>

#include "script/text_chunk.h"
#include "script_fixture.h"

namespace {

using application::PushDataEnvironment;
using script_test::ScriptTest;

class DataEnvironment : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        // The game's own script: a table of its own and a function that runs with the globals.
        ASSERT_EQ(Run("Game = {count = 1, nested = {value = 2}}\n"
                      "function GameFunction() return Game.count end\n"
                      "function check()\n"
                      "  assert(string.format('%d', 1) == '1' and ('x'):rep(2) == 'xx' and tostring(1) == '1')\n"
                      "  assert(Game.count == 1 and Game.nested.value == 2 and GameFunction() == 1)\n"
                      "  assert(getmetatable(_G) == nil and debug.getmetatable(1) == nil)\n"
                      "  assert(getfenv(GameFunction) == _G and getfenv(1) == _G and _G._G == _G)\n"
                      "end\n"),
                  0);
        PushDataEnvironment(L);
        environment_ = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void TearDown() override {
        luaL_unref(L, LUA_REGISTRYINDEX, environment_);
        ScriptTest::TearDown();
    }

    // Runs the code as a data script in the environment: its error, or "" when it ran.
    std::string InData(const std::string& code) {
        const int top = lua_gettop(L);
        std::string error;
        lua_rawgeti(L, LUA_REGISTRYINDEX, environment_);
        if (application::LoadTextChunk(L, code.data(), code.size(), "=data") != 0) {
            error = lua_tostring(L, -1);
        } else {
            lua_pushvalue(L, -2);
            lua_setfenv(L, -2);
            if (lua_pcall(L, 0, 0, 0) != 0) error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)";
        }
        lua_settop(L, top);
        return error;
    }

    // The game's own scripts still see everything as it was.
    void ExpectGameUntouched() { EXPECT_EQ(ErrorOf("check()"), ""); }

    int environment_ = LUA_NOREF;
};

TEST_F(DataEnvironment, ADataScriptReadsTheGameAndKeepsWhatItDefines) {
    EXPECT_EQ(InData("assert(string.format('%d', 3) == '3' and math.floor(2.5) == 2)\n"
                     "assert(Game.count == 1 and Game.nested.value == 2 and _G.Game.nested.value == 2)\n"
                     "assert(GameFunction() == 1 and type(pairs) == 'function')\n"
                     "mine = {1, 2}\n"
                     "function Mine() return #mine end\n"
                     "assert(Mine() == 2 and _G.mine == nil)\n"
                     "setfenv(Mine, {mine = {}}) assert(Mine() == 0)\n"
                     "assert(debug.traceback('x'):find('x') and debug.getinfo(1, 'S').source == '=data')\n"),
              "");
    lua_getglobal(L, "mine");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    ExpectGameUntouched();
}

TEST_F(DataEnvironment, NothingADataScriptDoesReachesTheGamesTablesOrFunctions) {
    const struct {
        const char* code;
        const char* error;  // a fragment of its message; "" when it runs but changes nothing of the game
    } cases[] = {
        {"string.format = function() end", "read-only"},
        {"_G.tostring = nil", "read-only"},
        {"_G.GameFunction = function() while true do end end", "read-only"},
        {"Game.count = 5", "read-only"},
        {"Game.nested.value = 5", "read-only"},
        {"getfenv(GameFunction).Game = nil", "read-only"},
        {"getfenv(0).Game = nil", "read-only"},
        {"select(2, pcall(getfenv, 0)).x = 1", "read-only"},
        {"setfenv(GameFunction, {Game = {count = 7}})", "keeps its environment"},
        {"setfenv(0, {})", "the thread's globals"},
        {"getmetatable('').__index.format = nil", "index"},
        {"setmetatable(_G, {})", "protected metatable"},
        // The debug library offers a data script its call stack and nothing that reaches further.
        {"assert(debug.getupvalue == nil and debug.getlocal == nil and debug.getregistry == nil)", ""},
        {"debug.setmetatable(nil, {__index = function() end})", "a nil value"},
        {"debug.getfenv(GameFunction).Game = nil", "a nil value"},
        {"for k in pairs(_G) do error('a view lists nothing: ' .. tostring(k)) end", ""},
        // Last: what a data script sets in a view itself stays there, in front of the game's table.
        {"rawset(_G, 'Game', {}) rawset(string, 'format', 1)", ""},
    };
    for (const auto& c : cases) {
        const std::string error = InData(c.code);
        if (*c.error == '\0') {
            EXPECT_EQ(error, "") << c.code;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
        }
        ExpectGameUntouched();
    }
}

TEST_F(DataEnvironment, TheGamesOwnScriptsKeepLuasAnswers) {
    EXPECT_EQ(ErrorOf("local own = {x = 1}\n"
                      "local function f() return x end\n"
                      "setfenv(f, own) assert(f() == 1 and getfenv(f) == own)\n"
                      "local function g() setfenv(1, own) return x end\n"
                      "assert(g() == 1)\n"
                      "assert(getfenv() == _G and getfenv(0) == _G and debug.getfenv(print) == _G)\n"
                      "local t = setmetatable({}, {}) debug.setmetatable(t, nil) assert(getmetatable(t) == nil)\n"),
              "");
    EXPECT_NE(ErrorOf("setfenv(0, {})").find("the thread's globals"), std::string::npos);
    // What the game's own scripts may not do either: plant a metatable that would run inside every
    // script, or unprotect one.
    for (const char* code : {"debug.setmetatable(0, {})", "debug.setmetatable('', {})", "debug.setmetatable(nil, {})",
                             "debug.setmetatable(setmetatable({}, {__metatable = false}), nil)"}) {
        EXPECT_NE(ErrorOf(code).find("only an open table's"), std::string::npos) << code;
    }
    EXPECT_EQ(ErrorOf("assert(getmetatable('') == false and debug.getmetatable('') == false)"), "");
    ExpectGameUntouched();
}

}  // namespace
