// The room set-up functions of the script library "Online": the room-options table, creating,
// searching and joining rooms, leaving them, what a room or a search result offers, and the
// members' names.
#include <string>

#include "base/debug_log.h"
#include "online/online_device.h"
#include "online/online_library_local.h"
#include "script/script_number.h"

namespace application::online_library_detail {
namespace {

// The kind words of creating and searching, in the order of the room kinds.
const char* const kCreateKindWords[] = {"ranked", "standard", "private", nullptr};
const char* const kSearchKindWords[] = {"ranked", "standard", nullptr};

constexpr int32_t kDefaultMaxResults = OnlineMatching::kMaxSearchResults;
// The search mode that asks for friends' rooms only.
constexpr int32_t kFriendsOnlySearchMode = 1;
// A "room_type" from this value up asks for a private room; above 0 for friends only.
constexpr int32_t kPrivateRoomType = 2;
// What a written table holds under "room_type".
constexpr int32_t kWrittenRoomType = 0;
// The highest net level a table may ask for; above it, and below 0, is any.
constexpr int32_t kHighestChosenNetLevel = 2;

// ---- Room options -------------------------------------------------------------------------------

int32_t RoundTimeOption(int32_t value) { return static_cast<uint32_t>(value) < kAnyRoundTime ? value : kAnyRoundTime; }
int32_t PlayerLevelOption(int32_t value) {
    return static_cast<uint32_t>(value) < kAnyPlayerLevel ? value : kAnyPlayerLevel;
}
int32_t NetLevelOption(int32_t value) { return value >= 0 && value <= kHighestChosenNetLevel ? value : kAnyNetLevel; }
int32_t VoiceOption(int32_t value) { return static_cast<uint32_t>(value) < kAnyVoice ? value : kAnyVoice; }
int32_t SwitchOption(int32_t value) { return value != 0 ? 1 : 0; }

// A numeric key of the table: the option it sets, how a read value is kept, and what is added to
// the stored value when a table is written.
struct NumericKey {
    const char* key;
    int32_t RoomOptions::*option;
    int32_t (*read)(int32_t value);
    int32_t writtenOffset;
};

// The net level is written one below the stored value, so "any" is written as 3, which reads back
// as any.
constexpr NumericKey kNumericKeys[] = {
    {"round_time", &RoomOptions::roundTime, RoundTimeOption, 0},
    {"player_level", &RoomOptions::playerLevel, PlayerLevelOption, 0},
    {"net_level", &RoomOptions::netLevel, NetLevelOption, -1},
    {"voice", &RoomOptions::voice, VoiceOption, 0},
    {"battle_complete", &RoomOptions::battleComplete, SwitchOption, 0},
    {"region", &RoomOptions::region, SwitchOption, 0},
};

// The table's number under the key (a number or a numeric string), truncated; false for any other
// value.
bool ReadNumber(lua_State* L, int table, const char* key, int32_t& value) {
    lua_getfield(L, table, key);
    const bool numeric = lua_isnumber(L, -1) != 0;
    if (numeric) value = ToIntegerPart(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return numeric;
}

// A room type decides between a private room (from 2 up) and a standard one (below), whichever of
// the two the kind asked for; a ranked room stays ranked. Above 0 it asks for friends only.
void ApplyRoomType(int32_t roomType, RoomOptions& options) {
    if (options.kind == kRoomStandard || options.kind == kRoomPrivate)
        options.kind = roomType >= kPrivateRoomType ? kRoomPrivate : kRoomStandard;
    options.friendsOnly = roomType > 0 ? 1 : 0;
}

void SetTableNumber(lua_State* L, const char* key, int32_t value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

}  // namespace

void ReadRoomOptions(lua_State* L, int index, RoomOptions& options) {
    if (!lua_istable(L, index)) return;
    const int top = lua_gettop(L);
    lua_getfield(L, index, "room_name");
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) options.name = lua_tostring(L, -1);
    lua_pop(L, 1);
    int32_t value = 0;
    if (ReadNumber(L, index, "room_type", value)) ApplyRoomType(value, options);
    for (const NumericKey& key : kNumericKeys) {
        if (ReadNumber(L, index, key.key, value)) options.*key.option = key.read(value);
    }
    lua_settop(L, top);
}

void PushRoomOptions(lua_State* L, const RoomOptions& options) {
    lua_newtable(L);
    lua_pushstring(L, options.name.c_str());
    lua_setfield(L, -2, "room_name");
    SetTableNumber(L, "room_type", kWrittenRoomType);
    for (const NumericKey& key : kNumericKeys) SetTableNumber(L, key.key, options.*key.option + key.writtenOffset);
}

// ---- State and errors -----------------------------------------------------------------------------

int MatchIsBusy(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsBusy()); }

int MatchLastError(LuaStack* stack) {
    lua_pushstring(stack->State(), Front().GetLastErrorName().c_str());
    return 1;
}

// Writes the request to the log, then resets the front's room state.
int MatchReset(LuaStack*) {
    vorlin::DebugLog(vorlin::kLogOnline) << "OnlineMatching::Reset() called.\n";
    Front().Reset();
    return 0;
}

// ---- Options, creation and search -----------------------------------------------------------------

// A new options table for a room named after the signed-in player, with the defaults.
int MatchNewRoomOptionTable(LuaStack* stack) {
    RoomOptions options = OnlineMatching::MakeRoomOptions(nullptr, kRoomNone);
    OnlineMatching::SetRoomOptionsName(nullptr, options);
    PushRoomOptions(stack->State(), options);
    return 1;
}

int MatchShowRoomNameInputUI(LuaStack*) {
    Front().ShowRoomNameInputUI();
    return 0;
}

// MatchIsRoomNameInputUIShown([t]): whether the name dialog is still shown; once it is not, the
// name typed goes to t.room_name.
int MatchIsRoomNameInputUIShown(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 1);
    std::string text;
    const bool shown = Front().GetRoomNameInput(text);
    if (!shown && lua_istable(L, 1)) {
        lua_pushstring(L, text.c_str());
        lua_setfield(L, 1, "room_name");
    }
    return ReturnBoolean(L, shown);
}

