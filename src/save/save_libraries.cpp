// The saved data's script libraries, empty until the saved data provides their functions.
#include "save/save_libraries.h"

namespace application {

const LuaLibEntry kOwnerSettingLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kGameProgressLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kBookKeepingLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kReplayLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
