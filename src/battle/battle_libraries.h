// The battle's script libraries: "Battle" (the battle profile) and "AnimTest" (animation checks). Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kBattleLibraryEntries[];
extern const LuaLibEntry kAnimTestLibraryEntries[];

}  // namespace application
