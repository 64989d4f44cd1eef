// The script library "FighterStatus": each side's health and power gauge, read from the side's
// player controller.
#include "game/fighter_status_library.h"

#include <lauxlib.h>

#include "base/debug_log.h"
#include "fighter/player_port.h"
#include "script/lua_library.h"
#include "script/lua_state.h"
#include "script/protected_call.h"
#include "script/script_arguments.h"

namespace application {
namespace {

// Read(side): current health, maximum health, power stocks, the bar toward the next stock (0 to
// 1) and the stock limit of the side's fighter. The side must be 0 or 1.
int Read(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = script_arguments::OptInteger(L, 1, 0);
    luaL_argcheck(L, side == 0 || side == 1, 1, "side must be 0 or 1");
    const PlayerController& controller = PlayerPort::Instance().Controller(side);
    lua_pushinteger(L, controller.health.current);
    lua_pushinteger(L, controller.health.maximum);
    lua_pushinteger(L, controller.powerGauge.stocks);
    lua_pushnumber(L, controller.powerGauge.fraction / PowerGauge::kStock);
    lua_pushinteger(L, controller.powerGauge.stockLimit);
    return 5;
}

constexpr LuaLibEntry kFighterStatusEntries[] = {
    {"Read", Read},
    {nullptr, nullptr},
};

}  // namespace

bool RegisterFighterStatusLibrary(LuaState& state) {
    const bool registered = CallProtected(
        state.MainState(), [&](lua_State*) { state.RegisterLibrary("FighterStatus", kFighterStatusEntries); });
    if (!registered) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "FighterStatus: not registered, a global of that name that is not a table is in the way\n";
    }
    return registered;
}

}  // namespace application
