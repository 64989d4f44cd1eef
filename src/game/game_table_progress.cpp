// The "game" table's progress, gallery and records: the gallery's and the custom icons' open and
// new marks, the trophies and the trials, the fighters' use counts, survival counts and best
// times, the score and time-attack rankings, the completion rates the screens show, the play time
// and the now-loading mark. Everything lives in the progress record, which saves and loads it;
// these functions only read it and set its marks in memory.
//
// Every gallery visual and every custom icon counts as open: the whole gallery and icon set are
// available; the stored open flags serve the saved record only. An index outside its range (a
// visual, icon, trophy, fighter, trial, ranking row or row position) gives the function's empty
// answer (false, 0 or the text "0") and writes nothing.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "game/game_table_local.h"
#include "save/game_progress.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::Truth;

// The gallery visuals and custom icons the screens show (the record keeps flags for more visuals).
constexpr int32_t kVisualCount = GameProgress::kGalleryArtCount;
constexpr int32_t kIconCount = GameProgress::kCustomIconCount;
constexpr int32_t kTrophyCount = GameProgress::kInvitationCount;
constexpr int32_t kFighterCount = GameProgress::kFighterCount;
constexpr int32_t kTrialCount = GameProgress::kTrialCount;
constexpr int32_t kRankingRows = GameProgress::kRankingRows;
// A score-ranking row's values: the three members' fighter ids, then the score.
constexpr int32_t kScoreRowValues = GameProgress::kTeamMembers + 1;

// The visuals, icons and fighters the completion rates leave out.
constexpr int32_t kRateSkippedVisuals[] = {33, 34, 35, 71, 72, 73, 94, 95, 96};
constexpr int32_t kRateSkippedIcons[] = {34, 35, 36, 72, 73, 74, 110, 111, 112};
constexpr int32_t kRateSkippedFighters[] = {25, 26};

constexpr int32_t kFullRate = 100;
// The online record's counter of the fighter's online uses.
constexpr size_t kOnlineUseCounter = 0;
// A best time of 0 or all ones holds no record; it answers the no-time value.
constexpr uint32_t kNoTime = GameProgress::kNoTime;

// The play time's text: hours in four places, minutes and seconds in two.
constexpr const char* kPlayTimeFormat = "%4d:%02d:%02d";
constexpr uint32_t kSecondsPerMinute = 60;
constexpr uint32_t kSecondsPerHour = 3600;

GameProgress& Progress() { return GameProgress::Instance(); }

// The integer argument at the index when it is inside 0 to count - 1.
std::optional<size_t> IndexArgument(lua_State* L, int index, int64_t count) {
    const int value = Integer(L, index);
    return IsInside(value, static_cast<uint64_t>(count)) ? std::optional<size_t>(static_cast<size_t>(value))
                                                         : std::nullopt;
}

// Whole percent of count among total, rounded down.
int32_t Percent(int32_t count, int32_t total) {
    return total > 0 ? static_cast<int32_t>(int64_t{count} * kFullRate / total) : 0;
}

// The index is one of the skipped ones.
template <size_t N>
bool IsSkipped(const int32_t (&skipped)[N], int32_t index) {
    return std::find(std::begin(skipped), std::end(skipped), index) != std::end(skipped);
}

// ---- marks ----

// Every gallery visual is available, whatever its stored flag holds.
bool IsVisualOpen(int32_t /*visual*/) { return true; }

// Reads the index argument and, with two or more arguments, stores the truth of the second as the
// mark at the index. Answers the index, or nothing (storing nothing) outside the marks.
template <size_t N>
std::optional<size_t> SetMark(lua_State* L, std::array<uint8_t, N>& marks, int32_t count) {
    const std::optional<size_t> index = IndexArgument(L, 1, std::min<int64_t>(count, N));
    if (index && lua_gettop(L) >= 2) {
        lua_settop(L, 2);
        marks[*index] = Truth(L, 2) ? 1 : 0;
    }
    return index;
}

// GalleryOpenVisual(visual [, open]) -> true for a visual 0 to 112 (the whole gallery is open);
// false, storing nothing, for any other.
int GalleryOpenVisual(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> visual = SetMark(L, Progress().galleryOpen, kVisualCount);
    return ReturnBoolean(L, visual && IsVisualOpen(static_cast<int32_t>(*visual)));
}

