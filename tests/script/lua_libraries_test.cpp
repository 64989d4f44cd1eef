// What the game's libraries let a script reach: no native function of the engine through the
// debug library (the trampoline of a protected call, called with a wrong argument, would read
// a wild pointer), and no file but the game's own data files through the loaders.
#include "script/lua_libraries_local.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <functional>
#include <initializer_list>
#include <string>

#include "assets/data_files.h"
#include "memory_opener.h"
#include "script/chunk_limits.h"
#include "script/protected_call.h"
#include "script_fixture.h"

namespace {

using script_test::ScriptTest;

struct Route {
    const char* code;
    const char* error;  // empty: the code runs to its end (its asserts hold)
};

// Runs each route protected; a route's error must contain the expected text.
void ExpectRoutes(const std::function<std::string(const char*)>& errorOf, std::initializer_list<Route> routes) {
    for (const Route& route : routes) {
        SCOPED_TRACE(route.code);
        const std::string error = errorOf(route.code);
        if (*route.error) {
            EXPECT_NE(error.find(route.error), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

using DebugReach = ScriptTest;

// A chunk run inside the game's protected call has the trampoline and the handler below it:
// walking every level, it finds no native function to call.
TEST_F(DebugReach, NoNativeFunctionIsHandedOutByLevel) {
    const char* walk =
        "for level = 0, 30 do\n"
        "  local info = debug.getinfo(level, 'Sf')\n"
        "  if info and info.what == 'C' then assert(info.func == nil, 'native func at ' .. level) end\n"
        "end\n"
        "local co = coroutine.create(function() coroutine.yield() end)\n"
        "coroutine.resume(co)\n"
        "assert(debug.getinfo(co, 0, 'f').func == nil and debug.getinfo(co, 0).func == nil)\n"
        "assert(debug.getinfo(co, 1, 'f').func ~= nil)\n"
        "walked = true\n";
    std::string error;
    const bool ran = application::CallProtected(
        L,
        [&](lua_State* S) {
            if (luaL_loadstring(S, walk) != 0) lua_error(S);
            lua_call(S, 0, 0);
        },
        &error);
    EXPECT_TRUE(ran) << error;
    lua_getglobal(L, "walked");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_settop(L, 0);
}

TEST_F(DebugReach, TheDebugLibraryKeepsNativeFunctionsAndLevelsAsLuaCountsThem) {
    ExpectRoutes([this](const char* code) { return ErrorOf(code); },
                 {
                     // Lua functions and their levels are answered as before.
                     {"local function f() return debug.getinfo(1, 'f').func end assert(f() == f)", ""},
                     {"local function g() return debug.getinfo(2, 'f').func end\n"
                      "local function f() return g() == f end assert(f())",
                      ""},
                     {"local co co = coroutine.create(function()\n"
                      "  local me = debug.getinfo(coroutine.running(), 1, 'f').func\n"
                      "  coroutine.yield(me) end)\n"
                      "local _, me = coroutine.resume(co) assert(me == debug.getinfo(co, 1, 'f').func and me)",
                      ""},
                     {"assert(debug.getinfo(print).func == print and debug.getinfo(-1, 'f').func == nil)", ""},
                     {"assert(select(2, pcall(function() return debug.getinfo(2, 'f').func end)) == nil)", ""},
                     {"debug.getinfo(1, '>f')", "invalid option"},
                     // Native upvalues and environments.
                     {"assert(debug.getupvalue(print, 1) == nil and debug.setupvalue(print, 1, 0) == nil)", ""},
                     {"assert(debug.getfenv(print) == _G and getfenv(print) == _G)", ""},
                     {"debug.setfenv(print, {})", "debug.setfenv: a native function's environment is the game's own"},
                     {"setfenv(print, {})", "cannot change environment of given object"},
                     {"local function f() end debug.setfenv(f, {x = 1}) assert(debug.getfenv(f).x == 1)", ""},
                     // The console's loop would wait for lines beyond every limit.
                     {"debug.debug()", "debug.debug: the console is not offered to scripts"},
                     // A traceback counts its levels from its caller, as Lua's own does; a level
                     // far below 0 would walk thousands of millions of lost tail calls.
                     {"local t = debug.traceback('m')\n"
                      "assert(t:find('^m\\nstack traceback:\\n\\t%[string') and not t:find('%[C%]'))",
                      ""},
                     {"local t = debug.traceback() assert(t:find('^stack traceback:\\n\\t%[string'))", ""},
                     {"assert(debug.traceback('m', 0):find('^m\\nstack traceback:\\n\\t%[C%]: in function'))", ""},
                     {"local t = {} assert(debug.traceback(t) == t and debug.traceback(nil) == nil)", ""},
                     {"assert(#debug.traceback('x', -2^31) < 1000)", ""},
                     {"local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co)\n"
                      "assert(debug.traceback(co, 'c'):find('^c\\nstack traceback:\\n\\t%[C%]: in function'))",
                      ""},
                 });
}

// A script that got hold of the trampoline anyway only gets a Lua error from it.
TEST_F(DebugReach, TheProtectedCallsTrampolineRefusesAScriptsArguments) {
    const auto body = [](lua_State*) {};
    lua_pushcfunction(L, &application::script_detail::RunProtectedBody<decltype(body)>);
    lua_setglobal(L, "trampoline");
    lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&body)));
    lua_setglobal(L, "somewhere");
    for (const char* code : {"trampoline(false)", "trampoline()", "trampoline(somewhere)"}) {
        EXPECT_NE(ErrorOf(code).find("the game's protected call takes no script arguments"), std::string::npos) << code;
    }
    EXPECT_TRUE(application::CallProtected(L, body)) << "the game's own calls still run";
}

// The data folder as a memory opener holds it.
class DataFileLoaders : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        opener_->Put("script/tools.lua", "return 42");
        opener_->Put("script/shebang.lua", "#!/usr/bin/lua\nreturn debug.getinfo(1, 'l').currentline");
        opener_->Put("script/broken.lua", "return (");
        opener_->Put("big.lua", "return '" + std::string(600u << 10, 'x') + "'");
        application::InstallDataFileOpener(opener_);
    }
    void TearDown() override {
        application::InstallDataFileOpener(nullptr);
        ScriptTest::TearDown();
    }

    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

TEST_F(DataFileLoaders, TheGamesDataFilesLoadByTheirNames) {
    ASSERT_EQ(Run("dumped = string.dump(function() end)"), 0);
    lua_getglobal(L, "dumped");
    size_t length = 0;
    const char* dumped = lua_tolstring(L, -1, &length);
    opener_->Put("script/dumped.lua", std::string(dumped, length));
    lua_settop(L, 0);
    ExpectRoutes(
        [this](const char* code) { return ErrorOf(code); },
        {
            {"assert(loadfile('script/tools.lua')() == 42 and dofile('script/tools.lua') == 42)", ""},
            {"assert(require('script.tools') == 42 and package.loaded['script.tools'] == 42)", ""},
            {"assert(dofile('script/shebang.lua') == 2)", ""},
            {"assert(select(2, loadfile('script/none.lua')) == 'cannot open script/none.lua')", ""},
            {"local f, e = loadfile('script/broken.lua') assert(not f and e:find('^script/broken.lua:1:'))", ""},
            {"dofile('script/dumped.lua')", "script/dumped.lua: precompiled chunk refused"},
            {"require('script.none')", "no file 'script/none.lua'"},
            {"assert(#package.loaders == 2 and package.cpath == '')", ""},
        });
}

// Names outside the data folder, and standard input, are refused before anything is opened.
TEST_F(DataFileLoaders, NoOtherFileIsOpened) {
    const std::string refused = "only the game's data files can be read";
    for (const char* name :
         {"/etc/passwd", "/dev/zero", "../script/tools.lua", "script/../script/tools.lua", "./script/tools.lua",
          "script//tools.lua", "script/", "script\\\\tools.lua", "", "script/tools.lua\\0"}) {
        SCOPED_TRACE(name);
        const std::string quoted = std::string("'") + name + "'";
        const std::string error =
            ErrorOf(("local f, e = loadfile(" + quoted + ") assert(f == nil) error(e, 0)").c_str());
        EXPECT_TRUE(error.starts_with("cannot open ") && error.ends_with(": " + refused)) << error;
        EXPECT_NE(ErrorOf(("dofile(" + quoted + ")").c_str()).find(refused), std::string::npos);
    }
    EXPECT_EQ(ErrorOf("local f, e = loadfile() assert(f == nil) error(e, 0)"), "cannot open stdin: " + refused);
    EXPECT_NE(ErrorOf("dofile()").find(refused), std::string::npos);
    EXPECT_NE(ErrorOf("package.path = '/etc/?;../?' require('passwd')").find("module 'passwd' not found"),
              std::string::npos);
    EXPECT_EQ(opener_->opens.load(), 0) << "nothing outside the data folder was asked for";
}

// A file larger than what is left of the run's memory is not read.
TEST_F(DataFileLoaders, AFileCountsAgainstTheRunsMemoryBeforeItIsRead) {
    application::BoundedChunkRun run(L, {100'000, 512u << 10});
    EXPECT_EQ(ErrorOf("local f, e = loadfile('big.lua') assert(f == nil) error(e, 0)"),
              "cannot read big.lua: it is larger than the script's memory limit");
    EXPECT_EQ(opener_->reads.load(), 0);
    EXPECT_EQ(run.Stop(), "memory limit reached (524288 bytes)");
}

}  // namespace
