// The UI movies' script library "GFX". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kGFXLibraryEntries[];

}  // namespace application
