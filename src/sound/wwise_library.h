// The sound integration's script library "Wwise". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/stub_library.h"

namespace application {

inline constexpr const LuaLibEntry* kWwiseLibraryEntries = kEmptyLibraryEntries;

}  // namespace application
