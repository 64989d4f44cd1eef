// The battle's script library "Battle": the functions through which the menu and battle scripts
// start games, stages and rounds, run the round timer and read and bind the players, in the
// library's fixed registration order.
#pragma once

#include "script/lua_library.h"

namespace application {

extern const LuaLibEntry kBattleLibraryEntries[];

}  // namespace application
