// The online service's script library, empty until online play provides its functions.
#include "online/online_library.h"

namespace application {

const LuaLibEntry kOnlineLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
