// The online service's script library "Online": its registration, the device and account
// functions, the invitation and platform-dialog functions, the statistics check and the voice chat
// switch. The room set-up functions live in online_library_rooms.cpp, the match flow and the room
// screen in online_library_match.cpp, the rankings in online_library_rankings.cpp.
#include "online/online_library.h"

#include "battle/status/coin_indicator.h"
#include "online/online_device.h"
#include "online/online_library_local.h"
#include "online/online_services.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "script/lua_state.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using namespace online_library_detail;

// The front's platform-dialog flags, by the dialog each stands for.
constexpr size_t kPartyInvitationDialog = 1;
constexpr size_t kCommunitySearchDialog = 2;
constexpr size_t kInvitationListDialog = 3;

// The device is looked up on each call, so it is made when a script first needs it and not when
// the library is registered.
OnlineDevice& Device() { return OnlineDevice::Instance(); }

// Lua makes its own copy of the text, so the pointer has to be valid only during this call. The
// returned 1 tells Lua how many of the pushed values are results.
int ReturnString(LuaStack* stack, const char* text) {
    lua_pushstring(stack->State(), text);
    return 1;
}

// ---- Device and account ------------------------------------------------------------------------

int DeviceUp(LuaStack*) {
    // OnlineDeviceImpl goes straight to kDeviceOk, so the next DeviceStatus answers "ok" and a
    // script never sees "up_pending" on the way.
    Device().DeviceUp();
    return 0;
}

int DeviceDown(LuaStack*) {
    // OnlineDeviceImpl does nothing here: once the device is up, DeviceStatus goes on answering
    // "ok" after this call, so a script must not wait for "idle".
    Device().DeviceDown();
    return 0;
}

// The device's table starts at kDeviceIdle, so a code is its own index: kDeviceOk, 2, gives "ok".
int DeviceStatus(LuaStack* stack) { return ReturnString(stack, DeviceStatusName(Device().GetDeviceStatus())); }

// OnlineDeviceImpl has one fixed answer, kDeviceErrorNotSupported. The table starts at code 1, so
// code 2 lands on index 1, "not_supported". A script gets this name even when nothing has failed,
// so only DeviceStatus tells whether the device is up.
int DeviceLastError(LuaStack* stack) { return ReturnString(stack, DeviceErrorName(Device().GetDeviceLastError())); }

// Confirms the credit line's primary user.
int AccountConfirm(LuaStack*) {
    // Nothing is returned to the script; it reads how the confirmation went through
    // AccountLastError.
    Device().AccountConfirm(CoinIndicator::Instance().PrimaryUserIndex());
    return 0;
}

// The table starts at kAccountLogin, 1, so 1 gives "login" and 2 gives "online". kAccountIdle, 0,
// falls at index -1, outside the table, and gets the last name, which is why "idle" has to stay
// last.
int AccountStatus(LuaStack* stack) { return ReturnString(stack, AccountStatusName(Device().GetAccountStatus())); }

// The answer needs the device up as well as a signed-in account, so a script calls DeviceUp before
// it asks.
int AccountIsPlayable(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsAccountPlayable()); }

// The table starts at kAccountErrorUnknown, 1: code 3 gives index 2, "net_condition". Code 0 falls
// before the table and gets its last name, "none", as does a code above 8, so "none" has to stay
// the last entry.
int AccountLastError(LuaStack* stack) { return ReturnString(stack, AccountErrorName(Device().GetAccountLastError())); }

// OnlinePlayAccountImpl notes a request for the card but keeps the base class's answer here,
// false, so a script that waits for the card to close goes on at once.
int IsGamerCardUIShown(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsGamerCardUIShown()); }

int IsGuestUser(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsGuestUser()); }

// ---- Invitations -------------------------------------------------------------------------------

int MatchIsInviteAccepted(LuaStack* stack) { return ReturnBoolean(stack->State(), Device().IsInviteAccepted()); }

int MatchIdleAccountInviteAccepted(LuaStack* stack) {
    // The result is a number, and in Lua both 0 and -1 count as true, so a script has to compare
    // it with -1. OnlinePlayAccountImpl answers -1 here in every case.
    return ReturnNumber(stack->State(), Device().GetIdleAccountInviteAccepted());
}

