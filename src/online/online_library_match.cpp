// The match-flow functions of the script library "Online": the peer session and the member-record
// exchange, readiness, the player-data exchange, the lockstep, the end of a game and its replay
// upload, the delay to the room's peer, and the room screen's updater with its UI events and sounds.
#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "online/leaderboards.h"
#include "online/online_device.h"
#include "online/online_game_result.h"
#include "online/online_library_local.h"
#include "online/online_services.h"
#include "online/online_steam_match.h"
#include "online/steam_stats.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"

namespace application::online_library_detail {
namespace {

// The kind of battle that counts as a ranked match begun.
constexpr std::string_view kRankedBattleKind = "ranked";
// The two lowest bits of the match history: the last ranked match's result.
constexpr uint32_t kLastMatchMask = 3;
// The front's answer when the game's replay is to be uploaded, once the player agrees.
constexpr int32_t kReplayUploadAwaited = 2;
// The timed probe whose round trip gives the room's net level.
constexpr int kDelayProbeIndex = 0;

constexpr const char* kChallengerSound = "se_online_challenger";
constexpr const char* kDecideSound = "se_decide";

vorlin::DebugLogStream OnlineLog() { return vorlin::DebugLog(vorlin::kLogOnline); }

// The member record of the position: the room's record, or the local player's own.
const OnlineRoomMember& MemberRecord(const OnlineMatching& front, int32_t position) {
    if (front.IsInRoom() && position < front.GetRoomMemberCount()) return front.GetRoomMember(position);
    return front.LocalPlayerData();
}

// The local member's position: the owner's on the host, the guest's otherwise.
int32_t LocalPosition(const OnlineMatching& front) {
    return front.IsHost() ? OnlineMatching::kOwnerPosition : OnlineMatching::kGuestPosition;
}

// Whether the voice of the position's side is on.
bool IsVoiceOn(const OnlineMatching& front, int32_t position) {
    return front.IsVoiceActive(position == LocalPosition(front) ? OnlineMatching::kLocalVoice
                                                                : OnlineMatching::kPeerVoice);
}

bool IsReady(const OnlineRoomMember& member) { return member.readiness > OnlineRoomMember::kWait; }

// A UI event with number arguments.
void Broadcast(const char* event, std::initializer_list<double> values) {
    const std::vector<GFX_Value> arguments(values.begin(), values.end());
    BroadcastUIEvent(event, arguments.data(), static_cast<int>(arguments.size()));
}

}  // namespace

// ---- Session and member records -------------------------------------------------------------------

int MatchConnectSession(LuaStack*) {
    Front().ConnectSession();
    return 0;
}

int MatchIsSessionConnected(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsSessionConnected()); }

int MatchDisconnectSession(LuaStack*) {
    Front().DisconnectSession();
    return 0;
}

int MatchExchangeRoomMemberInfo(LuaStack*) {
    Front().ExchangeRoomMemberInfo();
    return 0;
}

int MatchIsDataExchanged(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsDataExchanged()); }

int ResetSendDataExchangeFlags(LuaStack*) {
    OnlineSteamMatch::Instance().ClearPendingSent();
    return 0;
}

// ---- Readiness and player data ------------------------------------------------------------------

// MatchGameReady([ready]): a boolean declares readiness in a room before its game; the answer is
// whether the local member is ready.
int MatchGameReady(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 1);
    OnlineMatching& front = Front();
    if (lua_isboolean(L, 1))
        front.GameReadyFromFront(lua_toboolean(L, 1) != 0);
    else if (!lua_isnil(L, 1))
        return luaL_error(L, "invalid parameter");
    return ReturnBoolean(L, IsReady(front.LocalPlayerData()));
}

int MatchIsGameReady(LuaStack* stack) { return ReturnBoolean(stack->State(), IsReady(Front().LocalPlayerData())); }

int MatchResetPlayerReadiness(LuaStack*) {
    Front().ResetPlayerReadiness();
    return 0;
}

int MatchIsInGame(LuaStack* stack) {
    const OnlineMatching& front = Front();
    return ReturnBoolean(stack->State(), front.IsInRoom() && front.IsInGame());
}

int MatchExchangeGamePlayerData(LuaStack*) {
    Front().ExchangePlayerDataFromFront();
    return 0;
}

int MatchIsGamePlayerDataExchanged(LuaStack* stack) {
    const OnlineMatching& front = Front();
    return ReturnBoolean(stack->State(), front.IsInRoom() && front.IsGamePlayerDataExchanged());
}

// MatchBattleReady([ready]): true declares the local battle ready; the answers are the two
// positions' battle readiness.
int MatchBattleReady(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 1);
    OnlineMatching& front = Front();
    if (Truth(L, 1)) {
        OnlineLog() << "local player battle ready.\n";
        front.SetLocalBattleReadyFromFront();
    }
    lua_pushboolean(L, front.IsBattleReady(OnlineMatching::kOwnerPosition));
    lua_pushboolean(L, front.IsBattleReady(OnlineMatching::kGuestPosition));
    return 2;
}

