// The script library "Replay": the menu and battle scripts' replay operations. The index the
// replay menu shows, saving, loading and deleting replay files, recording and playing back a
// match (the steps of replay_recording.h), and handing replays to and from leaderboard sharing.
//
// Conventions of every function: a position is an integer index into the index (0 = newest) read
// with Lua's integer conversion, 0 when absent or nil; flags are Lua truths. A function that needs
// the replay body, an index entry or a finished file read, and finds none, raises a Lua error that
// names it; nothing changes then. Render thread only, inside the script coroutine.
#include <lauxlib.h>
#include <lua.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/debug_log.h"
#include "save/contents_storage.h"
#include "save/replay_battle.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "save/replay_recording.h"
#include "save/save_libraries.h"
#include "save/storage_services.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using script_arguments::OptInteger;
using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::Truth;

// What a function finds missing.
constexpr const char* kNoBody =
    "no replay body in hand (InitReplayRecord, SetLoadReplayData or SetDownloadData makes one)";
constexpr const char* kNoEntry = "the replay index is empty (EntryReplayData makes an entry)";
constexpr const char* kNoFinishedRead =
    "no finished read of a replay file (LoadReplayData, then BusyCheckReplayFile until it answers false)";

// The stage id a recording takes without a stage argument.
constexpr const char* kBlankStage = "    ";
// What GetBattleWinnerPlayerId and GetReplayOnlineId always answer.
constexpr lua_Number kBattleWinnerPlayerId = 3;
constexpr lua_Number kOnlineId = 0;
// What InitReplayRecordCustomizeColor answers.
constexpr lua_Number kCustomizeColorAnswer = 0;
// Server seconds (since 1970) as a FILETIME (100 ns units since 1601).
constexpr uint64_t kFileTimeEpochSeconds = 11'644'473'600;
constexpr uint64_t kFileTimeUnitsPerSecond = 10'000'000;

ReplayManager& Store() { return ReplayManager::Instance(); }

// Raises the error of a function that misses what it needs.
int RaiseMissing(lua_State* L, const char* function, const char* missing) {
    return luaL_error(L, "Replay.%s: %s", function, missing);
}

// The entry at the position argument, or null outside the index.
const ReplayEntry* EntryAt(lua_State* L, int arg) {
    const int32_t position = OptInteger(L, arg, 0);
    const auto& entries = Store().Entries();
    return position >= 0 && static_cast<size_t>(position) < entries.size() ? &entries[static_cast<size_t>(position)]
                                                                           : nullptr;
}

// Pushes one number per side.
int ReturnSideNumbers(lua_State* L, const replay_steps::SideNumbers& numbers) {
    for (uint32_t value : numbers) lua_pushnumber(L, static_cast<lua_Number>(value));
    return static_cast<int>(numbers.size());
}

// InitReplayEntry(): the index empties.
int InitReplayEntry(LuaStack*) {
    Store().ClearIndex();
    return 0;
}

// InitReplayRecord(): a new body.
int InitReplayRecord(LuaStack*) {
    Store().NewBody();
    return 0;
}

// InitReplayRecordGame([stage = "    "]): recording: a new body and the match header.
int InitReplayRecordGame(LuaStack* stack) {
    lua_State* L = stack->State();
    size_t length = 0;
    const char* stage = luaL_optlstring(L, 1, kBlankStage, &length);
    replay_steps::InitReplayRecordGame(std::string_view(stage, length));
    return 0;
}

// InitReplayRecordAvatar(): recording writes both teams, playback rebuilds them.
int InitReplayRecordAvatar(LuaStack* stack) {
    if (!replay_steps::InitReplayRecordAvatar()) return RaiseMissing(stack->State(), "InitReplayRecordAvatar", kNoBody);
    return 0;
}

// InitReplayRecordCustomizeColor(...) -> 0: the custom colours travel with the teams.
int InitReplayRecordCustomizeColor(LuaStack* stack) { return ReturnNumber(stack->State(), kCustomizeColorAnswer); }

// InitReplayRecordRound([phase = 0]): the round-start state.
int InitReplayRecordRound(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!replay_steps::InitReplayRecordRound(OptInteger(L, 1, 0))) {
        return RaiseMissing(L, "InitReplayRecordRound", kNoBody);
    }
    return 0;
}

// StartReplayRecord() -> two numbers: the round's recording or playback begins.
int StartReplayRecord(LuaStack* stack) {
    lua_State* L = stack->State();
    replay_steps::SideNumbers answer{};
    if (!replay_steps::StartReplayRecord(answer)) return RaiseMissing(L, "StartReplayRecord", kNoBody);
    return ReturnSideNumbers(L, answer);
}

// StopReplayRecord() -> two numbers: the round ends.
int StopReplayRecord(LuaStack* stack) {
    lua_State* L = stack->State();
    replay_steps::SideNumbers answer{};
    if (!replay_steps::StopReplayRecord(answer)) return RaiseMissing(L, "StopReplayRecord", kNoBody);
    return ReturnSideNumbers(L, answer);
}

