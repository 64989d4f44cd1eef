// The "Battle" library's team and selection functions: the selection cursor, building and
// reordering both teams, random choices and colour states, alternative fighters' base fighters,
// the registered online teams and the human's remembered team.
#include <algorithm>
#include <set>
#include <vector>

#include "battle/match/battle_library_local.h"
#include "core/input_node.h"
#include "ui/gfx_dispatcher.h"

namespace application::battle_detail {
namespace {

// A team slot (the script function TeamMember takes the plain name).
using Slot = application::TeamMember;

// The fighter ids of the two extra fighters.
constexpr int kExtraFighterA = 25;
constexpr int kExtraFighterB = 26;
// The range of the local device indices (-1 none, 0 to 3 the pads) that read the owner
// settings' online team.
constexpr int kFirstLocalDevice = -1;
constexpr int kLastLocalDevice = 3;
// TeamMemberSelectedNo's order argument that leaves the order as it is.
constexpr int kKeepOrder = -1;
constexpr uint32_t kSelectedOrderMask = 0x7FFF;

// Broadcasts the UI event with the side as its one argument.
void BroadcastSideEvent(const char* name, int side) {
    const GFX_Value value = static_cast<double>(side);
    BroadcastUIEvent(name, &value, 1);
}

// Pushes a member's fighter id and colour.
int ReturnMember(lua_State* L, int32_t fighterId, int32_t colour) {
    lua_pushnumber(L, fighterId);
    lua_pushnumber(L, colour);
    return 2;
}

// An entry of a registered team that names a fighter in a colour; anything else is no entry.
BattleRules::TeamEntry CheckedEntry(const BattleRules::TeamEntry& entry) {
    const bool valid = entry.fighterId >= 0 && entry.fighterId < TeamRecord::kFighterCount && entry.colour >= 0 &&
                       entry.colour < TeamRecord::kColourCount;
    return valid ? entry : BattleRules::TeamEntry{};
}

// Entry index (0 to 2) of the side's registered team: the online peer's exchanged data for the
// online node's users, the owner settings' online team for local users; else none.
BattleRules::TeamEntry RegisteredTeamEntry(int side, int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(TeamRecord::kMaxMembers)) return {};
    const int device = Profile().SideButtonDevice(side);
    const BattleRules& rules = BattleProfile::Rules();
    if (IsCustomNodeDevice(device)) return CheckedEntry(rules.PeerTeamMember(index));
    if (device >= kFirstLocalDevice && device <= kLastLocalDevice) return CheckedEntry(rules.OnlineTeamMember(index));
    return {};
}

// The member at the index when the side's team holds it.
const Slot* PresentMember(int side, uint32_t index) {
    const TeamRecord& team = Profile().Side(side).team;
    return index < team.count && index < TeamRecord::kMaxMembers ? &team.members[index] : nullptr;
}

}  // namespace

// InstallRandomSelectAvatarSet(ids): the fighters random picks are drawn from.
int InstallRandomSelectAvatarSet(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!lua_istable(L, 1)) return 0;
    std::set<int32_t> ids;
    const int length = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= length; ++i) {
        lua_rawgeti(L, 1, i);
        ids.insert(lua_isnil(L, -1) ? -1 : StrictInteger(L, -1));
        lua_pop(L, 1);
    }
    Profile().InstallRandomSelectAvatarSet(std::vector<int32_t>(ids.begin(), ids.end()));
    return 0;
}

// UICurrentAvatar(side [, id]): the selection cursor's fighter; answers it and its colour.
int UICurrentAvatar(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    if (Given(L, 2)) {
        record.uiCurrentAvatar = StrictInteger(L, 2);
        if (record.uiCurrentAvatar >= 0) BroadcastSideEvent("NodeEventCharaSelCurrentAvatar", side);
    }
    return ReturnMember(L, record.uiCurrentAvatar, record.uiCurrentColor);
}

// UICurrentColorVariation(side [, colour]): the selection cursor's colour.
int UICurrentColorVariation(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    if (Given(L, 2)) {
        record.uiCurrentColor = StrictInteger(L, 2);
        BroadcastSideEvent("NodeEventCharaSelCurrentColor", side);
    }
    return ReturnNumber(L, record.uiCurrentColor);
}

// TeamMemberCount(side): the members of the team.
int TeamMemberCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).team.count);
}

