// The marks of the engine's coroutines (a table of the registry with weak keys, so a mark goes with
// its thread) and the "coroutine.resume" that refuses them.
#include "script/engine_threads.h"

#include <lauxlib.h>
#include <lualib.h>

namespace application {
namespace {

// The registry key of the table whose keys are the engine's threads.
constexpr const char* kMarksKey = "gravnor.engine_threads";
constexpr const char* kRefusal = "coroutine.resume: the engine runs this coroutine; a script cannot resume it";

// Pushes the marks table, or nil when the universe has no guard.
void PushMarks(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kMarksKey); }

// coroutine.resume(co, ...): Lua's own resume (the first upvalue) for any thread the engine does
// not run.
int GuardedResume(lua_State* L) {
    luaL_argcheck(L, lua_tothread(L, 1) != nullptr, 1, "coroutine expected");
    lua_pushvalue(L, 1);
    lua_rawget(L, lua_upvalueindex(2));
    if (lua_toboolean(L, -1)) return luaL_error(L, kRefusal);
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

void InstallEngineThreadGuard(lua_State* L) {
    const int top = lua_gettop(L);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kMarksKey);
    lua_getglobal(L, LUA_COLIBNAME);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "resume");
        lua_pushvalue(L, -3);
        lua_pushcclosure(L, GuardedResume, 2);
        lua_setfield(L, -2, "resume");
    }
    lua_settop(L, top);
}

void MarkEngineThread(lua_State* L, int index) {
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    PushMarks(L);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, index);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

}  // namespace application
