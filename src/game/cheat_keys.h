// The developer key table: 42 rows of keys that switch test behaviours while the game runs (the
// key list, pause and single step, sound mutes, fighters' health and gauges, the round timer,
// debug displays, camera tests and progress items). Start-up installs it in the key state when
// the developer switch is on.
#pragma once

#include <span>

#include "debug/cheat_key_state.h"

namespace application {

// The rows in table order: the order in which rows of one frame fire and in which their help
// texts make the key list.
std::span<const CheatKeyEntry> CheatKeyTable();

// Installs the table in the key state.
void InstallCheatKeys();

}  // namespace application
