// The UI movies' script library "GFX". Until the
// subsystem provides their functions they are empty tables, the least that lets scripts load.
#pragma once

#include "script/stub_library.h"

namespace application {

inline constexpr const LuaLibEntry* kGFXLibraryEntries = kEmptyLibraryEntries;

}  // namespace application