// GalleryNewVisual(visual [, new]) -> the visual's new mark; false, storing nothing, outside the
// visuals.
int GalleryNewVisual(LuaStack* stack) {
    lua_State* L = stack->State();
    GameProgress& progress = Progress();
    const std::optional<size_t> visual = SetMark(L, progress.galleryNew, kVisualCount);
    return ReturnBoolean(L, visual && progress.galleryNew[*visual] != 0);
}

// CustomOpenIcon(icon [, open]) -> the record's open test for an icon 0 to 182; false, storing
// nothing, for any other.
int CustomOpenIcon(LuaStack* stack) {
    lua_State* L = stack->State();
    GameProgress& progress = Progress();
    const std::optional<size_t> icon = SetMark(L, progress.customIconOpen, kIconCount);
    return ReturnBoolean(L, icon && progress.IsCustomIconOpen(static_cast<int32_t>(*icon)));
}

// CustomNewIcon(icon [, new]) -> the icon's new mark; false, storing nothing, outside the icons.
int CustomNewIcon(LuaStack* stack) {
    lua_State* L = stack->State();
    GameProgress& progress = Progress();
    const std::optional<size_t> icon = SetMark(L, progress.customIconNew, kIconCount);
    return ReturnBoolean(L, icon && progress.customIconNew[*icon] != 0);
}

// TrophyFlg(trophy) -> the trophy's flag (0 to 46); false for any other.
int TrophyFlg(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_settop(L, 1);
    const std::optional<size_t> trophy = IndexArgument(L, 1, kTrophyCount);
    return ReturnBoolean(L, trophy && Progress().galleryInvitation[*trophy] != 0);
}

// ProgressDataNowLoading([flag]) -> the now-loading mark, after storing a boolean first argument
// (any other value leaves it).
int ProgressDataNowLoading(LuaStack* stack) {
    lua_State* L = stack->State();
    uint8_t& loading = Progress().dataLoading;
    if (lua_type(L, 1) == LUA_TBOOLEAN) loading = lua_toboolean(L, 1) ? 1 : 0;
    return ReturnBoolean(L, loading != 0);
}

// ---- trials ----

// The fighter's cleared trials.
int32_t ClearedTrials(size_t fighter) {
    const auto& trials = Progress().trialClear[fighter];
    return static_cast<int32_t>(std::count_if(trials.begin(), trials.end(), [](uint8_t flag) { return flag != 0; }));
}

// IsTrialMissionCleared(fighter, trial) -> the trial's clear flag; false outside the fighters or
// the trials 0 to 9.
int IsTrialMissionCleared(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    const std::optional<size_t> trial = IndexArgument(L, 2, kTrialCount);
    return ReturnBoolean(L, fighter && trial && Progress().trialClear[*fighter][*trial] != 0);
}

// ProgressTrialCompRate(fighter) -> percent of the fighter's ten trials cleared; 0 outside the
// fighters.
int ProgressTrialCompRate(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    return ReturnInteger(L, fighter ? Percent(ClearedTrials(*fighter), kTrialCount) : 0);
}

// ProgressTotalTrialCompRate() -> percent of the trials cleared over the fighters the rates count.
int ProgressTotalTrialCompRate(LuaStack* stack) {
    int32_t cleared = 0;
    int32_t total = 0;
    for (int32_t fighter = 0; fighter < kFighterCount; ++fighter) {
        if (IsSkipped(kRateSkippedFighters, fighter)) continue;
        cleared += ClearedTrials(static_cast<size_t>(fighter));
        total += kTrialCount;
    }
    return ReturnInteger(stack->State(), Percent(cleared, total));
}

// ---- gallery and icon rates ----

// Percent of the indices 0 to count - 1, the skipped ones left out, that pass the open test.
template <size_t N, class IsOpen>
int32_t OpenRate(int32_t count, const int32_t (&skipped)[N], IsOpen isOpen) {
    int32_t open = 0;
    int32_t total = 0;
    for (int32_t index = 0; index < count; ++index) {
        if (IsSkipped(skipped, index)) continue;
        ++total;
        if (isOpen(index)) ++open;
    }
    return Percent(open, total);
}

// ProgressGalleryOpenRate() -> percent of the counted gallery visuals open.
int ProgressGalleryOpenRate(LuaStack* stack) {
    return ReturnInteger(stack->State(), OpenRate(kVisualCount, kRateSkippedVisuals, IsVisualOpen));
}

