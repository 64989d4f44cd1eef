#include "sound/wwise_library.h"

namespace application {

const LuaLibEntry kWwiseLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
