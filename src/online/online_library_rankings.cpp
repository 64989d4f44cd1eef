// The rankings part of the script library "Online": the ranking browse's views, pages, rows and
// downloads, the online record's answers, the time-attack score upload, and the debugging stub.
#include <cstdint>
#include <optional>
#include <string>

#include "base/debug_log.h"
#include "online/leaderboards.h"
#include "online/online_device.h"
#include "online/online_library_local.h"
#include "online/ranking_browse.h"
#include "save/online_play_record.h"
#include "script/script_number.h"

namespace application::online_library_detail {
namespace {

using script_arguments::LenientNumber;

// The online record's counter of how often a fighter was chosen.
constexpr size_t kSelectCounter = 0;
// The time-attack upload's fighter when the script names none.
constexpr int32_t kNoFighter = -1;

OnlineRankingBrowse& Browse() { return OnlineRankingBrowse::Instance(); }

// A row of the current page: 0 <= row < the page's size.
bool IsPageRow(int32_t row) { return row >= 0 && row < Browse().ViewRange(); }

int ReturnNothing() { return 0; }

}  // namespace

// ---- Views and pages ----------------------------------------------------------------------------

int RankingStatus(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().Status()); }

int RankingIsBusy(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Browse().Status() == OnlineRankingBrowse::kStatusReading);
}

int RankingReleaseView(LuaStack*) {
    Browse().Release();
    return ReturnNothing();
}

// RankingSelectViewTable(board): a number is truncated, a numeric string read as its number, any
// other value is board 0.
int RankingSelectViewTable(LuaStack* stack) {
    Browse().SelectView(ToIntegerPart(LenientNumber(stack->State(), 1)));
    return ReturnNothing();
}

int RankingScrollSize(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Browse().ScrollSize()));
}

int RankingToggleFriendFilter(LuaStack* stack) { return ReturnBoolean(stack->State(), Browse().ToggleFriendFilter()); }

int RankingIsFriendFilter(LuaStack* stack) { return ReturnBoolean(stack->State(), Browse().IsFriendFilter()); }

int RankingViewPosition(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Browse().ViewPosition()));
}

// RankingSetViewPosition([position]) -> the position the page now reads from.
int RankingSetViewPosition(LuaStack* stack) {
    Browse().SetViewPosition(OptInteger(stack->State(), 1, 0));
    return RankingViewPosition(stack);
}

int RankingViewRange(LuaStack* stack) {
    return ReturnNumber(stack->State(), static_cast<lua_Number>(Browse().ViewRange()));
}

int RankingSetViewToMyRecord(LuaStack*) {
    Browse().SetViewToMyRecord();
    return ReturnNothing();
}

// RankingCheckMyRecord() -> the player's own list position while the page shows it, else nil.
int RankingCheckMyRecord(LuaStack* stack) {
    const std::optional<int64_t> position = Browse().OwnPosition();
    if (!position) return ReturnNothing();
    return ReturnNumber(stack->State(), static_cast<lua_Number>(*position));
}

int RankingLastError(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().LastError()); }

// ---- Rows ---------------------------------------------------------------------------------------

int RankingRowRank(LuaStack* stack) {
    return ReturnNumber(stack->State(), Browse().GetRow(OptInteger(stack->State(), 1, 0)).rank);
}

int RankingRowReplayFlg(LuaStack* stack) {
    const RankingRow row = Browse().GetRow(OptInteger(stack->State(), 1, 0));
    return ReturnBoolean(stack->State(), (row.flags & RankingRow::kReplayFlag) != 0);
}

// There is no gamer card; the browse is made if needed.
int OnlineRankingRowShowGamerCardUI(LuaStack*) {
    Browse();
    return ReturnNothing();
}

// ---- Downloads ----------------------------------------------------------------------------------

int RankingDetailDownloadStart(LuaStack* stack) {
    const int32_t row = StrictInteger(stack->State(), 1);
    if (IsPageRow(row)) Browse().StartDetailRead(row);
    return ReturnNothing();
}

int RankingDetailDownloadState(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().GetDetailState()); }

int RankingIsReadyDetailDownload(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Browse().GetDetailState() != OnlineRankingBrowse::kDownloading);
}

int RankingDetailDownloadError(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().GetDetailError()); }

// RankingReplayDownloadStart(row): a row outside the page starts nothing and is logged.
int RankingReplayDownloadStart(LuaStack* stack) {
    const int32_t row = StrictInteger(stack->State(), 1);
    if (IsPageRow(row)) {
        Browse().StartReplayDownload(row);
    } else {
        vorlin::DebugLog(vorlin::kLogWarning)
            << "opps!! LuaRankingDownloadStart() invalid arg." << std::to_string(row) << "\n";
    }
    return ReturnNothing();
}

int RankingReplayDownloadState(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().ReplayState()); }

int RankingIsReadyReplayDownload(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Browse().ReplayState() != OnlineRankingBrowse::kDownloading);
}

int RankingReplayDownloadError(LuaStack* stack) { return ReturnNumber(stack->State(), Browse().ReplayError()); }

// ---- The online record --------------------------------------------------------------------------

int OnlineEnabledAccountPlayRecord(LuaStack* stack) {
    return ReturnBoolean(stack->State(), OnlineDevice::Instance().GetPlayRecord() != nullptr);
}

// GetAvatarSelectCount([fighter]) -> how often the fighter was chosen online; 0 without a fighter,
// a record, or for an id outside the fighters.
int GetAvatarSelectCount(LuaStack* stack) {
    lua_State* L = stack->State();
    if (!script_arguments::Given(L, 1)) return ReturnNumber(L, 0);
    const int32_t fighter = StrictInteger(L, 1);
    const OnlinePlayRecord* record = OnlineDevice::Instance().GetPlayRecord();
    if (!record || !IsListed(fighter, OnlinePlayRecord::kFighterCount)) return ReturnNumber(L, 0);
    return ReturnNumber(L, record->fighters[static_cast<size_t>(fighter)].actionCounts[kSelectCounter]);
}

// ---- Score uploads ------------------------------------------------------------------------------

// UploadTimeAttackScore([score], [fighter]): the uploader refuses a fighter id outside the fighters
// (the default -1 among them).
int UploadTimeAttackScore(LuaStack* stack) {
    lua_State* L = stack->State();
    OnlineRankingLocalGameScoreUploader::Instance().Upload(OptInteger(L, 1, 0), OptInteger(L, 2, kNoFighter));
    return ReturnNothing();
}

int UploadTimeAttackScoreIsBusy(LuaStack* stack) {
    return ReturnBoolean(stack->State(), OnlineRankingLocalGameScoreUploader::Instance().IsBusy());
}

int UploadTimeAttackScoreLastError(LuaStack* stack) {
    return ReturnNumber(stack->State(), OnlineRankingLocalGameScoreUploader::Instance().LastError());
}

int SteamLeaderboardUploadIsBusy(LuaStack* stack) {
    return ReturnBoolean(stack->State(), online_detail::SteamScoreUploader::Slot().Get().IsBusy());
}

// ---- Debugging ----------------------------------------------------------------------------------

// Debug(count, name, values...) -> its last argument; nothing else happens.
int Debug(LuaStack* stack) {
    lua_State* L = stack->State();
    if (lua_gettop(L) == 0) return ReturnNothing();
    lua_pushvalue(L, -1);
    return 1;
}

}  // namespace application::online_library_detail
