// The insides of the script library "Online": the conventions its functions share (optional
// integers, flags, fixed stack tops, kind words, list indexes), the room-options table form, the
// room screen's updater, and the functions of the rooms and match parts that the registration in
// online_library.cpp lists.
#pragma once

#include <lauxlib.h>
#include <lua.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "online/online_matching.h"
#include "script/lua_library.h"
#include "script/script_arguments.h"

namespace application {

class OnlineDevice;
class OnlineSteamMatch;
class SteamStats;

namespace online_library_detail {

// ---- Conventions -------------------------------------------------------------------------------

using script_arguments::OptInteger;
using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::StrictInteger;
using script_arguments::Truth;

// Functions that read a fixed number of arguments first set the stack to that many slots: missing
// ones become nil, extra ones are dropped.
inline void SetTop(lua_State* L, int slots) { lua_settop(L, slots); }

// The position of the argument's word in the null-ended list; any other word raises the argument
// error "invalid option '<word>'".
inline int CheckKind(lua_State* L, int index, const char* const words[]) {
    return luaL_checkoption(L, index, nullptr, words);
}

// An index into a list of count entries; a negative index is out of range.
inline bool IsListed(int32_t index, int32_t count) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(count);
}

inline OnlineMatching& Front() { return OnlineMatching::Instance(); }

// In a room and its host.
inline bool IsRoomHost(const OnlineMatching& front) { return front.IsInRoom() && front.IsHost(); }

// ---- Room options as the scripts see them ---------------------------------------------------------

// Reads the options table at the index into the options (anything but a table leaves them); the
// "room_type" key may make a standard room private, never a private or ranked one public.
void ReadRoomOptions(lua_State* L, int index, RoomOptions& options);
// Pushes a new table with the options' eight keys.
void PushRoomOptions(lua_State* L, const RoomOptions& options);

// ---- Match flow ---------------------------------------------------------------------------------

// The answers of a delay measurement to the room's peer.
inline constexpr int32_t kDelayNoPeer = -3;
inline constexpr int32_t kDelayProbeSent = -2;
inline constexpr int32_t kDelayWaiting = -1;

// One step of measuring the delay to the session's peer: the net level once the timed probe came
// back (handed to the front, and a new pass starts at the next step), -1 while it is out, -2 when
// it was sent now, -3 without a peer.
int32_t MeasureGameDelayFromLobby(OnlineSteamMatch& session, OnlineMatching& front);

// A ranked battle begins: the signed-in player's ranked-matches-started count goes up, and the
// match counts are stored. Any kind but exactly "ranked", or no record, changes nothing.
void BeginOnlineBattle(std::string_view kind, OnlineDevice& device, SteamStats& stats);

// The room screen's movie kept up to date: the room's member count, and each position's voice
// state, net level, room message and readiness, compared with what the earlier updates reported,
// become UI events and the challenger and decide sounds. The game's updater keeps its values for
// the whole run.
class RoomScreenUpdater {
public:
    static RoomScreenUpdater& Instance();

    // force: send every event, whatever was reported before; watchNetLevel: a changed net level
    // also sends the position's data.
    void Update(OnlineMatching& front, bool force, bool watchNetLevel);

private:
    static constexpr int32_t kPositions = 2;

    struct Reported {
        bool voice = false;
        int32_t netLevel = 0;
        int32_t message = 0;
        bool ready = false;
    };

    // Sends the position's events; whether a readiness was shown.
    bool UpdatePosition(OnlineMatching& front, int32_t position, bool force, bool watchNetLevel);

