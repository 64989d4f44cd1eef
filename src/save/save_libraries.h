// The save data's script libraries: "OwnerSetting" (the owner settings, the key tables and the
// device names of the key bindings), "GameProgress", "BookKeeping" (the operator's bookkeeping) and
// "Replay", each defined beside the record it serves.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kOwnerSettingLibraryEntries[];
extern const LuaLibEntry kGameProgressLibraryEntries[];
extern const LuaLibEntry kBookKeepingLibraryEntries[];
extern const LuaLibEntry kReplayLibraryEntries[];

}  // namespace application
