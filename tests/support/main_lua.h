// The game's main Lua state asked from tests: whether an expression holds there, and what error a
// chunk run there raises.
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

// The error message of the Lua chunk run protected in the game's main state; empty when it
// succeeds. The state's stack is left as it was.
inline std::string MainLuaError(const std::string& chunk) {
    lua_State* L = application::MainLuaState->MainState();
    const int top = lua_gettop(L);
    std::string message = "the chunk did not compile";
    if (luaL_loadstring(L, chunk.c_str()) == 0) message = lua_pcall(L, 0, 0, 0) == 0 ? "" : lua_tostring(L, -1);
    lua_settop(L, top);
    return message;
}

}  // namespace gravnor_test
