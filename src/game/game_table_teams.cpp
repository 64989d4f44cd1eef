// The "game" table's team and selection functions: both sides' teams as the selection, order and
// versus screens read them, the selection grid's fighter tables, and the side's selection cursor,
// which the fighter-render nodes and the movies hear about through a UI event.
#include "game/game_table_local.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnNumber;

constexpr const char* kCurrentAvatarEvent = "NodeEventCharaSelCurrentAvatar";

const TeamRecord& Team(int side) { return Profile().Side(side).team; }

// GetTeamMemberCount(side) and GetPlayerDecisionInfo(side) -> the side's team count.
int GetTeamMemberCount(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, Team(MaskedSide(Integer(L, 1))).count);
}

// GetTeamMember(side, index) and GetPlayerSelectCharacter(side, index) -> the member's fighter
// id, -1 outside the team.
int GetTeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, MemberAt(Team(MaskedSide(Integer(L, 1))), Integer(L, 2)));
}

// GetAvailableTeamMemberCount(side, strict) -> the members not yet retired.
int GetAvailableTeamMemberCount(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, Profile().TeamMembersLeft(MaskedSide(StrictInteger(L, 1))));
}

// GetAvailableTeamMember(side, index, both strict) -> the fighter id of the index-th member not
// yet retired, -1 outside the team.
int GetAvailableTeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const TeamRecord& team = Team(MaskedSide(StrictInteger(L, 1)));
    const int64_t index = StrictInteger(L, 2);
    return ReturnInteger(L, MemberAt(team, int64_t{team.frontIndex} + index));
}

// GetCharacterTable(position) -> the selection grid's fighter id at the position, 0 for none.
int GetCharacterTable(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, ScriptTables::GetCharacterSelectTable(Integer(L, 1)));
}

// GetReversideCharacter(position) -> the reverse side's grid fighter id there, 0 for none.
int GetReversideCharacter(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, ScriptTables::GetCharacterSelectMapTableReverseSide(Integer(L, 1)));
}

// SetUICurrentAvatar(side, fighter id): the masked side's selection cursor takes the id, then
// every UI-event listener hears the side as given, unmasked.
int SetUICurrentAvatar(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = Integer(L, 1);
    Profile().Side(MaskedSide(side)).uiCurrentAvatar = Integer(L, 2);
    const GFX_Value argument = static_cast<double>(side);
    BroadcastUIEvent(kCurrentAvatarEvent, &argument, 1);
    return 0;
}

}  // namespace

const std::array<LuaLibEntry, kTeamFunctionCount> kTeamFunctions = {{
    {"GetAvailableTeamMemberCount", GetAvailableTeamMemberCount},
    {"GetAvailableTeamMember", GetAvailableTeamMember},
    {"GetCharacterTable", GetCharacterTable},
    {"GetReversideCharacter", GetReversideCharacter},
    {"SetUICurrentAvatar", SetUICurrentAvatar},
    {"GetPlayerSelectCharacter", GetTeamMember},
    {"GetPlayerDecisionInfo", GetTeamMemberCount},
    {"GetTeamMemberCount", GetTeamMemberCount},
    {"GetTeamMember", GetTeamMember},
}};

}  // namespace application::game_table_detail
