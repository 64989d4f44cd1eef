// The UI movies' script library "GFX": what scripts ask of the UI kit. So far "ClearFontMap",
// which lets go of every font mapping, and "IsAnyMovieTerminated".
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kGFXLibraryEntries[];

}  // namespace application
