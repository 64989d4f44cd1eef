// The sound integration's script library "Wwise": the game scripts post sound events and set
// switches on the script host's sound object, and set states and real-time parameters of the
// sound kit. Names are Lua strings or numbers; any other value is passed on as no name, which the
// kit refuses. Render thread only.
#pragma once

#include "script/lua_library.h"

namespace application {

// "Switch", "SetState", "PostEvent", "SetRTPC", "ResetRTPC", ended by an empty entry.
extern const LuaLibEntry kWwiseLibraryEntries[];

}  // namespace application
