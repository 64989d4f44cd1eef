// The victory scene's script library "Congratulations": the victory movie's side of the scene's
// event handshake, for games whose victory screen has no movie. A script starts the scene's
// fighters, may skip to the end, and reads the congratulations type once the poses are over.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kCongratulationsLibraryEntries[];

}  // namespace application
