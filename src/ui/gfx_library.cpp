// The UI movies' script library, empty until the UI movies provide its functions.
#include "ui/gfx_library.h"

namespace application {

const LuaLibEntry kGFXLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
