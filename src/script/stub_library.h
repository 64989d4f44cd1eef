// The global table of a script library whose subsystem does not provide its functions yet: an
// empty table under the library's name, so that scripts referring to it load.
#pragma once

#include "script/lua_library.h"

namespace application {

inline constexpr LuaLibEntry kEmptyLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
