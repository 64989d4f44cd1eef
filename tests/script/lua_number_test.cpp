// The Lua the game builds: float numbers, truncating conversion, the offered libraries and
// unwinding.
#include "script/lua_libraries_local.h"

#include <gtest/gtest.h>

#include <lauxlib.h>
#include <lua.h>

#include <string>

namespace {

// A state opened as the host opens it, with print captured.
class GameLua : public testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        application::OpenGameLibraries(L);
        lua_pushlightuserdata(L, &printed);
        lua_pushcclosure(L, CapturePrint, 1);
        lua_setglobal(L, "print");
    }
    void TearDown() override { lua_close(L); }

    static int CapturePrint(lua_State* L) {
        auto* out = static_cast<std::string*>(lua_touserdata(L, lua_upvalueindex(1)));
        for (int i = 1; i <= lua_gettop(L); ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            *out += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        *out += "\n";
        return 0;
    }

    // Runs a chunk and answers its error message, or "" on success.
    std::string Run(const char* code) {
        if (luaL_dostring(L, code) == 0) return "";
        std::string error = lua_tostring(L, -1);
        lua_pop(L, 1);
        return error;
    }

    lua_State* L = nullptr;
    std::string printed;
};

TEST_F(GameLua, NumbersAreFloatsPrintedWithPercentG) {
    EXPECT_EQ(sizeof(lua_Number), sizeof(float));
    EXPECT_EQ(Run("assert(16777217 == 16777216)"), "");
    EXPECT_EQ(Run("print(16777217) print(0.1) print(3) print(1/0)"), "");
    EXPECT_EQ(printed, "1.67772e+07\n0.1\n3\ninf\n");
}

TEST_F(GameLua, ConversionToIntegerTruncatesTowardZero) {
    EXPECT_EQ(Run("assert(string.format('%d', 2.9) == '2')"), "");
    EXPECT_EQ(Run("assert(string.format('%d', -2.9) == '-2')"), "");
    EXPECT_EQ(Run("local t = {'a', 'b'} assert(t[1.5] == nil) assert(string.sub('hello', 2.7, 3.9) == 'el')"), "");
    EXPECT_EQ(Run("assert(string.rep('x', 2.9) == 'xx')"), "");
    // Out of range saturates and NaN counts as 0.
    EXPECT_EQ(Run("assert(string.sub('hello', -1e30, 1e30) == 'hello')"), "");
    EXPECT_EQ(Run("assert(string.sub('hello', 0/0) == 'hello')"), "");
}

TEST_F(GameLua, OnlyTheGameLibrariesExist) {
    EXPECT_EQ(Run("assert(io == nil) assert(os == nil)"), "");
    EXPECT_EQ(Run("assert(coroutine and package and table and string and math and debug)"), "");
    EXPECT_EQ(Run("assert(type(require) == 'function' and type(loadstring) == 'function')"), "");
    // Dynamic loading is off: the C loader answers with Lua's stock text.
    EXPECT_EQ(Run("local f, e = package.loadlib('libm.so.6', 'sin') assert(f == nil) "
                  "assert(e:find('dynamic libraries not enabled', 1, true), e)"),
              "");
}

// Lua is compiled as C++: an error thrown through native frames unwinds their destructors.
TEST_F(GameLua, ErrorsUnwindNativeDestructors) {
    static int unwound = 0;
    struct Sentinel {
        ~Sentinel() { ++unwound; }
    };
    lua_pushcfunction(L, [](lua_State* L) -> int {
        Sentinel s;
        return luaL_error(L, "boom");
    });
    lua_setglobal(L, "fail");
    EXPECT_NE(Run("fail()").find("boom"), std::string::npos);
    EXPECT_EQ(unwound, 1);
}

}  // namespace
