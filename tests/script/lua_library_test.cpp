// Registering script libraries: callable entries, extended tables, dotted names and closures'
// upvalues.
#include "script/lua_library.h"

#include <gtest/gtest.h>

#include <lauxlib.h>

#include <vector>

#include "script_fixture.h"

namespace {

using application::LuaLibEntry;
using application::LuaStack;
using script_test::ScriptTest;

int Add(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushnumber(L, static_cast<float>(luaL_checkint(L, 1) + luaL_checkint(L, 2)));
    return 1;
}
int Two(LuaStack* stack) {
    lua_pushnumber(stack->State(), 1);
    lua_pushnumber(stack->State(), 2);
    return 2;
}
int Version(LuaStack* stack) {
    lua_pushstring(stack->State(), "second");
    return 1;
}

using RegisterLibrary = ScriptTest;

TEST_F(RegisterLibrary, EntriesBecomeCallableFieldsOfOneGlobalAndLoadedTable) {
    const LuaLibEntry entries[] = {{"Add", Add}, {"Two", Two}, {"Stop", nullptr}, {"Hidden", Add}};
    state_->RegisterLibrary("Battle", entries);
    ASSERT_EQ(lua_gettop(L), 1);
    lua_getglobal(L, "Battle");
    EXPECT_TRUE(lua_rawequal(L, 1, 2));
    lua_settop(L, 0);

    EXPECT_EQ(ErrorOf("assert(Battle.Add(2, 3) == 5) local a, b = Battle.Two() assert(a == 1 and b == 2)"), "");
    EXPECT_EQ(ErrorOf("assert(Battle.Hidden == nil and Battle.Stop == nil)"), "");  // the array ends at a null
    EXPECT_EQ(ErrorOf("assert(package.loaded.Battle == Battle)"), "");
    // Errors raised inside a native function reach the script as ordinary Lua errors.
    EXPECT_EQ(ErrorOf("Battle.Add(1, 'x')"),
              "[string \"Battle.Add(1, 'x')\"]:1: bad argument #2 to 'Add' (number expected, got string)");
}

TEST_F(RegisterLibrary, RegisteringAgainExtendsTheSameTable) {
    const LuaLibEntry first[] = {{"Add", Add}, {"Version", Two}, {nullptr, nullptr}};
    const LuaLibEntry second[] = {{"Version", Version}, {nullptr, nullptr}};
    ASSERT_EQ(Run("Replay = {kept = true}"), 0);  // an existing global table is extended, not replaced
    state_->RegisterLibrary("Replay", first);
    state_->RegisterLibrary("Replay", second);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("assert(Replay.kept and Replay.Add(1, 1) == 2 and Replay.Version() == 'second')"), "");
    EXPECT_EQ(ErrorOf("assert(package.loaded.Replay == Replay)"), "");
}

// A table made under a library's name before it registers, with a field-setting metamethod that
// never returns: registration sets its entries without running it.
TEST_F(RegisterLibrary, AnExistingTablesMetamethodsDoNotRun) {
    ASSERT_EQ(Run("Online = setmetatable({}, {__newindex = function() while true do end end})"), 0);
    const LuaLibEntry entries[] = {{"Add", Add}, {nullptr, nullptr}};
    state_->RegisterLibrary("Online", entries);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("assert(rawget(Online, 'Add') and Online.Add(1, 2) == 3)"), "");
}

TEST_F(RegisterLibrary, EmptyArraysDottedNamesAndTheTableOnTop) {
    const LuaLibEntry none[] = {{"Add", nullptr}, {"Two", Two}};
    state_->RegisterLibrary("Online", none);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("assert(next(Online) == nil and package.loaded.Online == Online)"), "");

    const LuaLibEntry entries[] = {{"Add", Add}, {nullptr, nullptr}};
    state_->RegisterLibrary("Game.Sub", entries);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("assert(Game.Sub.Add(1, 2) == 3 and package.loaded['Game.Sub'] == Game.Sub)"), "");

    // With no name the table on top receives the entries and stays there.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "translator");
    state_->RegisterLibrary(nullptr, entries);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(ErrorOf("assert(translator.Add(2, 2) == 4)"), "");
}

// A native function that answers its upvalues 1 to n and checks that upvalue n + 1 is itself.
int ListUpvalues(LuaStack* stack) {
    lua_State* L = stack->State();
    luaL_checkstack(L, 61, "upvalues");
    int n = 0;
    while (lua_type(L, lua_upvalueindex(n + 1)) == LUA_TNUMBER) lua_pushvalue(L, lua_upvalueindex(++n));
    bool self = lua_touserdata(L, lua_upvalueindex(n + 1)) == reinterpret_cast<void*>(&ListUpvalues);
    lua_pushboolean(L, self);
    return n + 1;
}

TEST_F(RegisterLibrary, ClosuresPassTheirOwnUpvaluesBeforeTheFunction) {
    ASSERT_TRUE(lua_checkstack(L, 61));
    for (int count : {0, 2, 59}) {
        for (int k = 1; k <= count; ++k) lua_pushnumber(L, static_cast<float>(k * 10));
        application::PushNativeClosure(state_->Stack(), ListUpvalues, count);
        ASSERT_EQ(lua_gettop(L), 1);
        lua_call(L, 0, LUA_MULTRET);
        ASSERT_EQ(lua_gettop(L), count + 1) << count;
        for (int k = 1; k <= count; ++k) EXPECT_EQ(lua_tonumber(L, k), k * 10);
        EXPECT_TRUE(lua_toboolean(L, count + 1)) << count;
        lua_settop(L, 0);
    }
}

int TooMany(LuaStack* stack) {
    luaL_checkstack(stack->State(), 61, "upvalues");
    for (int k = 0; k < 60; ++k) lua_pushnumber(stack->State(), 0);
    application::PushNativeClosure(*stack, ListUpvalues, 60);
    return 1;
}

TEST_F(RegisterLibrary, SixtyUpvaluesAreAnError) {
    const LuaLibEntry entries[] = {{"TooMany", TooMany}, {nullptr, nullptr}};
    state_->RegisterLibrary("T", entries);
    lua_settop(L, 0);
    EXPECT_EQ(ErrorOf("T.TooMany()"), "too many upvalues");
}

}  // namespace
