// The script library "FighterStatus": what the demo's match scripts show of the two fighters until
// the heads-up display comes as a UI movie (health and the power gauge of each side).
#pragma once

namespace application {

class LuaState;

// Registers "FighterStatus" on the state and pops the table; false, with the reason logged, when a
// global of that name that is not a table is in the way.
bool RegisterFighterStatusLibrary(LuaState& state);

}  // namespace application