// MatchCreateRoom(kind, options): creates a room of the kind ("ranked", "standard", "private").
int MatchCreateRoom(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 2);
    RoomOptions options = OnlineMatching::MakeRoomOptions(nullptr, CheckKind(L, 1, kCreateKindWords));
    ReadRoomOptions(L, 2, options);
    Front().CreateRoomFromOptions(options);
    return 0;
}

// MatchSearchRoom(kind, options[, max results[, mode]]): searches rooms of the kind ("ranked",
// "standard"); mode 1 looks among friends' rooms only.
int MatchSearchRoom(LuaStack* stack) {
    lua_State* L = stack->State();
    RoomOptions options = OnlineMatching::MakeRoomOptions(nullptr, CheckKind(L, 1, kSearchKindWords));
    ReadRoomOptions(L, 2, options);
    const int32_t maxResults = OptInteger(L, 3, kDefaultMaxResults);
    const bool friendsOnly = OptInteger(L, 4, 0) == kFriendsOnlySearchMode;
    Front().SearchRoomFromOptions(options, maxResults, friendsOnly);
    return 0;
}

// The platform shows no gamer card for a search result; the index is still checked.
int MatchShowGamerCardUIForSearchResult(LuaStack* stack) {
    StrictInteger(stack->State(), 1);
    return 0;
}

// ---- Search results and joining -----------------------------------------------------------------

namespace {

// 0 while busy or after a refused request, 1 in a room, else the search results.
int32_t RoomCount(const OnlineMatching& front) {
    if (front.IsBusy() || front.CachedError() != kMatchingErrorNone) return 0;
    if (front.IsInRoom()) return 1;
    return front.GetRoomCount();
}

}  // namespace

int MatchRoomCount(LuaStack* stack) { return ReturnNumber(stack->State(), RoomCount(Front())); }

// MatchJoinRoom([index]): joins search result index; any other request resets the room state and
// is refused.
int MatchJoinRoom(LuaStack* stack) {
    const int32_t index = OptInteger(stack->State(), 1, 0);
    OnlineMatching& front = Front();
    if (!front.IsBusy() && !front.IsInRoom() && IsListed(index, front.GetRoomCount())) {
        front.SetCachedError(kMatchingErrorNone);
        front.JoinRoom(index);
        return 0;
    }
    front.Reset();
    front.SetCachedError(kMatchingErrorInvalid);
    return 0;
}