int MatchLocalBattleReady(LuaStack* stack) {
    const OnlineMatching& front = Front();
    return ReturnBoolean(stack->State(), front.IsInRoom() && front.IsLocalBattleReady());
}

// ---- Lockstep -------------------------------------------------------------------------------------

int MatchStartGameSync(LuaStack*) {
    Front().StartGameSyncFromFront();
    return 0;
}

int MatchIsGameSync(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().IsRoomGameSync()); }

int MatchStopGameSync(LuaStack*) {
    OnlineMatching& front = Front();
    if (front.IsRoomGameSync()) front.StopGameSync();
    return 0;
}

int MatchIsGameSyncWaitFrame(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Front().IsRoomGameSyncWaitFrame());
}

// ---- End of a game and its replay ---------------------------------------------------------------

// Ends the room's game with the battle's result, ranked when the room (or the first search result)
// is.
int MatchEndGame(LuaStack*) {
    OnlineMatching& front = Front();
    const bool ranked = front.GetCurrentRoomOptions().kind == kRoomRanked;
    const OnlineGameResult result = BuildOnlineGameResult(BattleProfile::Instance(), front.IsHost(), ranked);
    front.EndGameFromFront(result);
    return 0;
}

int MatchResetLastGameResult(LuaStack*) {
    Front().ResetLastGameResult();
    return 0;
}

// Whether the game's replay waits for the player's upload decision: only after a won ranked match,
// while undecided, in the room's game.
int MatchIsWaitUploadReplay(LuaStack* stack) {
    OnlineMatching& front = Front();
    const bool won =
        (front.LocalPlayerData().Card().matchHistory & kLastMatchMask) == static_cast<uint32_t>(kOnlineResultWin);
    const bool waits = won && front.GetReplayUploadDecision() == OnlineMatching::kUploadUndecided && front.IsInRoom() &&
                       front.IsInGame() && front.IsWaitUploadReplay() == kReplayUploadAwaited;
    return ReturnBoolean(stack->State(), waits);
}

// MatchSetReplayUploadPermit([permitted]): the player's decision on uploading the game's replay.
int MatchSetReplayUploadPermit(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 1);
    Front().SetReplayUploadPermit(Truth(L, 1));
    return 0;
}

// ---- Voice and ranked matches -------------------------------------------------------------------

// MatchRoomMemberIsVoiceEnabled([position]): whether that side's voice is on.
int MatchRoomMemberIsVoiceEnabled(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, IsVoiceOn(Front(), OptInteger(L, 1, 0)));
}

int MatchRankedMatchStarted(LuaStack*) {
    OnlineMatching& front = Front();
    if (front.IsInRoom() && front.GetRoomSettings().kind == kRoomRanked) front.SetRankedMatchStarted();
    return 0;
}

void BeginOnlineBattle(std::string_view kind, OnlineDevice& device, SteamStats& stats) {
    if (kind != kRankedBattleKind) return;
    OnlinePlayRecord* record = device.GetPlayRecord();
    if (record == nullptr) return;
    record->rankedStarted = std::min(record->rankedStarted + 1, OnlinePlayRecord::kCountLimit);
    stats.StoreMatchCounts(*record);
    SteamLeaderboardDetails::Instance().CheckMonthlyBoard();
}

// OnlineBattleBegin(kind): a battle of the kind begins.
int OnlineBattleBegin(LuaStack* stack) {
    lua_State* L = stack->State();
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    size_t length = 0;
    const char* kind = lua_tolstring(L, 1, &length);
    BeginOnlineBattle(std::string_view(kind, length), OnlineDevice::Instance(), SteamStats::Instance());
    return 0;
}

// ---- Delay to the room's peer ---------------------------------------------------------------------

int32_t MeasureGameDelayFromLobby(OnlineSteamMatch& session, OnlineMatching& front) {
    int32_t answer = kDelayProbeSent;
    if (session.IsProbePassActive()) {
        const uint64_t roundTrip = session.RoundTripMs(kDelayProbeIndex);
        answer = roundTrip == 0 ? kDelayWaiting : NetLevelFromRtt(static_cast<uint32_t>(roundTrip));
    }
    const shim::online::OnlineId peer = session.GetPeer();
    if (answer == kDelayProbeSent) {
        if (shim::online::is_user_id(peer)) {
            session.ResetDelayProbes();
            session.SendDelayProbe(true, kDelayProbeIndex, peer);
        } else {
            answer = kDelayNoPeer;
        }
    } else if (answer != kDelayWaiting) {
        session.ResetDelayProbes();
        front.SetMeasuredNetLevel(answer);
    }
    return answer;
}

int MatchMeasureGameDelayFromLobby(LuaStack* stack) {
    return ReturnNumber(stack->State(), MeasureGameDelayFromLobby(OnlineSteamMatch::Instance(), Front()));
}