// IsReplayRecordFinalRound() -> in playback whether the round is the last recorded; else nothing.
int IsReplayRecordFinalRound(LuaStack* stack) {
    lua_State* L = stack->State();
    std::optional<bool> finalRound;
    if (!replay_steps::IsReplayRecordFinalRound(finalRound)) {
        return RaiseMissing(L, "IsReplayRecordFinalRound", kNoBody);
    }
    return finalRound ? ReturnBoolean(L, *finalRound) : 0;
}

// GetRoundResult() -> two numbers (which side lost a member, as 1) or two nils.
int GetRoundResult(LuaStack* stack) {
    lua_State* L = stack->State();
    std::optional<std::array<int32_t, 2>> result;
    if (!replay_steps::GetRoundResult(result)) return RaiseMissing(L, "GetRoundResult", kNoBody);
    for (int side = 0; side < 2; ++side) {
        if (result) {
            lua_pushnumber(L, static_cast<lua_Number>((*result)[static_cast<size_t>(side)]));
        } else {
            lua_pushnil(L);
        }
    }
    return 2;
}

// IsEnableSaveReplay() -> the kilobytes missing for one replay file (0: there is room).
int IsEnableSaveReplay(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(GetReplaySpaceShortfall()));
}

// LoadReplayData([position = 0]): the store reads that entry's file.
int LoadReplayData(LuaStack* stack) {
    Store().RequestLoad(static_cast<uint32_t>(OptInteger(stack->State(), 1, 0)));
    return 0;
}

// SaveReplayData(): the body goes to the front entry's file.
int SaveReplayData(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!Store().Body()) return RaiseMissing(L, "SaveReplayData", kNoBody);
    if (Store().Entries().empty()) return RaiseMissing(L, "SaveReplayData", kNoEntry);
    Store().SaveBody();
    return 0;
}

// FinalizeReplaySave() -> whether the file of the last SaveReplayData was written: the file buffer
// is freed, and the entry of a replay file that was not written leaves the index.
int FinalizeReplaySave(LuaStack* stack) { return ReturnBoolean(stack->State(), Store().FinishSave()); }

// FinalizeReplay(): the body and the file buffer are freed.
int FinalizeReplay(LuaStack*) {
    Store().ReleaseBody();
    return 0;
}

// SetLoadReplayData(): the file read becomes the body.
int SetLoadReplayData(LuaStack* stack) {
    if (!Store().TakeLoadedFile()) return RaiseMissing(stack->State(), "SetLoadReplayData", kNoFinishedRead);
    return 0;
}

// SetDownloadData(): the downloaded replay becomes the body.
int SetDownloadData(LuaStack*) {
    Store().TakeDownloadedReplay();
    return 0;
}

// SetUploadData(): the replay in hand takes the time of the match's upload decision.
int SetUploadData(LuaStack*) {
    const uint64_t seconds = ReplayOnlineSource::Slot().Get().UploadDecisionTime();
    Store().SetLoadedSaveTime((seconds + kFileTimeEpochSeconds) * kFileTimeUnitsPerSecond);
    return 0;
}

// LoadReplayHeader(), SaveReplayHeader(), SetLoadReplayHeader(): the header travels with the body.
int NoEffect(LuaStack*) { return 0; }

// BusyCheckReplayFile() -> whether the save-data store is busy.
int BusyCheckReplayFile(LuaStack* stack) {
    return ReturnBoolean(stack->State(), ContentsStorage::Instance().IsActive());
}

// TotalReplayCount() -> the index's entries.
int TotalReplayCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Store().Entries().size()));
}

// GetReplayAvatarMember([position = 0]) -> six fighter ids (side 0's members, then side 1's);
// zeros outside the index.
int GetReplayAvatarMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const ReplayEntry* entry = EntryAt(L, 1);
    for (int side = 0; side < kReplaySides; ++side) {
        for (int member = 0; member < kReplayMembers; ++member) {
            const int32_t fighter = entry ? entry->fighters[side][static_cast<size_t>(member)] : 0;
            lua_pushnumber(L, static_cast<lua_Number>(fighter));
        }
    }
    return kReplaySides * kReplayMembers;
}

// GetReplayOnlineUserName([position = 0]) -> two empty names.
int GetReplayOnlineUserName(LuaStack* stack) {
    lua_State* L = stack->State();
    OptInteger(L, 1, 0);
    lua_pushstring(L, "");
    lua_pushstring(L, "");
    return 2;
}

// GetReplaySaveTime([position = 0]) -> year, month, day, hour, minute in local time; zeros
// outside the index.
int GetReplaySaveTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const ReplayEntry* entry = EntryAt(L, 1);
    const std::array<int32_t, 5> fields =
        entry ? std::array<int32_t, 5>{entry->year, entry->month, entry->day, entry->hour, entry->minute}
              : std::array<int32_t, 5>{};
    for (int32_t value : fields) lua_pushnumber(L, static_cast<lua_Number>(value));
    return static_cast<int>(fields.size());
}

