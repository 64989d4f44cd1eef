// The saved data's script libraries. "OwnerSetting" reads and writes the owner settings the game
// already keeps; the others stay empty until the saved data provides their functions.
#include "save/save_libraries.h"

#include "save/owner_setting.h"
#include "script/script_arguments.h"

namespace application {
namespace {

// Sets the rounds to win from argument 1 when one is given (nil: the default); the record keeps
// the value within 1 to 3.
void SetRoundFromArgument(lua_State* L) {
    if (script_arguments::HasArgument(L, 1)) {
        OwnerSetting::Instance().SetRound(script_arguments::OptInteger(L, 1, OwnerSetting::kDefaultRound));
    }
}

// Round([rounds]) -> the won rounds that decide a single battle, set first when given.
int Round(LuaStack* stack) {
    lua_State* L = stack->State();
    SetRoundFromArgument(L);
    return script_arguments::ReturnNumber(L, static_cast<lua_Number>(OwnerSetting::Instance().GetRound()));
}

// SetRound([rounds]): the same setting, answering nothing.
int SetRound(LuaStack* stack) {
    SetRoundFromArgument(stack->State());
    return 0;
}

}  // namespace

const LuaLibEntry kOwnerSettingLibraryEntries[] = {{"Round", Round}, {"SetRound", SetRound}, {nullptr, nullptr}};
const LuaLibEntry kGameProgressLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kBookKeepingLibraryEntries[] = {{nullptr, nullptr}};
const LuaLibEntry kReplayLibraryEntries[] = {{nullptr, nullptr}};

}  // namespace application
