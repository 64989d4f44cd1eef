// The environment a data script runs in when the engine calls it again and again (a computer
// opponent's turn, a translation look-up): its own table, in front of a read-only view of the
// universe's globals. What the script assigns stays in its own table, where the engine reads what
// it needs ("AIThread", "convertMessageId", ...); what it reads of the game's globals comes through
// the view, whose tables are views too, so that no assignment a data script makes can change a
// library function, a table of the game's own scripts or the globals themselves. The views cost a
// table read each, paid by the data script's reads of the game's tables; nothing is checked per
// call.
//
// The doors around the view are closed in every universe of the game (InstallDataViewGuards): a
// function whose environment is the globals never hands them to a data script ("getfenv" answers
// the view) nor has its environment changed by one ("setfenv"), no script changes a thread's
// globals ("setfenv(0, ...)"), the strings' metatable and the views' metatables are hidden
// ("getmetatable", "debug.getmetatable"), and no script changes the metatable of a value that is
// not a table ("debug.setmetatable"): such a metatable would run inside the game's own scripts.
#pragma once

#include <lua.h>

namespace application {

// Pushes the universe's read-only view of its globals, made the first time and kept.
void PushGlobalsView(lua_State* L);

// Pushes a new environment for a data script: an empty table whose "_G" is the view and whose
// reads of names it does not hold go to the view.
void PushDataEnvironment(lua_State* L);

namespace script_detail {
// Closes the doors around the view in the universe's base and debug libraries (lua_libraries.cpp
// calls it once the libraries are open).
void InstallDataViewGuards(lua_State* L);
}  // namespace script_detail

}  // namespace application
