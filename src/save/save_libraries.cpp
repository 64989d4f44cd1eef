// The saved data's script libraries that stay empty until the saved data provides their functions;
// "OwnerSetting" is defined in owner_setting_library.cpp, "GameProgress" in game_progress_library.cpp,
// "Replay" in replay_library.cpp.
#include "save/save_libraries.h"

namespace application {

const LuaLibEntry kBookKeepingLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
