#include "ui/gfx_library.h"

namespace application {

const LuaLibEntry kGFXLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
