// Running native work that touches script values as one protected Lua call, so that a script
// error (a missing table, a failing metamethod) is logged with its call-stack dump and the caller
// goes on with its empty answer, instead of reaching the panic path that ends the process.
#pragma once

#include <lua.h>

#include <string>
#include <type_traits>

#include "script/lua_state.h"

namespace application {

namespace script_detail {
template <class Body>
int RunProtectedBody(lua_State* L) {
    auto* body = static_cast<Body*>(lua_touserdata(L, 1));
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
    lua_pushcfunction(L, LuaErrorTracebackKeepingMessage);
    lua_pushcfunction(L, &script_detail::RunProtectedBody<Plain>);
    lua_pushlightuserdata(L, const_cast<void*>(static_cast<const void*>(&body)));
    int status = lua_pcall(L, 1, 0, top + 1);
    if (status != 0 && error) *error = LuaErrorText(L, -1);
    lua_settop(L, top);
    return status == 0;
}

}  // namespace application
