// The online service's script library "Online". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kOnlineLibraryEntries[];

}  // namespace application
