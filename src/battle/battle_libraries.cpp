// The battle's script libraries, empty until the battle rules provide their functions.
#include "battle/battle_libraries.h"

namespace application {

const LuaLibEntry kBattleLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kAnimTestLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
