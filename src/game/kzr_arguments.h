// Argument and result conventions shared by the KZR entries.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <cstdint>

#include "script/script_number.h"

namespace application::kzr_detail {

// An optional integer: absent or nil gives the fallback; anything else goes through Lua's number
// check (a type error for non-numbers) and is truncated toward zero.
inline int OptInteger(lua_State* L, int index, int fallback) {
    if (lua_isnoneornil(L, index)) return fallback;
    return ToIntegerPart(luaL_checknumber(L, index));
}

// A lenient number: a number or a numeric string; anything else counts as 0 (absent gives the
// fallback, and so does nil). Never raises.
inline lua_Number LenientNumber(lua_State* L, int index, lua_Number fallback = 0) {
    if (lua_isnoneornil(L, index)) return fallback;
    return lua_tonumber(L, index);
}

// A flag: Lua truth; absent is false.
inline bool Flag(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

inline bool HasArgument(lua_State* L, int index) { return !lua_isnone(L, index); }

inline int ReturnBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

inline int ReturnNumber(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}

}  // namespace application::kzr_detail
