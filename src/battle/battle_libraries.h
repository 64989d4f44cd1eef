// The battle's script library "Battle" (the battle profile). Until the battle rules provide its
// functions it is an empty table, the least that lets scripts load.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kBattleLibraryEntries[];

}  // namespace application
