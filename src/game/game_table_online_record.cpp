// The "game" table's own online record: the local player's rank, skill levels and points, ranked
// and player-match records, the last ten results, the per-fighter online counters, the registered
// online team, the account name and the measured net level. Read-only: the figures are the
// progress record's online mirror, which the online services keep; the team is the owner
// settings', the net level the room's.
//
// 64-bit points go to the scripts as decimal text ("%lld"), the per-fighter counters as unsigned
// decimal text ("%u"): script numbers are 32-bit floats. A fighter index outside the fighter ids
// answers the empty answer of its function (0, or the text "0").
#include <cstdint>
#include <string>

#include "game/game_table_local.h"
#include "online/online_device.h"
#include "online/online_matching.h"
#include "save/game_progress.h"
#include "save/online_play_avatar_point.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnNumber;

// The account name shown while no account is signed in.
constexpr const char* kNoAccountName = "---";
// Levels are kept 0-based and shown 1-based.
constexpr int64_t kShownLevelBase = 1;

// The per-fighter counters in the record's order (`OnlinePlayAvatarPoint::actionCounts`).
enum FighterCounter : size_t {
    kUseCount,
    kBattleCount,
    kKoCount,
    kPerfectWinCount,
    kSuperSpecialFinishCount,
    kApexarFinishCount,
    kExSpecialUseCount,
    kSuperSpecialUseCount,
    kApexarUseCount,
    kHyperDriveUseCount,
};
static_assert(kHyperDriveUseCount + 1 == OnlinePlayAvatarPoint::kActionKindCount);

const GameProgress& Progress() { return GameProgress::Instance(); }

// 64-bit points as the signed decimal text the scripts read.
std::string PointsText(uint64_t points) { return std::to_string(static_cast<long long>(points)); }

// The fighter's online record for the fighter argument at index 1, or null outside the fighter
// ids.
const OnlinePlayAvatarPoint* FighterRecord(lua_State* L) {
    const int fighter = Integer(L, 1);
    return IsInside(fighter, GameProgress::kFighterCount) ? &Progress().onlineFighters[static_cast<size_t>(fighter)]
                                                          : nullptr;
}

// ---- the player's own figures ----

// A function answering the progress record's 32-bit online field as a number.
template <int32_t GameProgress::*Field>
int OnlineFigure(LuaStack* stack) {
    return ReturnInteger(stack->State(), Progress().*Field);
}

// A function answering the progress record's 0-based level field shown 1-based.
template <int32_t GameProgress::*Field>
int OnlineLevel(LuaStack* stack) {
    return ReturnInteger(stack->State(), int64_t{Progress().*Field} + kShownLevelBase);
}

// A function answering the progress record's 64-bit points field as "%lld" text.
template <uint64_t GameProgress::*Field>
int OnlinePoints(LuaStack* stack) {
    return ReturnText(stack->State(), PointsText(Progress().*Field));
}

// OnlineBattleCompleteRate() -> finished ranked matches per started in percent; -1 when none
// started.
int OnlineBattleCompleteRate(LuaStack* stack) {
    return ReturnInteger(stack->State(), Progress().GetBattleCompleteRate());
}

// OnlineBattleRecordPastTen(game) -> the 2-bit result (0 to 3) of game 0 to 9 of the last ten; 0
// for any other index, a negative one included.
int OnlineBattleRecordPastTen(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, RecordedGameResult(static_cast<uint32_t>(Progress().matchHistory), Integer(L, 1)));
}

// ---- per fighter ----

// OnlineCharSkillLevel(fighter) -> the level of the fighter's points, 1-based; 0 outside the
// fighter ids.
int OnlineCharSkillLevel(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlinePlayAvatarPoint* record = FighterRecord(L);
    return ReturnInteger(L, record ? int64_t{PlayerLevelFromPoints(record->points)} + kShownLevelBase : 0);
}

// OnlineCharSkill(fighter) -> the fighter's points as "%lld" text; "0" outside the fighter ids.
int OnlineCharSkill(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlinePlayAvatarPoint* record = FighterRecord(L);
    return ReturnText(L, PointsText(record ? record->points : 0));
}

// A function answering the fighter's counter as "%u" text; "0" outside the fighter ids.
template <FighterCounter Counter>
int OnlineCharCounter(LuaStack* stack) {
    lua_State* L = stack->State();
    const OnlinePlayAvatarPoint* record = FighterRecord(L);
    return ReturnText(L, std::to_string(record ? record->actionCounts[Counter] : 0u));
}

// ---- the team and the account ----

