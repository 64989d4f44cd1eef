// The environment a data script runs in (a start-up configuration, a computer opponent's turn, a
// translation look-up): its own table, in front of a read-only view of the
// universe's globals. What the script assigns stays in its own table, where the engine reads what
// it needs ("AIThread", "convertMessageId", ...); what it reads of the game's globals comes through
// the view, whose tables are views too, so that no assignment a data script makes can change a
// library function, a table of the game's own scripts or the globals themselves. The views cost a
// table read each, paid by the data script's reads of the game's tables; nothing is checked per
// call. A start-up configuration's names join the globals once it has run, added and never
// replacing one (AddToGlobals); the scene configuration fills its library through a door that
// adds only what the library lets be added. "rawget", "rawset", "pairs" and "ipairs" see through
// views and doors; the length operator, "next" and the table library see a view as the empty
// table it is.
//
// The doors around the view are closed in the base and debug libraries of every universe (see
// lua_libraries.cpp): a function whose environment is the globals never hands them to a data
// script ("getfenv" answers the view) nor has its environment changed by one ("setfenv"), no
// script changes a thread's globals, the strings' metatable and the views' metatables are hidden,
// and no script changes the metatable of a value that is not a table: such a metatable would run
// inside the game's own scripts. A data script's "debug" offers its call stack and no more.
#pragma once

#include <lua.h>

#include <string_view>

namespace application {

// Pushes the universe's read-only view of its globals, made the first time and kept.
void PushGlobalsView(lua_State* L);

// Pushes a new environment for a data script: an empty table whose "_G" is the view and whose
// reads of names it does not hold go to the view.
void PushDataEnvironment(lua_State* L);

// Runs the text as a chunk named `chunkName` in a new data environment, then adds the names it
// defined to the globals; `filled`, when given, names the global library the chunk fills through a
// door of its own, under that name. Raises the chunk's error or AddToGlobals'. Call it inside a
// protected call (ScriptGate::Call) opened for the chunk's limits.
void RunStartupConfiguration(lua_State* L, std::string_view text, const char* chunkName,
                             const char* filled = nullptr);

namespace script_detail {
// Makes the universe's view ready and hides the strings' metatable (OpenGameLibraries calls it
// once the libraries are open and guarded).
void PrepareDataViews(lua_State* L);
// True when the value at index is the universe's globals table.
bool IsGlobals(lua_State* L, int index);
// True when the first Lua function on the call stack, above the native frames of the library call,
// runs with the globals as its environment (the game's own scripts, and the start-up configurations
// that run among them); false for a data script's own environment, or when no Lua function is there.
bool CallerSeesGlobals(lua_State* L);
}  // namespace script_detail

}  // namespace application
