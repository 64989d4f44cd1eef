// The "ai" script library's entries that the computer opponents' factory registers into the
// opponents' environment; the library defines them.
#pragma once

#include "script/lua_library.h"

namespace application {

// The 50 functions in registration order, ended by an empty entry.
extern const LuaLibEntry kAILibrary[];

}  // namespace application