int MatchMeasureGameDelayTimout(LuaStack*) {
    Front().MeasureGameDelayTimeout();
    OnlineSteamMatch::Instance().ResetDelayProbes();
    return 0;
}

int MatchResetGameDelay(LuaStack*) {
    OnlineSteamMatch::Instance().ResetDelayProbes();
    Front().ResetGameDelay();
    return 0;
}

int MatchCullSlowRooms(LuaStack*) {
    Front().CullSlowRooms();
    return 0;
}

int MatchRoomsAreReady(LuaStack* stack) { return ReturnBoolean(stack->State(), Front().RoomsAreReady()); }

int ResetMemberGameReadyLobbyData(LuaStack*) {
    Front().ResetMemberGameReadyLobbyData();
    return 0;
}

int AbandonOnlineGame(LuaStack*) {
    Front().AbandonOnlineGame();
    return 0;
}

// ---- The room screen ------------------------------------------------------------------------------

RoomScreenUpdater& RoomScreenUpdater::Instance() {
    static RoomScreenUpdater updater;
    return updater;
}

void RoomScreenUpdater::Update(OnlineMatching& front, bool force, bool watchNetLevel) {
    const int32_t count = front.IsBusy() ? 0 : front.GetRoomMemberCount();
    if (count != memberCount_ || force) {
        OnlineLog() << "room member count change detected.\n";
        if (!front.IsBusy() && front.GetRoomMemberCount() == kPositions) {
            Broadcast("eventSetDetailDataWindow", {});
            if (IsRoomHost(front) && !force && !PlatformNotify::Instance().IsSystemUIShown())
                PostScriptSoundEvent(kChallengerSound);
        }
        force = true;
    }
    memberCount_ = front.IsBusy() ? 0 : front.GetRoomMemberCount();
    if (force) {
        OnlineLog() << "notify room info to UI\n";
        Broadcast("eventSetRoomData", {});
    }
    bool readinessShown = false;
    for (int32_t position = 0; position < kPositions; ++position)
        readinessShown = UpdatePosition(front, position, force, watchNetLevel) || readinessShown;
    if (!readinessShown) return;
    for (int32_t position = 0; position < kPositions; ++position) {
        if (!IsReady(MemberRecord(front, position))) PostScriptSoundEvent(kDecideSound);
    }
}

bool RoomScreenUpdater::UpdatePosition(OnlineMatching& front, int32_t position, bool force, bool watchNetLevel) {
    if (front.IsBusy() || position >= front.GetRoomMemberCount()) {
        if (force) {
            (vorlin::DebugLog(vorlin::kLogWarning) << "notify room member data invisible to UI").WriteHex(position)
                << "\n";
            Broadcast("eventSetPlayerDataVisible", {double(position)});
        }
        return false;
    }
    Reported& reported = reported_[static_cast<size_t>(position)];
    const OnlineRoomMember& member = MemberRecord(front, position);
    const bool voice = IsVoiceOn(front, position);
    bool changed = false;
    if (voice != reported.voice) {
        (OnlineLog() << "voice status change detected.")
                .WriteHex(position)
                .WriteHex(member.flags & OnlineRoomMember::kVoiceEnabledFlag)
            << "\n";
        changed = true;
    }
    if (watchNetLevel && member.netLevel != reported.netLevel) {
        (OnlineLog() << "net level change detected.").WriteHex(position).WriteHex(member.netLevel) << "\n";
        changed = true;
    }
    reported.voice = voice;
    reported.netLevel = member.netLevel;
    if (force || changed) {
        (OnlineLog() << "notify room member info to UI.").WriteHex(position) << "\n";
        Broadcast("eventSetPlayerData", {double(position)});
    }

    const int32_t message = member.message;
    const bool messageChanged = message != reported.message;
    if (messageChanged) {
        reported.message = message;
        (OnlineLog() << "room message change detected.").WriteHex(position).WriteHex(message) << "\n";
    }
    if (force || messageChanged) {
        (OnlineLog() << "room message send.").WriteHex(position).WriteHex(message) << "\n";
        Broadcast("eventSetOnlineMessage", {double(position), double(message)});
    }

    const bool ready = IsReady(member);
    const bool readyChanged = ready != reported.ready;
    if (readyChanged) {
        reported.ready = ready;
        (OnlineLog() << "room member ready change detected.").WriteHex(position).WriteHex(ready) << "\n";
    }
    if (!force && !readyChanged) return false;
    (OnlineLog() << "notify room member ready to UI").WriteHex(position).WriteHex(ready) << "\n";
    Broadcast("eventSetPreparation", {double(position), ready ? 1.0 : 0.0});
    return ready;
}

// MatchUpdateInRoomUIContents(force, watch net level): brings the room screen up to date.
int MatchUpdateInRoomUIContents(LuaStack* stack) {
    lua_State* L = stack->State();
    SetTop(L, 2);
    RoomScreenUpdater::Instance().Update(Front(), Truth(L, 1), Truth(L, 2));
    return 0;
}

}  // namespace application::online_library_detail
