// The fighters' script library "AnimTest", registered by LoadGameParams.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kAnimTestLibraryEntries[];

}  // namespace application