// TeamRetiredMemberCount(side): the members that have fought.
int TeamRetiredMemberCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).team.frontIndex);
}

// TeamAvailableMemberCount(side): the members still to fight.
int TeamAvailableMemberCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().TeamMembersLeft(LowBitSide(stack->State(), 1)));
}

// TeamIsContains(side, id [, colour]): the team holds the fighter (in the colour).
int TeamIsContains(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const int32_t fighterId = StrictInteger(L, 2);
    if (Given(L, 3)) return ReturnBoolean(L, Profile().TeamContainsColour(side, fighterId, StrictInteger(L, 3)));
    return ReturnBoolean(L, Profile().Side(side).team.Find(fighterId) >= 0);
}

// TeamMember(side [, index]): the member's fighter id and colour; -1 and 0 beyond the team.
int TeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const uint32_t index = IndexArgument(L, 2);
    return ReturnMember(L, Profile().TeamMemberAvatar(side, index), Profile().TeamMemberColor(side, index));
}

// TeamAvailableMember(side [, n]): the n-th member still to fight; -1 and 0 beyond the team.
int TeamAvailableMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const uint64_t index = uint64_t{Profile().Side(side).team.frontIndex} + IndexArgument(L, 2);
    const uint32_t slot = static_cast<uint32_t>(std::min<uint64_t>(index, UINT32_MAX));
    return ReturnMember(L, Profile().TeamMemberAvatar(side, slot), Profile().TeamMemberColor(side, slot));
}

// TeamAppendMember(side [, id, colour, undecided, alternative]): a new member; with the side
// alone, the cursor's fighter in the cursor's colour.
int TeamAppendMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    if (lua_gettop(L) <= 1) {
        const BattleProfile::SideRecord& record = Profile().Side(side);
        Profile().TeamAppendMember(record.uiCurrentAvatar, side, record.uiCurrentColor, false, false);
        BroadcastSideEvent("NodeEventCharaSelCurrentAvatarRandom", side);
        return 0;
    }
    const int32_t fighterId = OptInteger(L, 2, -1);
    const int32_t colour = OptInteger(L, 3, -1);
    Profile().TeamAppendMember(fighterId, side, colour, Truth(L, 4), BooleanOnly(L, 5));
    return 0;
}

// TeamRestoreRetiredMember(side [, index]): every retired member fights again, or the one at the
// index (0 when the index is not retired) fights next.
int TeamRestoreRetiredMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    if (!Given(L, 2)) {
        Profile().TeamRestoreRetiredMember(side);
        return 0;
    }
    const uint32_t index = IndexArgument(L, 2);
    const uint32_t retired = Profile().Side(side).team.frontIndex;
    if (retired > 0) Profile().TeamRestoreRetiredMemberAt(side, index < retired ? index : 0);
    return 0;
}

// TeamRetireFrontMember(side): the front member has fought.
int TeamRetireFrontMember(LuaStack* stack) {
    Profile().TeamRetireFrontMember(LowBitSide(stack->State(), 1));
    return 0;
}

// TeamRetireAllMember(side): every member has fought.
int TeamRetireAllMember(LuaStack* stack) {
    Profile().TeamRetireAllMembers(LowBitSide(stack->State(), 1));
    return 0;
}

// TeamDisband(side): the team is cleared.
int TeamDisband(LuaStack* stack) {
    Profile().TeamDisband(LowBitSide(stack->State(), 1));
    return 0;
}

// TeamRemoveRetiredMember(side): the members that have fought leave the team.
int TeamRemoveRetiredMember(LuaStack* stack) {
    Profile().TeamRemoveRetiredMembers(LowBitSide(stack->State(), 1));
    return 0;
}

// TeamMemberSelectedNo(side, slot [, order]): the order in which the member was chosen; nil sets
// 0, -1 keeps it, another number sets it.
int TeamMemberSelectedNo(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    Slot& member = Profile().Side(side).team.members[static_cast<size_t>(CheckedSlot(L, 2))];
    if (HasArgument(L, 3)) {
        const int order = OptInteger(L, 3, 0);
        if (order != kKeepOrder) member.selectedOrder = static_cast<uint16_t>(order & kSelectedOrderMask);
    }
    return ReturnNumber(L, member.selectedOrder);
}