int MatchAnyAccountInviteAccepted(LuaStack* stack) {
    // OnlinePlayAccountImpl answers 0 when an invitation was accepted and -1 when not, so this
    // number, too, must be compared with -1 and not used as a condition.
    return ReturnNumber(stack->State(), Device().GetAnyAccountInviteAccepted());
}

int MatchIsRoomInviteUIShown(LuaStack* stack) {
    // The overlay is asked as a whole, with no word of which dialog is meant, so this does not
    // single out the invite dialog.
    return ReturnBoolean(stack->State(), SteamOverlay::Instance().IsShown());
}

// The platform's invite dialog for the room, unless the room is full.
int MatchShowRoomInviteUI(LuaStack*) {
    OnlineMatching& front = Front();
    // A room counts as full from its second member: with 1 member the dialog is asked for, with 2
    // it is not. Outside a room the member count is not looked at and the request goes to the
    // front as it is.
    if (!(front.IsInRoom() && front.GetRoomMemberCount() > 1)) front.ShowRoomInviteUI();
    return 0;
}

// Each dialog request refreshes the front's dialog flags, unless a system dialog covers the game;
// the platform's dialogs closing clears them.
int RefreshDialogFlags(LuaStack*) {
    // Three script functions share this one: InvitationLiveParty, SerchCommunitySession and
    // ShowPS3InvitationListUI. The front is not told which of them was called; the scripts tell
    // the dialogs apart afterwards through the flag each of the three "shown" functions reads.
    Front().RefreshPlatformDialogFlags();
    return 0;
}

// The index is not checked here, so callers pass one of the dialog constants above.
bool IsDialogShown(size_t dialog) { return Front().PlatformDialogFlags()[dialog] != 0; }

// Scripts find this function by the string in the table below, so that string must keep its exact
// spelling even if the C++ function is renamed.
int IsInvitationLivePartyUIShwon(LuaStack* stack) {
    return ReturnBoolean(stack->State(), IsDialogShown(kPartyInvitationDialog));
}

int IsSerchCommunitySessionUIShown(LuaStack* stack) {
    return ReturnBoolean(stack->State(), IsDialogShown(kCommunitySearchDialog));
}

int IsPS3InvitationListUIShown(LuaStack* stack) {
    return ReturnBoolean(stack->State(), IsDialogShown(kInvitationListDialog));
}

int SetInvitesReady(LuaStack*) {
    // The device only answers questions about invitations, so a change to their state goes to
    // SteamFriendInvite directly, here and in ClearInvitation.
    SteamFriendInvite::Instance().SetReady();
    return 0;
}

int ClearInvitation(LuaStack*) {
    SteamFriendInvite::Instance().Clear();
    return 0;
}

// There is no boot by invitation and no pending invitation on this platform, and the service is
// always reachable.
int PS3CheckInvitationBoot(LuaStack*) { return 0; }

// This pushes a real false, while PS3CheckInvitationBoot returns no value at all, which a script
// that stores its result sees as nil. Both fail a Lua condition, but a comparison with false holds
// only for this one.
int PS3IsInvitationPending(LuaStack* stack) { return ReturnBoolean(stack->State(), false); }

int IsLiveConnected(LuaStack* stack) { return ReturnBoolean(stack->State(), true); }

// ---- Statistics --------------------------------------------------------------------------------

// CheckUserStats([request]) -> whether the statistics arrived.
int CheckUserStats(LuaStack* stack) {
    // The qualified name is needed: inside this function the plain name finds the script function
    // itself, which takes a LuaStack and hides the one in online_library_detail. The script's
    // first argument decides whether missing statistics are also asked for.
    return ReturnBoolean(stack->State(),
                         online_library_detail::CheckUserStats(SteamStats::Instance(), Truth(stack->State(), 1)));
}

// ---- Voice chat --------------------------------------------------------------------------------

// ActivateVoiceChat(): voice chat with the room's peer, unless the room forbids it.
int ActivateVoiceChat(LuaStack*) {
    // The room's own rule on voice chat is applied inside this call, and the script gets no result
    // that tells whether the chat started.
    ActivateRoomVoiceChat();
    return 0;
}

int DeactivateVoiceChat(LuaStack*) {
    DeactivateRoomVoiceChat();
    return 0;
}

}  // namespace

