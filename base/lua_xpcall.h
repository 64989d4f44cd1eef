// A bounded "xpcall": Lua runs xpcall's message handler at the point of the error, and an error
// raised by a count hook (a script's step limit, the ending game) reaches it while every hook is
// off, where nothing could stop a handler that never returns. This one runs the body protected
// and then calls the handler with the error as ordinary script code, under the same hook and the
// same limits as the body.
#pragma once

#include <lua.h>

namespace vorlin {

// Replaces the base library's "xpcall" in the state's globals: xpcall(f, handler) answers true
// and f's results, or false and the handler's answer for f's error ("error in error handling" when
// the handler is no function or fails itself; a memory error, or an error in error handling, is
// answered as it is without the handler, as Lua does).
void InstallBoundedXpcall(lua_State* L);

}  // namespace vorlin
