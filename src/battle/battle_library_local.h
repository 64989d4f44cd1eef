// The "Battle" library's insides, shared by its source files only: the argument and result
// conventions every function of the library follows.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include "script/script_number.h"

namespace application::battle_detail {

// Given: present and not nil.
inline bool Given(lua_State* L, int index) { return !lua_isnoneornil(L, index); }

// A strict integer: Lua's number check (a type error for anything but a number or a numeric
// string), truncated toward zero.
inline int StrictInteger(lua_State* L, int index) { return ToIntegerPart(luaL_checknumber(L, index)); }

// An optional strict integer: the fallback when not given.
inline int OptInteger(lua_State* L, int index, int fallback) {
    return Given(L, index) ? StrictInteger(L, index) : fallback;
}

// Present, even when nil.
inline bool HasArgument(lua_State* L, int index) { return !lua_isnone(L, index); }

// A truth argument: true unless nil, false or absent.
inline bool Truth(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// A side of which only the lowest bit counts.
inline int LowBitSide(lua_State* L, int index, int fallback = 0) { return OptInteger(L, index, fallback) & 1; }

// A side that must be 0 or 1; anything else raises the standard "bad argument" error.
inline int CheckedSide(lua_State* L, int index, int fallback = 0) {
    int side = OptInteger(L, index, fallback);
    luaL_argcheck(L, side == 0 || side == 1, index, "side must be 0 or 1");
    return side;
}

inline int ReturnBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

inline int ReturnNumber(lua_State* L, lua_Number value) {
    lua_pushnumber(L, value);
    return 1;
}

}  // namespace application::battle_detail
