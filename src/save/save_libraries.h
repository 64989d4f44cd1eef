// The save data's script libraries: "OwnerSetting", "GameProgress", "BookKeeping" and "Replay". Until the
// subsystem provides their functions they hold only what the game already keeps ("OwnerSetting"'s
// rounds to win) or are empty tables, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kOwnerSettingLibraryEntries[];
extern const LuaLibEntry kGameProgressLibraryEntries[];
extern const LuaLibEntry kBookKeepingLibraryEntries[];
extern const LuaLibEntry kReplayLibraryEntries[];

}  // namespace application
