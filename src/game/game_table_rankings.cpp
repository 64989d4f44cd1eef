// The "game" table's rankings: the leaderboard rows of the ranking browse's current view (rank,
// icon, flags, team values, points and name), and the detailed online record the browse has
// downloaded for one row's player, shown next to that player's replay. Read-only: they never start
// a board read or a download.
//
// A row index outside the current view answers the empty row. The detail functions answer the
// empty record (a fresh member record) until the browse's detail download has finished. 64-bit
// points go to the scripts as decimal text ("%lld"): script numbers are 32-bit floats.
#include <cstdint>
#include <string>
#include <string_view>

#include "game/game_table_local.h"
#include "online/ranking_browse.h"
#include "save/online_play_record.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;

// The level the ranking list shows for every row.
constexpr int32_t kShownRowLevel = 9;
// Fighter ids a registered team may hold.
constexpr int32_t kFighterIdCount = OnlinePlayRecord::kFighterCount;
constexpr int32_t kTeamSlots = OnlinePlayRecord::kTeamSize;
// The completion rate rounds to the nearest whole percent.
constexpr float kPercent = 100.0f;
constexpr float kHalfPercent = 0.005f;

std::string PointsText(int64_t points) { return std::to_string(static_cast<long long>(points)); }

const OnlineRankingBrowse& Browse() { return OnlineRankingBrowse::Instance(); }

// ---- rows ----

// A copy of the row of the current view at the index argument; the empty row outside the view.
RankingRow Row(lua_State* L) { return Browse().GetRow(Integer(L, 1)); }

// OnlineRankingRank(row) -> the row's rank.
int OnlineRankingRank(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, Row(L).rank);
}

// OnlineRankingPlayerIconID(row) -> the player icon in the icon word's low 15 bits.
int OnlineRankingPlayerIconID(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, Row(L).iconWord & RankingRow::kIconMask);
}

// OnlineRankingFriendFlg(row) -> false: the rows mark no friends.
int OnlineRankingFriendFlg(LuaStack* stack) { return ReturnBoolean(stack->State(), false); }

// A function answering whether the row's flag is set.
template <uint8_t Flag>
int RowFlag(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, (Row(L).flags & Flag) != 0);
}

// A function answering the row's 64-bit points field as "%lld" text.
template <int64_t RankingRow::*Field>
int RowPoints(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, PointsText(Row(L).*Field));
}

// OnlineRankingAcountName(row) -> the row's player name.
int OnlineRankingAcountName(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnText(L, Row(L).name);
}

// OnlineRankingAcountLevel(row) -> 9 for every row.
int OnlineRankingAcountLevel(LuaStack* stack) { return ReturnInteger(stack->State(), kShownRowLevel); }

// RankingRePlay_TeamMember(row, group, slot) -> the row's team value 3 x group + slot; -1 for a
// group outside 0 and 1 or a slot outside 0 to 2. All three arguments strict.
int RankingRePlay_TeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int row = StrictInteger(L, 1);
    const int group = StrictInteger(L, 2);
    const int slot = StrictInteger(L, 3);
    if (!IsInside(group, RankingRow::kTeamGroups) || !IsInside(slot, RankingRow::kTeamSlots))
        return ReturnInteger(L, kNoMember);
    const RankingRow copy = Browse().GetRow(row);
    return ReturnInteger(L, copy.team[static_cast<size_t>(group * RankingRow::kTeamSlots + slot)]);
}

// ---- the detail record ----

// The downloaded detail record once the browse's detail state says it has finished; the empty
// record before.
const OnlineRoomMember& DetailRecord() {
    static const OnlineRoomMember empty = OnlineRoomMember::Fresh();
    const OnlineRankingBrowse& browse = Browse();
    return browse.GetDetailState() == OnlineRankingBrowse::kDetailReady ? browse.GetDetailRecord() : empty;
}

OnlinePlayRecord Detail() { return DetailRecord().Card(); }

// A function answering the detail record's online field, read as As.
template <class As, auto Field>
int DetailFigure(LuaStack* stack) {
    return ReturnInteger(stack->State(), static_cast<As>(Detail().*Field));
}

// A function answering the detail record's points field as "%lld" text.
template <auto Field>
int DetailPoints(LuaStack* stack) {
    return ReturnText(stack->State(), PointsText(static_cast<int64_t>(Detail().*Field)));
}

