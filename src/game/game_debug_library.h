// The script library "GameDebug": developer tools for the scripts (a cheat-key test, on-screen
// text, log output with categories and a frame-time stamp, and a request for the computer
// opponents' difficulty).
#pragma once

namespace application {

class LuaState;

// Registers "GameDebug" on the state and pops the table. The registration runs protected: when a
// global of that name that is not a table is in the way, the error is logged and the answer is
// false; the state is left as it was.
bool RegisterGameDebugLibrary(LuaState& state);

}  // namespace application
