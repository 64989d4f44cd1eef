// The main script library KZR: the global table through which the game's own scripts reach the
// engine for fades and slow motion, the game flow and scene mode, users and their buttons, the
// credit and status line, saved data and storage, trophies, replay upload and the developer
// switches. The table guards itself against new keys.
#pragma once

namespace application {

class LuaState;

// Registers KZR in the state and pops it: the native entries, six closures carrying the scripter
// (a light userdata, may be null) as their first upvalue, and the five script-owned fields; the
// table is its own metatable. Runs protected: a global "KZR" that is not a table is logged and the
// answer is false.
bool RegisterKZRLibrary(LuaState& state, void* scripter);

}  // namespace application