// A function answering the level of the detail record's points field, 1-based.
template <auto Field>
int DetailLevel(LuaStack* stack) {
    return ReturnInteger(stack->State(), ShownPlayerLevel(Detail().*Field));
}

// RankingRePlay_RegMember(slot) -> the registered team's fighter id at slot 0 to 2; -1 for any
// other slot and for a stored id that is no fighter's. The slot is strict.
int RankingRePlay_RegMember(LuaStack* stack) {
    lua_State* L = stack->State();
    const int slot = StrictInteger(L, 1);
    if (!IsInside(slot, kTeamSlots)) return ReturnInteger(L, kNoMember);
    const int32_t fighter = static_cast<int8_t>(DetailRecord().team[static_cast<size_t>(slot)]);
    return ReturnInteger(L, IsInside(fighter, kFighterIdCount) ? fighter : kNoMember);
}

// RankingRePlay_BattleCompRate() -> finished ranked matches per started in percent, rounded to the
// nearest; 0 when none started.
int RankingRePlay_BattleCompRate(LuaStack* stack) {
    const float ratio = Detail().RankedCompletionRatio();
    return ReturnInteger(stack->State(), static_cast<int32_t>((ratio + kHalfPercent) * kPercent));
}

// RankingRePlay_BattleRecord(game) -> the 2-bit result of game 0 to 9 of the last ten; else 0.
int RankingRePlay_BattleRecord(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, RecordedGameResult(Detail().matchHistory, Integer(L, 1)));
}

using R = OnlinePlayRecord;

}  // namespace

// `OnlineRankingRatingPointTime` shows the same points as `OnlineRankingRatingPoint`.
// `RankingRePlay_PlayerSkillPoint` shows the rank experience beside the skill level.
const std::array<LuaLibEntry, kRankingFunctionCount> kRankingFunctions = {{
    {"OnlineRankingRank", OnlineRankingRank},
    {"OnlineRankingPlayerIconID", OnlineRankingPlayerIconID},
    {"OnlineRankingFriendFlg", OnlineRankingFriendFlg},
    {"OnlineRankingReplyayFlg", RowFlag<RankingRow::kReplayFlag>},
    {"OnlineRankingCurrentFlg", RowFlag<RankingRow::kCurrentFlag>},
    {"OnlineRankingRatingPoint", RowPoints<&RankingRow::ratingPoint>},
    {"OnlineRankingRatingPointTime", RowPoints<&RankingRow::ratingPoint>},
    {"OnlineRankingOption1", RowPoints<&RankingRow::option1>},
    {"OnlineRankingAcountName", OnlineRankingAcountName},
    {"OnlineRankingAcountLevel", OnlineRankingAcountLevel},
    {"RankingRePlay_RegMember", RankingRePlay_RegMember},
    {"RankingRePlay_RankIcon", DetailFigure<int32_t, &R::rank>},
    {"RankingRePlay_PlayerSkillLevel", DetailLevel<&R::playerPoints>},
    {"RankingRePlay_PlayerSkillPoint", DetailPoints<&R::rankPoints>},
    {"RankingRePlay_BestCharLevel", DetailLevel<&R::bestFighterPoints>},
    {"RankingRePlay_BestCharPoint", DetailPoints<&R::bestFighterPoints>},
    {"RankingRePlay_BestCharIcon", DetailFigure<int32_t, &R::bestFighterId>},
    {"RankingRePlay_RankMatchWinCount", DetailFigure<int32_t, &R::rankedWins>},
    {"RankingRePlay_RankMatchLoseCount", DetailFigure<int32_t, &R::rankedLosses>},
    {"RankingRePlay_MostConsecutiveWins", DetailFigure<int32_t, &R::bestWinStreak>},
    {"RankingRePlay_BattleCompRate", RankingRePlay_BattleCompRate},
    {"RankingRePlay_BattleRecord", RankingRePlay_BattleRecord},
    {"RankingRePlay_PlayerMatchWinCount", DetailFigure<int32_t, &R::playerMatchWins>},
    {"RankingRePlay_PlayerMatchLoseCount", DetailFigure<int32_t, &R::playerMatchLosses>},
    {"RankingRePlay_TeamMember", RankingRePlay_TeamMember},
}};

}  // namespace application::game_table_detail
