// The script library "AnimTest": a script swaps a side's fighter and reads it back.
//   SetAvatar(side, fighter, colour): the side's controller loads the fighter and starts a round;
//     the side's team becomes the fighter with the colour and two random picks.
//   GetAvatar(side): the fighter id of the side's controller.
// Missing arguments read as 0 and only the side's lowest bit counts. A fighter id outside 0 to 37
// loads no fighter on the controller, and the team takes a random pick in its place.
#include "fighter/fighter_libraries_local.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "script/script_number.h"

namespace application {
namespace {

// Argument i as an integer: absent or nil reads as 0, anything else must be a number.
int IntegerArgument(lua_State* L, int index) {
    return lua_isnoneornil(L, index) ? 0 : ToIntegerPart(luaL_checknumber(L, index));
}

// The side argument modulo 2.
int SideArgument(lua_State* L, int index) { return IntegerArgument(L, index) & 1; }

int SetAvatar(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = SideArgument(L, 1);
    const int32_t fighter = IntegerArgument(L, 2);
    const int32_t colour = IntegerArgument(L, 3);
    PlayerController& controller = PlayerPort::Instance().Controller(side);
    controller.LoadCommandTable(fighter, -1, false);
    controller.StartRound();
    PlayerSideServices::Instance().ReplaceTeam(side, fighter, colour);
    return 0;
}

int GetAvatar(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushnumber(L, static_cast<lua_Number>(PlayerPort::Instance().Controller(SideArgument(L, 1)).FighterId()));
    return 1;
}

}  // namespace

const LuaLibEntry kAnimTestLibraryEntries[] = {
    {"SetAvatar", SetAvatar},
    {"GetAvatar", GetAvatar},
    {nullptr, nullptr},
};

}  // namespace application
