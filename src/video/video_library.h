// The script library "Video": SetName, Play, Pause, IsEnd, IsReady, IsGood and Mute, acting on the
// video front and its current player.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kVideoLibraryEntries[];

}  // namespace application
