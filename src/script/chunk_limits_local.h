// The count hook of every Lua universe of the game: it stops a running script once the game is
// ending, and counts the steps of the bounded run in progress (chunk_limits.h). It is the only
// hook a universe has: the script libraries let no script replace or remove it.
#pragma once

#include <lua.h>

namespace application::script_detail {

// Puts the hook on the thread at the universe's interval (coroutines made on it inherit it).
void InstallLimitHook(lua_State* L);

}  // namespace application::script_detail
