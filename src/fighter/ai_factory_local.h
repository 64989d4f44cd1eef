// The "ai" script library's entries, registered by the computer opponents' factory into the
// opponents' environment.
#pragma once

#include "script/lua_library.h"

namespace application {

// The 50 functions in registration order, ended by an empty entry.
extern const LuaLibEntry kAILibrary[];

}  // namespace application