// TeamAppendMemberColor(side, member, colour [, alternative]): the member takes the colour; a
// full team is announced.
int TeamAppendMemberColor(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const uint32_t member = IndexArgument(L, 2);
    const uint32_t colour = static_cast<uint32_t>(StrictInteger(L, 3));
    Profile().UpdateTeamChange(side, member, colour, BooleanOnly(L, 4));
    if (Profile().Side(side).team.count == TeamRecord::kMaxMembers) {
        BroadcastSideEvent("NodeEventCharaSelFixTeamMember", side);
    }
    return 0;
}

// TeamRandomAppendMember(side): the team is marked random; no member is added.
int TeamRandomAppendMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    TeamRecord& team = Profile().Side(side).team;
    team.randomTeam = true;
    for (Slot& member : team.members) member.substituted = member.alternative = false;
    BroadcastSideEvent("NodeEventCharaSelCurrentAvatarRandom", side);
    BroadcastSideEvent("NodeEventCharaSelFixTeamMember", side);
    return 0;
}

// TeamCharacterSelectedSort(side): the members in the order they were chosen.
int TeamCharacterSelectedSort(LuaStack* stack) {
    Profile().Side(LowBitSide(stack->State(), 1)).team.SortBySelectedOrder();
    return 0;
}

// IsTeamRandomSelected(side): the team was drawn at random.
int IsTeamRandomSelected(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).team.randomTeam);
}

// IsRandomSelected(side, index): the member was a random pick.
int IsRandomSelected(LuaStack* stack) {
    lua_State* L = stack->State();
    const Slot* member = PresentMember(LowBitSide(L, 1), IndexArgument(L, 2));
    return ReturnBoolean(L, member && member->substituted);
}

// SetRandomSelected(side, index): the member counts as a random pick.
int SetRandomSelected(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const uint32_t index = IndexArgument(L, 2);
    if (PresentMember(side, index)) Profile().Side(side).team.members[index].substituted = true;
    return 0;
}

// IsColorUndecided([side [, slot]]): the slot's colour is still undecided.
int IsColorUndecided(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    return ReturnBoolean(L, Profile().Side(side).team.members[static_cast<size_t>(CheckedSlot(L, 2))].colourUndecided);
}

// IsAlterColor(side, index): the member wears its alternative palette.
int IsAlterColor(LuaStack* stack) {
    lua_State* L = stack->State();
    const Slot* member = PresentMember(LowBitSide(L, 1), IndexArgument(L, 2));
    return ReturnBoolean(L, member && member->alternative);
}

// GetAvatarIDForExtraA(), GetAvatarIDForExtraB(): the extra fighters' ids.
int GetAvatarIDForExtraA(LuaStack* stack) { return ReturnNumber(stack->State(), kExtraFighterA); }
int GetAvatarIDForExtraB(LuaStack* stack) { return ReturnNumber(stack->State(), kExtraFighterB); }

// GetUnlockCharaIDToBaseCharaID([any, id]): the base fighter of an alternative version.
int GetUnlockCharaIDToBaseCharaID(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, TeamRecord::BaseFighter(OptInteger(L, 2, 0)));
}

// RememberHumanBattleAvatar([side]): the side's team's fighters, -1 for empty slots.
int RememberHumanBattleAvatar(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    for (uint32_t slot = 0; slot < TeamRecord::kMaxMembers; ++slot) {
        record.rememberedAvatars[slot] = Profile().TeamMemberAvatar(side, slot);
    }
    return 0;
}

// IsAvatarUnlocked([side, id]): every fighter is available to every player.
int IsAvatarUnlocked(LuaStack* stack) { return ReturnBoolean(stack->State(), true); }

// IsExistRegisteredTeam([side]): the side's registered team has a first fighter.
int IsExistRegisteredTeam(LuaStack* stack) {
    return ReturnBoolean(stack->State(), RegisteredTeamEntry(LowBitSide(stack->State(), 1), 0).fighterId != -1);
}

// GetRegisteredTeamMember([side [, index]]): an entry of the side's registered team (the index
// taken modulo 3 with its sign): fighter id, colour, alternative.
int GetRegisteredTeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const int32_t index = OptInteger(L, 2, 0) % static_cast<int32_t>(TeamRecord::kMaxMembers);
    const BattleRules::TeamEntry entry = RegisteredTeamEntry(side, index);
    lua_pushnumber(L, entry.fighterId);
    lua_pushnumber(L, entry.colour);
    lua_pushboolean(L, entry.alternative);
    return 3;
}

}  // namespace application::battle_detail
