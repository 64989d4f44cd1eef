// The save data's script libraries: "OwnerSetting", "GameProgress", "BookKeeping" and "Replay". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/stub_library.h"

namespace application {

inline constexpr const LuaLibEntry* kOwnerSettingLibraryEntries = kEmptyLibraryEntries;
inline constexpr const LuaLibEntry* kGameProgressLibraryEntries = kEmptyLibraryEntries;
inline constexpr const LuaLibEntry* kBookKeepingLibraryEntries = kEmptyLibraryEntries;
inline constexpr const LuaLibEntry* kReplayLibraryEntries = kEmptyLibraryEntries;

}  // namespace application