// ProgressIconOpenRate() -> percent of the counted custom icons open.
int ProgressIconOpenRate(LuaStack* stack) {
    const GameProgress& progress = Progress();
    return ReturnInteger(stack->State(), OpenRate(kIconCount, kRateSkippedIcons,
                                                  [&](int32_t icon) { return progress.IsCustomIconOpen(icon); }));
}

// ---- fighters ----

// The fighter's online use count.
int64_t OnlineUses(size_t fighter) { return Progress().onlineFighters[fighter].actionCounts[kOnlineUseCounter]; }

// GetUseCharacterAmount(fighter), ProgressTotalUsedCharacter(fighter) -> the fighter's offline and
// online use counts together; 0 outside the fighters.
int TotalUses(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    return ReturnInteger(L, fighter ? Progress().localUseCount[*fighter] + OnlineUses(*fighter) : 0);
}

// GetOnlineUseCharacterAmount(fighter) -> the fighter's online use count; 0 outside the fighters.
int GetOnlineUseCharacterAmount(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    return ReturnInteger(L, fighter ? OnlineUses(*fighter) : 0);
}

// ProgressSurvival(fighter) -> the fighter's survival count; 0 outside the fighters.
int ProgressSurvival(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    return ReturnInteger(L, fighter ? Progress().survivalScore[*fighter] : 0);
}

// The largest survival count, read unsigned, and the lowest fighter id holding it; 0 and fighter
// 0 while every count is 0.
struct BestSurvival {
    uint32_t count = 0;
    int32_t fighter = 0;
};
BestSurvival FindBestSurvival() {
    BestSurvival best;
    const auto& counts = Progress().survivalScore;
    for (int32_t fighter = 0; fighter < kFighterCount; ++fighter) {
        const uint32_t count = static_cast<uint32_t>(counts[static_cast<size_t>(fighter)]);
        if (count > best.count) best = {count, fighter};
    }
    return best;
}

// ProgressBestSurvival() -> the largest survival count.
int ProgressBestSurvival(LuaStack* stack) { return ReturnInteger(stack->State(), FindBestSurvival().count); }

// ProgressBestSurvivalChar() -> the fighter holding the largest survival count.
int ProgressBestSurvivalChar(LuaStack* stack) { return ReturnInteger(stack->State(), FindBestSurvival().fighter); }

// ProgressTimeAttackCharBest(fighter) -> the fighter's best time; 4294967295 (a script number, so
// 4294967296) while it holds none; 0 outside the fighters.
int ProgressTimeAttackCharBest(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<size_t> fighter = IndexArgument(L, 1, kFighterCount);
    if (!fighter) return ReturnInteger(L, 0);
    const uint32_t best = Progress().timeAttackBest[*fighter];
    return ReturnInteger(L, best == 0 ? kNoTime : best);
}

// ---- rankings ----

// The score-ranking row of the row argument, or null outside the ten rows.
const GameProgress::ScoreRankingEntry* ScoreRow(lua_State* L) {
    const std::optional<size_t> row = IndexArgument(L, 1, kRankingRows);
    return row ? &Progress().scoreRanking[*row] : nullptr;
}

// The time-attack row of the row argument, or null outside the ten rows.
const GameProgress::TimeRankingEntry* TimeRow(lua_State* L) {
    const std::optional<size_t> row = IndexArgument(L, 1, kRankingRows);
    return row ? &Progress().timeRanking[*row] : nullptr;
}

// ScoreRankingTeamMember(row, position), ProgressScoreTeamIcon(row, position) -> the row's value
// at the position: 0 to 2 the members' fighter ids, 3 the score (signed); 0 outside the rows or
// positions.
int ScoreRowValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::ScoreRankingEntry* row = ScoreRow(L);
    const std::optional<size_t> position = IndexArgument(L, 2, kScoreRowValues);
    if (!row || !position) return ReturnInteger(L, 0);
    return ReturnInteger(
        L, *position < row->fighters.size() ? row->fighters[*position] : static_cast<int32_t>(row->score));
}

// ScoreRankingScore(row) -> the row's score as signed decimal text; "0" outside the rows.
int ScoreRankingScore(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::ScoreRankingEntry* row = ScoreRow(L);
    return ReturnText(L, std::to_string(row ? static_cast<int32_t>(row->score) : 0));
}

