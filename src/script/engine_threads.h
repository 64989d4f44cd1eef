// The coroutines the engine runs (the main flow, each opponent's thread) are resumed by the engine
// alone: a script that kept one (from "coroutine.running()") and resumed it would run the game's
// main flow, or an opponent's turn, inside whatever engine work called that script. The engine
// marks each such thread as it makes it, and the universe's "coroutine.resume" refuses a marked
// thread with a Lua error. ("coroutine.wrap" makes a coroutine of its own and so never resumes
// one of the engine's.)
#pragma once

#include <lua.h>

namespace application {

// Replaces "coroutine.resume" of the universe with the refusing one; once, as its libraries open.
void InstallEngineThreadGuard(lua_State* L);

// Marks the thread at `index` of L's stack as run by the engine (a universe without the guard
// keeps no mark).
void MarkEngineThread(lua_State* L, int index);

}  // namespace application
