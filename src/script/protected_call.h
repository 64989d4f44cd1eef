// Running native work that touches script values as one protected Lua call, so that a script
// error (a missing table, a failing metamethod) is logged with its call-stack dump and the caller
// goes on with its empty answer, instead of reaching the panic path that ends the process.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <string>
#include <type_traits>

#include "script/lua_state.h"

namespace application {

namespace script_detail {
// Pushes the function as the one closure of it that the state keeps in its registry, made the
// first time: a protected call then makes no closure, and leaves no garbage behind.
inline void PushKeptFunction(lua_State* L, lua_CFunction function) {
    void* key = reinterpret_cast<void*>(function);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_pushcfunction(L, function);
    lua_pushlightuserdata(L, key);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The body the protected call being entered on this thread runs: set just before the call and
// taken by the trampoline, so that the trampoline runs no body but the one its caller gave it.
inline thread_local const void* t_enteringBody = nullptr;

// The trampoline of a protected call: runs the body its argument names. Called any other way (a
// script that found it on the call stack), it raises a Lua error and runs nothing.
template <class Body>
int RunProtectedBody(lua_State* L) {
    auto* body = static_cast<Body*>(lua_touserdata(L, 1));
    if (!body || body != t_enteringBody) return luaL_error(L, "the game's protected call takes no script arguments");
    t_enteringBody = nullptr;
    lua_remove(L, 1);
    (*body)(L);
    return 0;
}
}  // namespace script_detail

// Calls body(L) inside a protected call on L with LuaErrorTraceback as message handler; the body
// starts on an empty frame. The stack top is restored. False when the body raised a Lua error,
// which has been logged with its call-stack dump and, when `error` is given, copied to it.
template <class Body>
bool CallProtected(lua_State* L, Body&& body, std::string* error = nullptr) {
    using Plain = std::remove_reference_t<Body>;
    int top = lua_gettop(L);
    script_detail::PushKeptFunction(L, LuaErrorTracebackKeepingMessage);
    script_detail::PushKeptFunction(L, &script_detail::RunProtectedBody<Plain>);
    lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&body)));
    script_detail::t_enteringBody = &body;
    int status = lua_pcall(L, 1, 0, top + 1);
    script_detail::t_enteringBody = nullptr;
    if (status != 0 && error) *error = LuaErrorText(L, -1);
    lua_settop(L, top);
    return status == 0;
}

// Calls body(L) inside a protected call on L without a message handler, the body starting on an
// empty frame: answers Lua's status, with the error value on top of the stack when it is not 0 and
// the stack as it was otherwise. Nothing is logged: the caller decides what the error becomes.
template <class Body>
int CallCatching(lua_State* L, Body&& body) {
    using Plain = std::remove_reference_t<Body>;
    const int top = lua_gettop(L);
    script_detail::PushKeptFunction(L, &script_detail::RunProtectedBody<Plain>);
    lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&body)));
    script_detail::t_enteringBody = &body;
    const int status = lua_pcall(L, 1, 0, 0);
    script_detail::t_enteringBody = nullptr;
    if (status == 0) lua_settop(L, top);
    return status;
}

}  // namespace application
