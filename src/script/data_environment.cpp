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
constexpr const char* kEnvironmentKept = "setfenv: a function of the game's own keeps its environment";
constexpr const char* kThreadGlobalsKept = "setfenv: the thread's globals are the game's own";
constexpr const char* kOnlyTableMetatables = "debug.setmetatable: only an open table's metatable can be changed";

void PushRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

void SetRegistryValue(lua_State* L, const char* key) {
    lua_pushlightuserdata(L, const_cast<char*>(key));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// True when the value at index is the universe's globals table.
bool IsGlobals(lua_State* L, int index) {
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    PushRegistryValue(L, &g_globalsKey);
    const bool globals = lua_rawequal(L, index, -1) != 0;
    lua_pop(L, 1);
    return globals;
}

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

// True when the first Lua function on the call stack, above the native frames of the library
// call, runs with the globals as its environment (the game's own scripts, and the start-up
// configurations that run among them); false for a data script's own environment, or when no
// Lua function is there.
bool CallerSeesGlobals(lua_State* L) {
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

// The level argument at index as the library's own function sees it, called one frame below.
void ShiftLevel(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER) return;
    const lua_Integer level = lua_tointeger(L, index);
    if (level <= 0) return;
    lua_pushinteger(L, level + 1);
    lua_replace(L, index);
}

// Calls the library's own function (upvalue 1) with this call's arguments; answers its results.
int CallOwn(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// getfenv([f]): Lua's answer, the view in place of the globals for a data script.
int GuardedGetFenv(lua_State* L) {
    if (lua_gettop(L) == 0) lua_pushinteger(L, 1);
    ShiftLevel(L, 1);
    lua_settop(L, 1);
    CallOwn(L);
    if (IsGlobals(L, -1) && !CallerSeesGlobals(L)) PushGlobalsView(L);
    return 1;
}

// Pushes the environment of what setfenv's first argument names: a function, or the function at
// a level as its caller counts it (1: the caller itself); nil when there is none.
void PushTargetEnvironment(lua_State* L) {
    lua_Debug frame;
    if (lua_isfunction(L, 1)) {
        lua_getfenv(L, 1);
    } else if (lua_type(L, 1) == LUA_TNUMBER && lua_getstack(L, static_cast<int>(lua_tointeger(L, 1)), &frame) &&
               lua_getinfo(L, "f", &frame)) {
        lua_getfenv(L, -1);
        lua_remove(L, -2);
    } else {
        lua_pushnil(L);
    }
}

// setfenv(f, table): refused for the thread's globals, and for a data script changing the
// environment of a function that runs with the globals; else Lua's own.
int GuardedSetFenv(lua_State* L) {
    if (lua_type(L, 1) == LUA_TNUMBER && lua_tointeger(L, 1) == 0) return luaL_error(L, "%s", kThreadGlobalsKept);
    if (!CallerSeesGlobals(L)) {
        PushTargetEnvironment(L);
        if (IsGlobals(L, -1)) return luaL_error(L, "%s", kEnvironmentKept);
        lua_pop(L, 1);
    }
    ShiftLevel(L, 1);
    return CallOwn(L);
}

// debug.getfenv(value): as getfenv for a data script.
int GuardedDebugGetFenv(lua_State* L) {
    lua_settop(L, 1);
    CallOwn(L);
    if (IsGlobals(L, -1) && !CallerSeesGlobals(L)) PushGlobalsView(L);
    return 1;
}

// debug.setfenv(value, table): as setfenv for a data script.
int GuardedDebugSetFenv(lua_State* L) {
    if (lua_isthread(L, 1)) return luaL_error(L, "%s", kThreadGlobalsKept);
    if (!CallerSeesGlobals(L) && lua_isfunction(L, 1)) {
        lua_getfenv(L, 1);
        if (IsGlobals(L, -1)) return luaL_error(L, "%s", kEnvironmentKept);
        lua_pop(L, 1);
    }
    return CallOwn(L);
}

// debug.getmetatable(value): the "__metatable" field of a metatable that has one, as getmetatable
// answers; else the library's own answer.
int GuardedDebugGetMetatable(lua_State* L) {
    lua_settop(L, 1);
    if (luaL_getmetafield(L, 1, "__metatable")) return 1;
    return CallOwn(L);
}

// debug.setmetatable(value, table): only for a table whose metatable is not protected (a
// userdata's is refused by the limits' guard); the metatables of the other types run inside every
// script of the game.
int GuardedDebugSetMetatable(lua_State* L) {
    if (lua_isuserdata(L, 1)) return CallOwn(L);  // refused by the limits' own guard, with its reason
    if (!lua_istable(L, 1)) return luaL_error(L, "%s", kOnlyTableMetatables);
    if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "%s", kOnlyTableMetatables);
    return CallOwn(L);
}

// Replaces t[name] of the table on top by the function, with t[name]'s old value as its upvalue.
void WrapField(lua_State* L, const char* name, lua_CFunction function) {
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, function, 1);
    lua_setfield(L, -2, name);
}

}  // namespace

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

void script_detail::InstallDataViewGuards(lua_State* L) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    SetRegistryValue(L, &g_globalsKey);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "kv");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    SetRegistryValue(L, &g_viewsKey);

    lua_pushvalue(L, LUA_GLOBALSINDEX);
    WrapField(L, "getfenv", GuardedGetFenv);
    WrapField(L, "setfenv", GuardedSetFenv);
    lua_pop(L, 1);
    lua_getglobal(L, LUA_DBLIBNAME);
    WrapField(L, "getfenv", GuardedDebugGetFenv);
    WrapField(L, "setfenv", GuardedDebugSetFenv);
    WrapField(L, "getmetatable", GuardedDebugGetMetatable);
    WrapField(L, "setmetatable", GuardedDebugSetMetatable);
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
