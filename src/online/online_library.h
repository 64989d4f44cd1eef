// The online service's script library "Online": the functions the menu scripts drive online play
// with, registered in the main Lua state.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kOnlineLibraryEntries[];

}  // namespace application
