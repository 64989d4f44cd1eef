// The game's main Lua state asked from tests: whether an expression holds there.
#pragma once

#include <lauxlib.h>

#include <string>

#include "script/script_host.h"

namespace gravnor_test {

// Whether the Lua expression is true in the game's main state; false when it does not run. The
// state's stack is left as it was.
inline bool MainLuaHolds(const std::string& expression) {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    const bool holds = luaL_dostring(L, ("return " + expression).c_str()) == 0 && lua_toboolean(L, -1);
    lua_settop(L, top);
    return holds;
}

}  // namespace gravnor_test
