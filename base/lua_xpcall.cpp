// The bounded "xpcall": the body runs as a protected call without a message handler; its error
// is then handed to the script's handler, called protected from here with the hook in place.
#include "base/lua_xpcall.h"

#include <lauxlib.h>

namespace vorlin {
namespace {

// Lua's answer for a message handler that is not a function or fails.
constexpr const char* kErrorInErrorHandling = "error in error handling";

// xpcall(f, handler)
int BoundedXpcall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    const int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status == 0) {
        lua_pushboolean(L, 1);
        lua_replace(L, 2);
        return lua_gettop(L) - 1;
    }
    lua_pushboolean(L, 0);
    lua_replace(L, 1);  // false, handler, error
    // Lua hands its handler run-time errors only: a memory error, or an error while handling one,
    // is answered as it is.
    if (status != LUA_ERRRUN) {
        lua_remove(L, 2);
        return 2;
    }
    if (!lua_isfunction(L, 2)) {
        lua_settop(L, 1);
        lua_pushstring(L, kErrorInErrorHandling);
        return 2;
    }
    const int handled = lua_pcall(L, 1, 1, 0);
    if (handled != 0 && handled != LUA_ERRMEM) {
        lua_pop(L, 1);
        lua_pushstring(L, kErrorInErrorHandling);
    }
    return 2;
}

}  // namespace

void InstallBoundedXpcall(lua_State* L) { lua_register(L, "xpcall", BoundedXpcall); }

}  // namespace vorlin
