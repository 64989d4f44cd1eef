// The standard Lua libraries the game offers its scripts.
#pragma once

#include <lua.h>

namespace application {

// Opens base (with coroutine), package, table, string, math and debug in the state. The io and
// os libraries do not exist in the program, and dynamic library loading is off. The functions
// that load code take Lua text only, and those that read files read the game's data files only.
void OpenGameLibraries(lua_State* L);

}  // namespace application
