// The library functions whose work the script limits bound beyond the count hook's reach: the
// string library's pattern functions, the functions whose work a number sets (table.insert,
// string.rep, collectgarbage) and xpcall.
#pragma once

#include <lua.h>

namespace application::script_detail {

// Puts the bounded pattern functions, the counted functions and xpcall in the state's libraries,
// counting against the innermost bounded run of the state's universe and stopping once the game
// is ending.
void InstallBoundedLibraryFunctions(lua_State* L);

}  // namespace application::script_detail
