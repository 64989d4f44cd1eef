// The sound integration's script library, empty until the sound integration provides its functions.
#include "sound/wwise_library.h"

namespace application {

const LuaLibEntry kWwiseLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
