// The online service's script library "Online". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/stub_library.h"

namespace application {

inline constexpr const LuaLibEntry* kOnlineLibraryEntries = kEmptyLibraryEntries;

}  // namespace application
