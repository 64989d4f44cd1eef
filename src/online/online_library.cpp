#include "online/online_library.h"

namespace application {

const LuaLibEntry kOnlineLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