// Statistics that have arrived win over the request flag, so a script may go on passing true
// without asking for them again. Until then each call with true makes another request, so a script
// that polls can ask once with true and then call without it.
bool online_library_detail::CheckUserStats(SteamStats& stats, bool request) {
    if (stats.IsReceived()) return true;
    if (request) stats.Request();
    // The answer is false even right after a request, since it tells what had arrived when the
    // call began; the script learns of the arrival from a later call.
    return false;
}

// Device and account, room set-up and invitations, then the match flow and the room screen, then
// the rankings, the online record and the score uploads, the statistics and the voice chat, and the
// debugging stub.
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
    {"IsGuestUser", IsGuestUser},
    {"MatchIsBusy", MatchIsBusy},
    {"MatchLastError", MatchLastError},
    {"MatchNewRoomOptionTable", MatchNewRoomOptionTable},
    {"MatchShowRoomNameInputUI", MatchShowRoomNameInputUI},
    {"MatchIsRoomNameInputUIShown", MatchIsRoomNameInputUIShown},
    {"MatchCreateRoom", MatchCreateRoom},
    {"MatchSearchRoom", MatchSearchRoom},
    {"MatchShowGamerCardUIForSearchResult", MatchShowGamerCardUIForSearchResult},
    {"MatchRoomCount", MatchRoomCount},
    {"MatchJoinRoom", MatchJoinRoom},
    {"MatchIsInviteAccepted", MatchIsInviteAccepted},
    {"MatchIdleAccountInviteAccepted", MatchIdleAccountInviteAccepted},
    {"MatchAnyAccountInviteAccepted", MatchAnyAccountInviteAccepted},
    {"MatchJoinInvitedRoom", MatchJoinInvitedRoom},
    {"MatchLeaveRoom", MatchLeaveRoom},
    {"MatchIsInRoom", MatchIsInRoom},
    {"MatchRoomFeature", MatchRoomFeature},
    {"MatchRoomSearchResultDetail", MatchRoomSearchResultDetail},
    {"MatchRoomMemberCount", MatchRoomMemberCount},
    {"MatchRoomMemberPlayerName", MatchRoomMemberPlayerName},
    {"MatchSetLocalPlayerRoomMessage", MatchSetLocalPlayerRoomMessage},
    {"MatchIsHost", MatchIsHost},
    {"MatchRoomMemberExpulsion", MatchRoomMemberExpulsion},
    {"MatchActiveXPartyMemberCount", MatchActiveXPartyMemberCount},
    {"MatchIsInviteOnly", MatchIsInviteOnly},
    {"MatchShowRoomInviteUI", MatchShowRoomInviteUI},
    {"MatchIsRoomInviteUIShown", MatchIsRoomInviteUIShown},
    {"MatchReset", MatchReset},
    {"InvitationLiveParty", RefreshDialogFlags},
    {"IsInvitationLivePartyUIShwon", IsInvitationLivePartyUIShwon},
    {"SerchCommunitySession", RefreshDialogFlags},
    {"IsSerchCommunitySessionUIShown", IsSerchCommunitySessionUIShown},
    {"ShowPS3InvitationListUI", RefreshDialogFlags},
    {"IsPS3InvitationListUIShown", IsPS3InvitationListUIShown},
    {"SetInvitesReady", SetInvitesReady},
    {"ClearInvitation", ClearInvitation},
    {"PS3CheckInvitationBoot", PS3CheckInvitationBoot},
    {"PS3IsInvitationPending", PS3IsInvitationPending},
    {"IsLiveConnected", IsLiveConnected},
    {"MatchConnectSession", MatchConnectSession},
    {"MatchIsSessionConnected", MatchIsSessionConnected},
    {"MatchDisconnectSession", MatchDisconnectSession},
    {"MatchExchangeRoomMemberInfo", MatchExchangeRoomMemberInfo},
    {"MatchIsDataExchanged", MatchIsDataExchanged},
    {"ResetSendDataExchangeFlags", ResetSendDataExchangeFlags},
    {"MatchGameReady", MatchGameReady},
    {"MatchIsGameReady", MatchIsGameReady},
    {"MatchResetPlayerReadiness", MatchResetPlayerReadiness},
    {"MatchIsInGame", MatchIsInGame},
    {"MatchExchangeGamePlayerData", MatchExchangeGamePlayerData},
    {"MatchIsGamePlayerDataExchanged", MatchIsGamePlayerDataExchanged},
    {"MatchBattleReady", MatchBattleReady},
    {"MatchLocalBattleReady", MatchLocalBattleReady},
    {"MatchStartGameSync", MatchStartGameSync},
    {"MatchIsGameSync", MatchIsGameSync},
    {"MatchStopGameSync", MatchStopGameSync},
    {"MatchIsGameSyncWaitFrame", MatchIsGameSyncWaitFrame},
    {"MatchEndGame", MatchEndGame},
    {"MatchResetLastGameResult", MatchResetLastGameResult},
    {"MatchIsWaitUploadReplay", MatchIsWaitUploadReplay},
    {"MatchSetReplayUploadPermit", MatchSetReplayUploadPermit},
    {"MatchRoomMemberIsVoiceEnabled", MatchRoomMemberIsVoiceEnabled},
    {"MatchRankedMatchStarted", MatchRankedMatchStarted},
    {"OnlineBattleBegin", OnlineBattleBegin},
    {"MatchMeasureGameDelayFromLobby", MatchMeasureGameDelayFromLobby},
    {"MatchMeasureGameDelayTimout", MatchMeasureGameDelayTimout},
    {"MatchResetGameDelay", MatchResetGameDelay},
    {"MatchCullSlowRooms", MatchCullSlowRooms},
    {"MatchRoomsAreReady", MatchRoomsAreReady},
    {"ResetMemberGameReadyLobbyData", ResetMemberGameReadyLobbyData},
    {"AbandonOnlineGame", AbandonOnlineGame},
    {"MatchUpdateInRoomUIContents", MatchUpdateInRoomUIContents},
    {"RankingStatus", RankingStatus},
    {"RankingIsBusy", RankingIsBusy},
    {"RankingReleaseView", RankingReleaseView},
    {"RankingSelectViewTable", RankingSelectViewTable},
    {"RankingScrollSize", RankingScrollSize},
    {"RankingToggleFriendFilter", RankingToggleFriendFilter},
    {"RankingIsFriendFilter", RankingIsFriendFilter},
    {"RankingSetViewPosition", RankingSetViewPosition},
    {"RankingViewPosition", RankingViewPosition},
    {"RankingViewRange", RankingViewRange},
    {"RankingSetViewToMyRecord", RankingSetViewToMyRecord},
    {"RankingCheckMyRecord", RankingCheckMyRecord},
    {"RankingRowRank", RankingRowRank},
    {"RankingRowReplayFlg", RankingRowReplayFlg},
    {"RankingDetailDownloadStart", RankingDetailDownloadStart},
    {"RankingDetailDownloadState", RankingDetailDownloadState},
    {"RankingIsReadyDetailDownload", RankingIsReadyDetailDownload},
    {"RankingDetailDownloadError", RankingDetailDownloadError},
    {"RankingReplayDownloadStart", RankingReplayDownloadStart},
    {"RankingReplayDownloadState", RankingReplayDownloadState},
    {"RankingIsReadyReplayDownload", RankingIsReadyReplayDownload},
    {"RankingReplayDownloadError", RankingReplayDownloadError},
    {"RankingLastError", RankingLastError},
    {"OnlineRankingRowShowGamerCardUI", OnlineRankingRowShowGamerCardUI},
    {"OnlineEnabledAccountPlayRecord", OnlineEnabledAccountPlayRecord},
    {"GetAvatarSelectCount", GetAvatarSelectCount},
    {"UploadTimeAttackScore", UploadTimeAttackScore},
    {"UploadTimeAttackScoreIsBusy", UploadTimeAttackScoreIsBusy},
    {"UploadTimeAttackScoreLastError", UploadTimeAttackScoreLastError},
    {"SteamLeaderboardUploadIsBusy", SteamLeaderboardUploadIsBusy},
    {"CheckUserStats", CheckUserStats},
    {"ActivateVoiceChat", ActivateVoiceChat},
    {"DeactivateVoiceChat", DeactivateVoiceChat},
    {"Debug", Debug},
    {nullptr, nullptr},
};

}  // namespace application
