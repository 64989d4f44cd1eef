// The "Battle" library's insides, shared by its source files only: the argument and result
// conventions every function of the library follows.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include "script/script_arguments.h"

namespace application::battle_detail {

using namespace script_arguments;

// A side of which only the lowest bit counts.
inline int LowBitSide(lua_State* L, int index, int fallback = 0) { return OptInteger(L, index, fallback) & 1; }

// A side that must be 0 or 1; anything else raises the standard "bad argument" error.
inline int CheckedSide(lua_State* L, int index, int fallback = 0) {
    int side = OptInteger(L, index, fallback);
    luaL_argcheck(L, side == 0 || side == 1, index, "side must be 0 or 1");
    return side;
}

}  // namespace application::battle_detail