    int32_t memberCount_ = 0;
    std::array<Reported, kPositions> reported_{};
};

// ---- The functions of the rooms part (online_library_rooms.cpp) --------------------------------

int MatchIsBusy(LuaStack* stack);
int MatchLastError(LuaStack* stack);
int MatchNewRoomOptionTable(LuaStack* stack);
int MatchShowRoomNameInputUI(LuaStack* stack);
int MatchIsRoomNameInputUIShown(LuaStack* stack);
int MatchCreateRoom(LuaStack* stack);
int MatchSearchRoom(LuaStack* stack);
int MatchShowGamerCardUIForSearchResult(LuaStack* stack);
int MatchRoomCount(LuaStack* stack);
int MatchJoinRoom(LuaStack* stack);
int MatchJoinInvitedRoom(LuaStack* stack);
int MatchLeaveRoom(LuaStack* stack);
int MatchIsInRoom(LuaStack* stack);
int MatchRoomFeature(LuaStack* stack);
int MatchRoomSearchResultDetail(LuaStack* stack);
int MatchRoomMemberCount(LuaStack* stack);
int MatchRoomMemberPlayerName(LuaStack* stack);
int MatchSetLocalPlayerRoomMessage(LuaStack* stack);
int MatchIsHost(LuaStack* stack);
int MatchRoomMemberExpulsion(LuaStack* stack);
int MatchActiveXPartyMemberCount(LuaStack* stack);
int MatchIsInviteOnly(LuaStack* stack);
int MatchReset(LuaStack* stack);

// ---- The functions of the match part (online_library_match.cpp) --------------------------------

int MatchConnectSession(LuaStack* stack);
int MatchIsSessionConnected(LuaStack* stack);
int MatchDisconnectSession(LuaStack* stack);
int MatchExchangeRoomMemberInfo(LuaStack* stack);
int MatchIsDataExchanged(LuaStack* stack);
int ResetSendDataExchangeFlags(LuaStack* stack);
int MatchGameReady(LuaStack* stack);
int MatchIsGameReady(LuaStack* stack);
int MatchResetPlayerReadiness(LuaStack* stack);
int MatchIsInGame(LuaStack* stack);
int MatchExchangeGamePlayerData(LuaStack* stack);
int MatchIsGamePlayerDataExchanged(LuaStack* stack);
int MatchBattleReady(LuaStack* stack);
int MatchLocalBattleReady(LuaStack* stack);
int MatchStartGameSync(LuaStack* stack);
int MatchIsGameSync(LuaStack* stack);
int MatchStopGameSync(LuaStack* stack);
int MatchIsGameSyncWaitFrame(LuaStack* stack);
int MatchEndGame(LuaStack* stack);
int MatchResetLastGameResult(LuaStack* stack);
int MatchIsWaitUploadReplay(LuaStack* stack);
int MatchSetReplayUploadPermit(LuaStack* stack);
int MatchRoomMemberIsVoiceEnabled(LuaStack* stack);
int MatchRankedMatchStarted(LuaStack* stack);
int OnlineBattleBegin(LuaStack* stack);
int MatchMeasureGameDelayFromLobby(LuaStack* stack);
int MatchMeasureGameDelayTimout(LuaStack* stack);
int MatchResetGameDelay(LuaStack* stack);
int MatchCullSlowRooms(LuaStack* stack);
int MatchRoomsAreReady(LuaStack* stack);
int ResetMemberGameReadyLobbyData(LuaStack* stack);
int AbandonOnlineGame(LuaStack* stack);
int MatchUpdateInRoomUIContents(LuaStack* stack);

// ---- The functions of the rankings part (online_library_rankings.cpp) --------------------------

int RankingStatus(LuaStack* stack);
int RankingIsBusy(LuaStack* stack);
int RankingReleaseView(LuaStack* stack);
int RankingSelectViewTable(LuaStack* stack);
int RankingScrollSize(LuaStack* stack);
int RankingToggleFriendFilter(LuaStack* stack);
int RankingIsFriendFilter(LuaStack* stack);
int RankingSetViewPosition(LuaStack* stack);
int RankingViewPosition(LuaStack* stack);
int RankingViewRange(LuaStack* stack);
int RankingSetViewToMyRecord(LuaStack* stack);
int RankingCheckMyRecord(LuaStack* stack);
int RankingRowRank(LuaStack* stack);
int RankingRowReplayFlg(LuaStack* stack);
int RankingDetailDownloadStart(LuaStack* stack);
int RankingDetailDownloadState(LuaStack* stack);
int RankingIsReadyDetailDownload(LuaStack* stack);
int RankingDetailDownloadError(LuaStack* stack);
int RankingReplayDownloadStart(LuaStack* stack);
int RankingReplayDownloadState(LuaStack* stack);
int RankingIsReadyReplayDownload(LuaStack* stack);
int RankingReplayDownloadError(LuaStack* stack);
int RankingLastError(LuaStack* stack);
int OnlineRankingRowShowGamerCardUI(LuaStack* stack);
int OnlineEnabledAccountPlayRecord(LuaStack* stack);
int GetAvatarSelectCount(LuaStack* stack);
int UploadTimeAttackScore(LuaStack* stack);
int UploadTimeAttackScoreIsBusy(LuaStack* stack);
int UploadTimeAttackScoreLastError(LuaStack* stack);
int SteamLeaderboardUploadIsBusy(LuaStack* stack);
int Debug(LuaStack* stack);

// ---- Statistics -----------------------------------------------------------------------------------

// Whether the statistics arrived; when not and `request` is set, asks for them (again only while
// signed off, when the request before could not have been answered).
bool CheckUserStats(SteamStats& stats, bool request);

}  // namespace online_library_detail
}  // namespace application