// Joins the room of an accepted invitation; without one, there is no such room.
int MatchJoinInvitedRoom(LuaStack*) {
    OnlineMatching& front = Front();
    if (front.IsBusy()) {
        front.Reset();
        front.SetCachedError(kMatchingErrorInvalid);
    } else if (OnlineDevice::Instance().IsInviteAccepted()) {
        front.SetCachedError(kMatchingErrorNone);
        front.JoinInvitedRoom();
    } else {
        front.SetCachedError(kMatchingErrorNoSuchRoom);
    }
    return 0;
}

int MatchLeaveRoom(LuaStack*) {
    Front().LeaveRoomFromFront();
    return 0;
}

int MatchIsInRoom(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsInRoom()); }

// ---- What a room offers ---------------------------------------------------------------------------

namespace {

// The options a room feature shows: search result index outside a room, the room itself (index 0)
// in one; the empty options (kind none) for anything else and while a request runs.
const RoomOptions& FeatureOptions(const OnlineMatching& front, int32_t index) {
    if (front.IsBusy()) return front.DefaultOptions();
    if (!front.IsInRoom())
        return IsListed(index, front.GetRoomCount()) ? front.GetSearchResult(index).options : front.DefaultOptions();
    return index == 0 ? front.GetRoomSettings() : front.DefaultOptions();
}

}  // namespace

// MatchRoomFeature([index]): the table of the options shown for the index, or nil.
int MatchRoomFeature(LuaStack* stack) {
    lua_State* L = stack->State();
    const RoomOptions& options = FeatureOptions(Front(), OptInteger(L, 1, 0));
    if (options.kind == kRoomNone)
        lua_pushnil(L);
    else
        PushRoomOptions(L, options);
    return 1;
}

// MatchRoomSearchResultDetail([index[, t]]): the host of search result index into t (or a new
// table): its icon, name, rank and the net level measured to the room.
int MatchRoomSearchResultDetail(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 2);
    const int32_t index = OptInteger(L, 1, 0);
    if (!lua_istable(L, 2)) {
        lua_newtable(L);
        lua_replace(L, 2);
    }
    const RoomHostPart& host = Front().GetHostPart(index);
    lua_pushnumber(L, host.numbers[2]);
    lua_setfield(L, 2, "host_icon");
    lua_pushstring(L, host.name.c_str());
    lua_setfield(L, 2, "host_name");
    lua_pushnumber(L, host.numbers[0]);
    lua_setfield(L, 2, "host_rank");
    lua_pushnumber(L, host.measuredNetLevel);
    lua_setfield(L, 2, "measured_net_level");
    lua_pushvalue(L, 2);
    return 1;
}

int MatchIsInviteOnly(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsInviteOnly()); }

// ---- Members --------------------------------------------------------------------------------------

int MatchRoomMemberCount(LuaStack* stack) {
    OnlineMatching& front = Front();
    return ReturnNumber(stack->State(), front.IsBusy() ? 0 : front.GetRoomMemberCount());
}

// MatchRoomMemberPlayerName([index]): the name of the room's member index; the local player's own
// outside a room or past the members.
int MatchRoomMemberPlayerName(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t index = OptInteger(L, 1, 0);
    const OnlineMatching& front = Front();
    const bool member = front.IsInRoom() && IsListed(index, front.GetRoomMemberCount());
    const OnlineRoomMember& record = member ? front.GetRoomMember(index) : front.LocalPlayerData();
    lua_pushstring(L, record.GetPlayerName().c_str());
    return 1;
}

// MatchSetLocalPlayerRoomMessage([message]): the message the local player shows in the room.
int MatchSetLocalPlayerRoomMessage(LuaStack* stack) {
    const int32_t message = OptInteger(stack->State(), 1, 0);
    OnlineMatching& front = Front();
    if (front.IsInRoom()) front.SetLocalPlayerRoomMessage(message);
    return 0;
}

int MatchIsHost(LuaStack* stack) { return ReturnBoolean(stack->State(), IsRoomHost(Front())); }

// The host of an unranked room sends its guest away while the host is not ready.
int MatchRoomMemberExpulsion(LuaStack*) {
    Front().KickFromFront();
    return 0;
}

int MatchActiveXPartyMemberCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), Front().GetPartyMemberCount());
}

}  // namespace application::online_library_detail
