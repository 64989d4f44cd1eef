// The video player's script library "Video". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kVideoLibraryEntries[];

}  // namespace application