// GetReplayOnlineId([a], [b]) -> 0.
int GetReplayOnlineId(LuaStack* stack) {
    lua_State* L = stack->State();
    OptInteger(L, 1, 0);
    OptInteger(L, 2, 0);
    return ReturnNumber(L, kOnlineId);
}

// GetReplayRoundTime() -> the body's round time.
int GetReplayRoundTime(LuaStack* stack) {
    lua_State* L = stack->State();
    const ReplayBody* body = Store().Body();
    if (!body) return RaiseMissing(L, "GetReplayRoundTime", kNoBody);
    return ReturnNumber(L, static_cast<lua_Number>(body->roundTime));
}

// DeleteReplayData(): the file of the entry removed last is deleted.
int DeleteReplayData(LuaStack*) {
    Store().DeleteFile();
    return 0;
}

// DeleteReplayEntry([position = 0]): the entry (-1: the temporary one) leaves the index and its
// file is deleted.
int DeleteReplayEntry(LuaStack* stack) {
    Store().RemoveEntry(OptInteger(stack->State(), 1, 0));
    Store().DeleteFile();
    return 0;
}

// EntryReplayData(reuse slot, temporary) -> whether the body's entry joined the index.
int EntryReplayData(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!Store().Body()) return RaiseMissing(L, "EntryReplayData", kNoBody);
    return ReturnBoolean(L, Store().AddEntry(Truth(L, 1), Truth(L, 2)));
}

// IsEnableEntry() -> whether the index has room for a saved replay.
int IsEnableEntry(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Store().Entries().size() < static_cast<size_t>(ReplayManager::kIndexLimit));
}

// IsFailReplayData() -> whether the body fails the validity test (the failed check is logged).
int IsFailReplayData(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!Store().Body()) return RaiseMissing(L, "IsFailReplayData", kNoBody);
    const std::optional<std::string> failure = Store().FindInvalidity();
    if (failure) vorlin::DebugLog(vorlin::kLogGeneral) << "Replay: the replay is refused: " << *failure << "\n";
    return ReturnBoolean(L, failure.has_value());
}

// GetReplayStageId() -> in playback the body's four-byte stage id; else nothing.
int GetReplayStageId(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!ReplayBattle::Slot().Get().IsSceneMode(replay_steps::kPlaybackMode)) return 0;
    const ReplayBody* body = Store().Body();
    if (!body) return RaiseMissing(L, "GetReplayStageId", kNoBody);
    lua_pushlstring(L, body->stageId, sizeof(body->stageId));
    return 1;
}

// ExistReplayFile() -> the position of the entry saved with the replay in hand, -1 when none.
int ExistReplayFile(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Store().FindEntryBySaveTime()));
}

// GetBattleWinnerPlayerId() -> 3.
int GetBattleWinnerPlayerId(LuaStack* stack) { return ReturnNumber(stack->State(), kBattleWinnerPlayerId); }

}  // namespace

const LuaLibEntry kReplayLibraryEntries[] = {
    {"InitReplayEntry", InitReplayEntry},
    {"InitReplayRecord", InitReplayRecord},
    {"InitReplayRecordGame", InitReplayRecordGame},
    {"InitReplayRecordAvatar", InitReplayRecordAvatar},
    {"InitReplayRecordCustomizeColor", InitReplayRecordCustomizeColor},
    {"InitReplayRecordRound", InitReplayRecordRound},
    {"StartReplayRecord", StartReplayRecord},
    {"StopReplayRecord", StopReplayRecord},
    {"IsReplayRecordFinalRound", IsReplayRecordFinalRound},
    {"GetRoundResult", GetRoundResult},
    {"IsEnableSaveReplay", IsEnableSaveReplay},
    {"LoadReplayData", LoadReplayData},
    {"SaveReplayData", SaveReplayData},
    {"FinalizeReplaySave", FinalizeReplaySave},
    {"FinalizeReplay", FinalizeReplay},
    {"SetLoadReplayData", SetLoadReplayData},
    {"SetDownloadData", SetDownloadData},
    {"SetUploadData", SetUploadData},
    {"LoadReplayHeader", NoEffect},
    {"SaveReplayHeader", NoEffect},
    {"SetLoadReplayHeader", NoEffect},
    {"BusyCheckReplayFile", BusyCheckReplayFile},
    {"TotalReplayCount", TotalReplayCount},
    {"GetReplayAvatarMember", GetReplayAvatarMember},
    {"GetReplayOnlineUserName", GetReplayOnlineUserName},
    {"GetReplaySaveTime", GetReplaySaveTime},
    {"GetReplayOnlineId", GetReplayOnlineId},
    {"GetReplayRoundTime", GetReplayRoundTime},
    {"DeleteReplayData", DeleteReplayData},
    {"DeleteReplayEntry", DeleteReplayEntry},
    {"EntryReplayData", EntryReplayData},
    {"IsEnableEntry", IsEnableEntry},
    {"IsFailReplayData", IsFailReplayData},
    {"GetReplayStageId", GetReplayStageId},
    {"ExistReplayFile", ExistReplayFile},
    {"GetBattleWinnerPlayerId", GetBattleWinnerPlayerId},
    {nullptr, nullptr},
};

}  // namespace application
