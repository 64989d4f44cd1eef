// The online service's script library "Online": the device and account functions, the invitation
// functions and the statistics check. The rooms, the match, the rankings and voice come with their
// services.
#include "online/online_library.h"

#include "battle/coin_indicator.h"
#include "online/online_device.h"
#include "online/online_services.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "script/lua_state.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::Truth;

OnlineDevice& Device() { return OnlineDevice::Instance(); }

int ReturnString(LuaStack* stack, const char* text) {
    lua_pushstring(stack->State(), text);
    return 1;
}

// ---- Device and account ------------------------------------------------------------------------

int DeviceUp(LuaStack*) {
    Device().DeviceUp();
    return 0;
}

int DeviceDown(LuaStack*) {
    Device().DeviceDown();
    return 0;
}

int DeviceStatus(LuaStack* stack) { return ReturnString(stack, DeviceStatusName(Device().GetDeviceStatus())); }

int DeviceLastError(LuaStack* stack) { return ReturnString(stack, DeviceErrorName(Device().GetDeviceLastError())); }

// Confirms the credit line's primary user.
int AccountConfirm(LuaStack*) {
    Device().AccountConfirm(CoinIndicator::Instance().PrimaryUserIndex());
    return 0;
}

int AccountStatus(LuaStack* stack) { return ReturnString(stack, AccountStatusName(Device().GetAccountStatus())); }

int AccountIsPlayable(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsAccountPlayable()); }

int AccountLastError(LuaStack* stack) { return ReturnString(stack, AccountErrorName(Device().GetAccountLastError())); }

int IsGamerCardUIShown(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsGamerCardUIShown()); }

// ---- Invitations -------------------------------------------------------------------------------

int MatchIsInviteAccepted(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsInviteAccepted()); }

int MatchIdleAccountInviteAccepted(LuaStack* stack) {
    return ReturnNumber(stack->State(), Device().GetIdleAccountInviteAccepted());
}

int MatchAnyAccountInviteAccepted(LuaStack* stack) {
    return ReturnNumber(stack->State(), Device().GetAnyAccountInviteAccepted());
}

int MatchIsRoomInviteUIShown(LuaStack* stack) {
    return ReturnBoolean(stack->State(), SteamOverlay::Instance().IsShown());
}

int SetInvitesReady(LuaStack*) {
    SteamFriendInvite::Instance().SetReady();
    return 0;
}

int ClearInvitation(LuaStack*) {
    SteamFriendInvite::Instance().Clear();
    return 0;
}

// ---- Statistics --------------------------------------------------------------------------------

// CheckUserStats([request]): whether the statistics arrived; when not and the request is true, asks
// for them (again only while signed off, when the first request could not have been answered).
int CheckUserStats(LuaStack* stack) {
    SteamStats& stats = SteamStats::Instance();
    if (stats.IsReceived()) return ReturnBoolean(stack->State(), true);
    if (Truth(stack->State(), 1)) stats.Request();
    return ReturnBoolean(stack->State(), false);
}

}  // namespace

const LuaLibEntry kOnlineLibraryEntries[] = {
    {"DeviceUp", DeviceUp},
    {"DeviceDown", DeviceDown},
    {"DeviceStatus", DeviceStatus},
    {"DeviceLastError", DeviceLastError},
    {"AccountConfirm", AccountConfirm},
    {"AccountStatus", AccountStatus},
    {"AccountIsPlayable", AccountIsPlayable},
    {"AccountLastError", AccountLastError},
    {"IsGamerCardUIShown", IsGamerCardUIShown},
    {"MatchIsInviteAccepted", MatchIsInviteAccepted},
    {"MatchIdleAccountInviteAccepted", MatchIdleAccountInviteAccepted},
    {"MatchAnyAccountInviteAccepted", MatchAnyAccountInviteAccepted},
    {"MatchIsRoomInviteUIShown", MatchIsRoomInviteUIShown},
    {"SetInvitesReady", SetInvitesReady},
    {"ClearInvitation", ClearInvitation},
    {"CheckUserStats", CheckUserStats},
    {nullptr, nullptr},
};

}  // namespace application