// ProgressScore(row) -> the row's score as unsigned decimal text; "0" outside the rows.
int ProgressScore(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::ScoreRankingEntry* row = ScoreRow(L);
    return ReturnText(L, std::to_string(row ? row->score : 0u));
}

// TimeAttackRankingCharacter(row) -> the row's fighter id read unsigned; 0 outside the rows.
int TimeAttackRankingCharacter(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::TimeRankingEntry* row = TimeRow(L);
    return ReturnInteger(L, row ? static_cast<uint32_t>(row->fighter) : 0u);
}

// ProgressTimeAttackChar(row) -> the row's fighter id read signed; 0 outside the rows.
int ProgressTimeAttackChar(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::TimeRankingEntry* row = TimeRow(L);
    return ReturnInteger(L, row ? row->fighter : 0);
}

// TimeAttackRankingScore(row) -> the row's time as unsigned decimal text; "0" outside the rows.
int TimeAttackRankingScore(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::TimeRankingEntry* row = TimeRow(L);
    return ReturnText(L, std::to_string(row ? row->time : 0u));
}

// ProgressTimeAttack(row) -> the row's time read signed (no time reads -1); 0 outside the rows.
int ProgressTimeAttack(LuaStack* stack) {
    lua_State* L = stack->State();
    const GameProgress::TimeRankingEntry* row = TimeRow(L);
    return ReturnInteger(L, row ? static_cast<int32_t>(row->time) : 0);
}

// BattleRankingTeamMember, BattleRankingScore, BattleRankingWinCount: no battle ranking is kept;
// they answer nothing.
int NoBattleRanking(LuaStack*) { return 0; }

// ---- play time ----

// ProgressPlayeTime() -> the total play time as "hhhh:mm:ss" (hours in four places), at most
// 9999:59:59; the running play clock's whole seconds count.
int ProgressPlayeTime(LuaStack* stack) {
    const uint32_t seconds = Progress().GetPlayTime();
    char text[32];
    std::snprintf(text, sizeof text, kPlayTimeFormat, static_cast<int>(seconds / kSecondsPerHour),
                  static_cast<int>(seconds % kSecondsPerHour / kSecondsPerMinute),
                  static_cast<int>(seconds % kSecondsPerMinute));
    return ReturnText(stack->State(), text);
}

}  // namespace

// The rows in the table's order; shared rows name one function.
const std::array<LuaLibEntry, kProgressFunctionCount> kProgressFunctions = {{
    {"GalleryOpenVisual", GalleryOpenVisual},
    {"GalleryNewVisual", GalleryNewVisual},
    {"CustomOpenIcon", CustomOpenIcon},
    {"CustomNewIcon", CustomNewIcon},
    {"TrophyFlg", TrophyFlg},
    {"ScoreRankingTeamMember", ScoreRowValue},
    {"ScoreRankingScore", ScoreRankingScore},
    {"BattleRankingTeamMember", NoBattleRanking},
    {"BattleRankingScore", NoBattleRanking},
    {"BattleRankingWinCount", NoBattleRanking},
    {"TimeAttackRankingCharacter", TimeAttackRankingCharacter},
    {"TimeAttackRankingScore", TimeAttackRankingScore},
    {"GetUseCharacterAmount", TotalUses},
    {"GetOnlineUseCharacterAmount", GetOnlineUseCharacterAmount},
    {"IsTrialMissionCleared", IsTrialMissionCleared},
    {"ProgressDataNowLoading", ProgressDataNowLoading},
    {"ProgressTotalUsedCharacter", TotalUses},
    {"ProgressPlayeTime", ProgressPlayeTime},
    {"ProgressScore", ProgressScore},
    {"ProgressScoreTeamIcon", ScoreRowValue},
    {"ProgressTimeAttack", ProgressTimeAttack},
    {"ProgressTimeAttackChar", ProgressTimeAttackChar},
    {"ProgressTimeAttackCharBest", ProgressTimeAttackCharBest},
    {"ProgressSurvival", ProgressSurvival},
    {"ProgressBestSurvival", ProgressBestSurvival},
    {"ProgressBestSurvivalChar", ProgressBestSurvivalChar},
    {"ProgressTrialCompRate", ProgressTrialCompRate},
    {"ProgressTotalTrialCompRate", ProgressTotalTrialCompRate},
    {"ProgressGalleryOpenRate", ProgressGalleryOpenRate},
    {"ProgressIconOpenRate", ProgressIconOpenRate},
}};

}  // namespace application::game_table_detail
