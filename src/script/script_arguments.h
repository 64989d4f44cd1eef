// The argument and result conventions of the game's native script functions: how a function reads
// its optional integers, numbers and truths from the Lua stack and how it answers.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include "script/script_number.h"

namespace application::script_arguments {

// Given: present and not nil.
inline bool Given(lua_State* L, int index) { return !lua_isnoneornil(L, index); }

// Present, even when nil.
inline bool HasArgument(lua_State* L, int index) { return !lua_isnone(L, index); }

// A strict integer: Lua's number check (a type error for anything but a number or a numeric
// string), truncated toward zero and saturated.
inline int StrictInteger(lua_State* L, int index) { return ToIntegerPart(luaL_checknumber(L, index)); }

// An optional strict integer: absent or nil gives the fallback.
inline int OptInteger(lua_State* L, int index, int fallback) {
    return Given(L, index) ? StrictInteger(L, index) : fallback;
}

// A lenient number: a number or a numeric string; anything else counts as 0 (absent or nil gives
// the fallback). Never raises.
inline lua_Number LenientNumber(lua_State* L, int index, lua_Number fallback = 0) {
    return Given(L, index) ? lua_tonumber(L, index) : fallback;
}

// A truth: true unless nil, false or absent.
inline bool Truth(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

inline int ReturnBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

inline int ReturnNumber(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}

}  // namespace application::script_arguments
