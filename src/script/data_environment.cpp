// Data scripts' own environments and the read-only view of the globals behind them, and the guards
// of the base and debug libraries that keep the view whole.
#include "script/data_environment.h"

#include <lauxlib.h>
#include <lualib.h>

#include <iterator>

namespace application {
namespace {

// Registry keys: the universe's globals, the views already made (by the table they show), and
// the debug library as a data script sees it.
char g_globalsKey;
char g_viewsKey;
char g_dataDebugKey;

// The debug functions a data script sees: a call stack for its messages, and what a level holds.
constexpr const char* kDataDebugFunctions[] = {"traceback", "getinfo"};

constexpr const char* kReadOnly = "the game's tables are read-only to a data script";

void PushRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void SetRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace

// True when the value at index is the universe's globals table.
bool script_detail::IsGlobals(lua_State* L, int index) {
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    PushRegistryValue(L, &g_globalsKey);
    const bool globals = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    return globals;
}

namespace {

void PushView(lua_State* L, int table);

// A view's __index: the shown table's value (its own metamethods run), itself a view when it is a
// table; the debug library as a data script sees it.
int ViewIndex(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_gettable(L, lua_upvalueindex(1));
    if (!lua_istable(L, 3)) return 1;
    lua_getglobal(L, LUA_DBLIBNAME);
    const bool debug = lua_rawequal(L, 3, 4) != 0;
    lua_pop(L, 1);
    if (debug) {
        PushRegistryValue(L, &g_dataDebugKey);
        return 1;
    }
    PushView(L, 3);
    return 1;
}

// A view's __newindex.
int RefuseWrite(lua_State* L) { return luaL_error(L, "%s", kReadOnly); }

// Pushes the view of the table at index: the one made before while it lives, else a new empty
// table whose reads go to the table and whose writes are refused, its metatable hidden.
void PushView(lua_State* L, int table) {
    table = table < 0 ? lua_gettop(L) + table + 1 : table;
    PushRegistryValue(L, &g_viewsKey);
    lua_pushvalue(L, table);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushvalue(L, table);
    lua_pushcclosure(L, ViewIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RefuseWrite);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, table);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

}  // namespace

bool script_detail::CallerSeesGlobals(lua_State* L) {
    lua_Debug frame;
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        if (!lua_getinfo(L, "Sf", &frame)) return false;
        if (*frame.what == 'C') {
            lua_pop(L, 1);
            continue;
        }
        lua_getfenv(L, -1);
        const bool globals = IsGlobals(L, -1);
        lua_pop(L, 2);
        return globals;
    }
    return false;
}

void PushGlobalsView(lua_State* L) {
    PushRegistryValue(L, &g_globalsKey);
    PushView(L, -1);
    lua_remove(L, -2);
}

void PushDataEnvironment(lua_State* L) {
    lua_newtable(L);
    PushGlobalsView(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -3, "_G");
    lua_createtable(L, 0, 1);
    lua_insert(L, -2);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

void script_detail::PrepareDataViews(lua_State* L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    SetRegistryValue(L, &g_globalsKey);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    SetRegistryValue(L, &g_viewsKey);

    lua_getglobal(L, LUA_DBLIBNAME);
    lua_createtable(L, 0, static_cast<int>(std::size(kDataDebugFunctions)));
    for (const char* name : kDataDebugFunctions) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    PushView(L, -1);
    SetRegistryValue(L, &g_dataDebugKey);
    lua_pop(L, 2);

    // The strings' metatable holds the string library as its __index: hidden, no script reaches
    // the library through it.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace application
