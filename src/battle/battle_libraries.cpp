// The battle's script library, empty until the battle rules provide their functions.
#include "battle/battle_libraries.h"

namespace application {

const LuaLibEntry kBattleLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
