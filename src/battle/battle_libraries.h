// The battle's script libraries: "Battle" (the battle profile) and "AnimTest" (animation checks). Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/stub_library.h"

namespace application {

inline constexpr const LuaLibEntry* kBattleLibraryEntries = kEmptyLibraryEntries;
inline constexpr const LuaLibEntry* kAnimTestLibraryEntries = kEmptyLibraryEntries;

}  // namespace application
