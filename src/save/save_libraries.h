// The save data's script libraries: "OwnerSetting" (the owner settings, the key tables and the
// device names of the key bindings), "GameProgress", "BookKeeping" and "Replay". A table whose
// functions the subsystem does not provide yet is empty, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kOwnerSettingLibraryEntries[];
extern const LuaLibEntry kGameProgressLibraryEntries[];
extern const LuaLibEntry kBookKeepingLibraryEntries[];
extern const LuaLibEntry kReplayLibraryEntries[];

}  // namespace application
