// The count hook every Lua universe of the game carries: it stops a running script once the game
// is ending. Shared by the universe's start and the bounded runs of data chunks, which hand a
// coroutine back to it when it outlives its run.
#pragma once

#include <lua.h>

namespace application::script_detail {

// Raises kScriptsInterruptedMessage when the game is ending.
void InterruptCheck(lua_State* L, lua_Debug* debug);

}  // namespace application::script_detail