// The entry's fighter and colour are in range (compared unsigned: -1 is out of range).
bool IsValidTeamEntry(const OwnerSetting::TeamMember& entry) {
    return IsInside(entry.fighter, OwnerSetting::kFighterCount) &&
           IsInside(entry.colour, int64_t{OwnerSetting::kMaxTeamColour} + 1);
}

// OnlineOwnerTeamIcon(entry) -> the fighter id of the registered online team's entry 0 to 2; -1
// for any other entry and while any of the three entries is invalid.
int OnlineOwnerTeamIcon(LuaStack* stack) {
    lua_State* L = stack->State();
    const int index = Integer(L, 1);
    const OwnerSetting& owner = OwnerSetting::Instance();
    if (!IsInside(index, OwnerSetting::kTeamSize)) return ReturnInteger(L, kNoMember);
    for (int32_t n = 0; n < OwnerSetting::kTeamSize; ++n)
        if (!IsValidTeamEntry(owner.GetOnlineTeamMember(n))) return ReturnInteger(L, kNoMember);
    return ReturnInteger(L, owner.GetOnlineTeamMember(index).fighter);
}

// OnlineFightRate() -> the measured net level of the local player's room-member record, read
// unsigned (4: not measured).
int OnlineFightRate(LuaStack* stack) {
    return ReturnInteger(stack->State(), static_cast<uint32_t>(OnlineMatching::Instance().LocalPlayerData().netLevel));
}

// DeviceAccountName() -> the signed-in account's name; "---" while none is signed in.
int DeviceAccountName(LuaStack* stack) {
    const OnlineDevice& device = OnlineDevice::Instance();
    return ReturnText(stack->State(),
                      device.GetAccountStatus() == kAccountOnline ? device.GetPersonaName() : kNoAccountName);
}

}  // namespace

// The rows in the table's order.
const std::array<LuaLibEntry, kOnlineRecordFunctionCount> kOnlineRecordFunctions = {{
    {"OnlineFightRate", OnlineFightRate},
    {"DeviceAccountName", DeviceAccountName},
    {"OnlineOwnerTeamIcon", OnlineOwnerTeamIcon},
    {"OnlineRankIcon", OnlineFigure<&GameProgress::rank>},
    {"OnlineBestCharIcon", OnlineFigure<&GameProgress::bestFighter>},
    {"OnlineBattleRecordPastTen", OnlineBattleRecordPastTen},
    {"OnlinePlayerSkillLevel", OnlineLevel<&GameProgress::level>},
    {"OnlinePlayerSkillExp", OnlinePoints<&GameProgress::points>},
    {"OnlineBestCharSkillLevel", OnlineLevel<&GameProgress::bestFighterLevel>},
    {"OnlineBestCharSkillExp", OnlinePoints<&GameProgress::bestFighterPoints>},
    {"OnlineRankBattleRecordWin", OnlineFigure<&GameProgress::rankedWins>},
    {"OnlineRankBattleRecordLose", OnlineFigure<&GameProgress::rankedLosses>},
    {"OnlineMostConsecutiveWins", OnlineFigure<&GameProgress::bestWinStreak>},
    {"OnlineBattleCompleteRate", OnlineBattleCompleteRate},
    {"OnlinePlayerBattleRecordWin", OnlineFigure<&GameProgress::playerMatchWins>},
    {"OnlinePlayerBattleRecordLose", OnlineFigure<&GameProgress::playerMatchLosses>},
    {"OnlineCharSkillLevel", OnlineCharSkillLevel},
    {"OnlineCharSkill", OnlineCharSkill},
    {"OnlineCharBattleCount", OnlineCharCounter<kBattleCount>},
    {"OnlineCharKoCount", OnlineCharCounter<kKoCount>},
    {"OnlineCharPerfectWinCount", OnlineCharCounter<kPerfectWinCount>},
    {"OnlineCharSuperSpecialFinishCount", OnlineCharCounter<kSuperSpecialFinishCount>},
    {"OnlineCharApexarFinishCount", OnlineCharCounter<kApexarFinishCount>},
    {"OnlineCharExSpecialUseCount", OnlineCharCounter<kExSpecialUseCount>},
    {"OnlineCharSuperSpecialUseCount", OnlineCharCounter<kSuperSpecialUseCount>},
    {"OnlineCharApexarUseCount", OnlineCharCounter<kApexarUseCount>},
    {"OnlineCharHyperDriveUseCount", OnlineCharCounter<kHyperDriveUseCount>},
}};

}  // namespace application::game_table_detail
