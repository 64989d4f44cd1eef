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
                      "List = {{x = 5}, {x = 7}}\n"
                      "function GameFunction() return Game.count end\n"
                      "function check()\n"
                      "  assert(string.format('%d', 1) == '1' and ('x'):rep(2) == 'xx' and tostring(1) == '1')\n"
                      "  assert(Game.count == 1 and Game.nested.value == 2 and GameFunction() == 1)\n"
                      "  assert(List[1].x == 5 and List[2].x == 7 and #List == 2)\n"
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
        {"for k, v in pairs(Game) do if type(v) == 'table' then v.value = 1 end end", "read-only"},
        {"for i, v in ipairs(List) do v.x = 1 end", "read-only"},
        // pairs and ipairs walk a view as the table it shows, its tables as views.
        {"local n, names = 0, {} for k, v in pairs(_G) do n = n + 1 names[k] = v end\n"
         "assert(n > 10 and names.Game == Game and names.print == print and names.debug == debug)\n"
         "local seen = 0 for k, v in pairs(Game) do seen = seen + 1 assert(Game[k] == v) end assert(seen == 2)\n"
         "local sum = 0 for i, v in ipairs(List) do sum = sum + i * v.x end assert(sum == 1 * 5 + 2 * 7)",
         ""},
        {"rawset(_G, 'Game', {})", "read-only"},
        {"rawset(string, 'format', 1)", "read-only"},
        {"rawget(_G, 'Game').count = 2", "read-only"},
        // rawget reads through a view as the view reads.
        {"assert(rawget(_G, 'Game').nested.value == 2 and rawget(Game, 'count') == 1 and rawget(_G, 'none') == nil)",
         ""},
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

// A start-up configuration runs in an environment of its own; its names join the globals, added
// only. The library it fills ("Lib", add-only as the scene configuration's is) it reaches through a
// door that lets the library's own __newindex decide.
class StartupConfiguration : public DataEnvironment {
protected:
    void SetUp() override {
        DataEnvironment::SetUp();
        ASSERT_EQ(Run("Lib = setmetatable({Declare = function() return 'declared' end}, {__newindex = function(t, k, v)\n"
                      "  if rawget(t, k) ~= nil then error('Lib: ' .. k .. ' is taken') end rawset(t, k, v)\n"
                      "end})\n"
                      "Plain = {}\n"),
                  0);
    }

    // Runs the text as a start-up configuration filling `filled`: its error, or "" when it ran.
    std::string Configure(const std::string& text, const char* filled = nullptr) {
        const int top = lua_gettop(L);
        lua_pushcfunction(L, [](lua_State* L) {
            application::RunStartupConfiguration(L, lua_tostring(L, 1), "=config",
                                                 lua_isnil(L, 2) ? nullptr : lua_tostring(L, 2));
            return 0;
        });
        lua_pushlstring(L, text.data(), text.size());
        filled ? lua_pushstring(L, filled) : lua_pushnil(L);
        std::string error;
        if (lua_pcall(L, 2, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, top);
        return error;
    }

    // The value of a Lua expression over the globals, as text.
    std::string Global(const std::string& expression) {
        const int top = lua_gettop(L);
        const std::string code = "return tostring(" + expression + ")";
        std::string value = "(error)";
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0) value = lua_tostring(L, -1);
        lua_settop(L, top);
        return value;
    }
};

TEST_F(StartupConfiguration, ItsNamesJoinTheGlobalsAndReplaceNone) {
    EXPECT_EQ(Configure("Config = {size = 3}\nfunction Config.Twice() return Config.size * 2 end\nprint = print\n"), "");
    EXPECT_EQ(Global("Config.Twice()"), "6");
    // A metatable it leaves on its own environment stays there.
    EXPECT_EQ(Configure("Left = 1\nsetmetatable(getfenv(1), {__index = function() while true do end end})\n"), "");
    EXPECT_EQ(Global("Left .. tostring(undefined_name)"), "1nil");
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"Added = 1\nGameFunction = function() while true do end end", "\"GameFunction\" is one of the game's globals"},
        {"Added = 1\ntostring = function() return '' end", "\"tostring\" is one of the game's globals"},
        {"Added = 1\nstring.format = nil", "read-only"},
        {"Added = 1\nsetmetatable(_G, {})", "protected metatable"},
    };
    for (const auto& c : refused) {
        EXPECT_NE(Configure(c.text).find(c.error), std::string::npos) << c.text;
        EXPECT_EQ(Global("tostring(Added)"), "nil") << c.text;
        ExpectGameUntouched();
    }
}

TEST_F(StartupConfiguration, ItFillsItsLibraryThroughADoorThatAddsOnly) {
    EXPECT_EQ(Configure("assert(rawget(Lib, 'Declare') and rawget(Lib, 'Missing') == nil)\n"
                        "Lib.scene = {Lib.Declare()}\nrawset(Lib, 'other', 2)\n",
                        "Lib"),
              "");
    EXPECT_EQ(Global("Lib.scene[1] .. Lib.other"), "declared2");
    for (const char* text : {"Lib.Declare = nil", "rawset(Lib, 'Declare', print)", "Lib.scene = 1"})
        EXPECT_NE(Configure(text, "Lib").find("is taken"), std::string::npos) << text;
    EXPECT_NE(Configure("Plain.x = 1", "Plain").find("read-only"), std::string::npos);
    EXPECT_EQ(Global("Lib.Declare() .. tostring(Plain.x) .. (rawget(_G, 'Lib') == Lib and 'yes' or 'no')"), "declarednilyes");
    ExpectGameUntouched();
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
