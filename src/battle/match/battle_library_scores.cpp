// The "Battle" library's score, bonus and arcade-progress functions: the arcade stages, the
// scores of both sides, the win bonuses and the clear rank, the special intruder's values, single
// battles and the trophy counters.
#include <algorithm>

#include "battle/match/battle_library_local.h"

namespace application::battle_detail {
namespace {

constexpr int64_t kBonusLimit = INT32_MAX;
// Health bonuses count in whole thousands.
constexpr int64_t kHealthBonusUnit = 1000;

// The score plus the points, capped at the score limit; negative points add nothing.
uint32_t CappedScore(uint32_t score, int64_t points) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(int64_t{score} + std::max<int64_t>(points, 0), 0, BattleProfile::kScoreLimit));
}

// The bonus plus the amount, kept in the signed 32-bit range.
int32_t CappedBonus(int32_t bonus, int64_t amount) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{bonus} + amount, -kBonusLimit - 1, kBonusLimit));
}

// Adds the amount to the bonus when the condition holds; answers the bonus.
int AddBonus(lua_State* L, int32_t& bonus, bool condition, int64_t amount) {
    if (condition) bonus = CappedBonus(bonus, amount);
    return ReturnNumber(L, bonus);
}

// The win count of the first playing side with members left, 0 when none.
int32_t VersusWins() {
    for (int side = 0; side < 2; ++side) {
        const BattleProfile::SideRecord& record = Profile().Side(side);
        if (record.gameState == BattleProfile::kPlaying && Profile().TeamMembersLeft(side) > 0) return record.winCount;
    }
    return 0;
}

}  // namespace

// AIGameStage(): the arcade stage.
int AIGameStage(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().aiGameStage); }

// AIGameStageReset([final]): the stages start over; answers the stage (1).
int AIGameStageReset(LuaStack* stack) {
    Profile().ResetAIGameStage(OptInteger(stack->State(), 1, 0));
    return ReturnNumber(stack->State(), Profile().aiGameStage);
}

// AIgameStageExtendFinal([stage]): a set final stage moves out to the stage; answers it.
int AIgameStageExtendFinal(LuaStack* stack) {
    lua_State* L = stack->State();
    const auto stage = static_cast<uint32_t>(ToIntegerPart(LenientNumber(L, 1)));
    BattleProfile& profile = Profile();
    const auto finalStage = static_cast<uint32_t>(profile.aiGameFinalStage);
    if (finalStage != 0 && finalStage < stage) profile.aiGameFinalStage = static_cast<int32_t>(stage);
    return ReturnNumber(L, profile.aiGameFinalStage);
}

// AIGameStageIsOver(): the final stage is passed.
int AIGameStageIsOver(LuaStack* stack) { return ReturnBoolean(stack->State(), Profile().aiGameStageOver); }

// AIGameStageIsFinal(): the stage is the final one.
int AIGameStageIsFinal(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Profile().aiGameStage == Profile().aiGameFinalStage);
}

// AIGameStageIncrement(): the next stage, or the final one passed; answers the stage.
int AIGameStageIncrement(LuaStack* stack) {
    Profile().AdvanceAIStage();
    return ReturnNumber(stack->State(), Profile().aiGameStage);
}

// AIGameScoreUp(points): the human side's total and stage scores grow.
int AIGameScoreUp(LuaStack* stack) {
    BattleProfile::SideRecord& record = Profile().Side(Profile().ArcadeHumanSide());
    const int64_t points = StrictInteger(stack->State(), 1);
    record.totalScore = CappedScore(record.totalScore, points);
    record.stageScore = CappedScore(record.stageScore, points);
    return 0;
}

// AIGameContinueScoreUp([points]): the human side's total score grows.
int AIGameContinueScoreUp(LuaStack* stack) {
    BattleProfile::SideRecord& record = Profile().Side(Profile().ArcadeHumanSide());
    record.totalScore = CappedScore(record.totalScore, OptInteger(stack->State(), 1, 0));
    return 0;
}

// AIGameTotalScore([side]): the side's total score.
int AIGameTotalScore(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).totalScore);
}

// BattleGameScoreUp(points, side): the side's battle score grows.
int BattleGameScoreUp(LuaStack* stack) {
    lua_State* L = stack->State();
    const int64_t points = StrictInteger(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(CheckedSide(L, 2));
    record.battleScore = CappedScore(record.battleScore, points);
    return 0;
}

// AIGameMissionPowerUp(power, hd): with one human, every side it plays gains power and HD.
int AIGameMissionPowerUp(LuaStack* stack) {
    lua_State* L = stack->State();
    const auto power = static_cast<float>(luaL_checknumber(L, 1));
    const auto hdAmount = static_cast<float>(luaL_checknumber(L, 2));
    const int humans = (Profile().Side(0).gameState == BattleProfile::kPlaying) +
                       (Profile().Side(1).gameState == BattleProfile::kPlaying);
    if (humans != 1) return 0;
    for (int side = 0; side < 2; ++side) {
        if (!Sides().IsComputerDriven(side)) Sides().AddMissionPower(side, power, hdAmount);
    }
    return 0;
}

// GetTotalScore(side), GetBattleScore(side): the side's total and battle scores.
int GetTotalScore(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).totalScore);
}
int GetBattleScore(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(LowBitSide(stack->State(), 1)).battleScore);
}

// IncrementWinCount(side): one more win.
int IncrementWinCount(LuaStack* stack) {
    ++Profile().Side(LowBitSide(stack->State(), 1)).winCount;
    return 0;
}

// WinHealthBonusValue(side [, rate]): the health bonus grows by health x rate in whole
// thousands; answers it.
int WinHealthBonusValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    if (!Given(L, 2)) return ReturnNumber(L, record.healthBonus);
    const int64_t health = std::max(Sides().FighterHealth(side).current, 0);
    const int64_t bonus = health * StrictInteger(L, 2) / kHealthBonusUnit * kHealthBonusUnit;
    return AddBonus(L, record.healthBonus, true, bonus);
}

// WinTimeBonusValue(side [, rate]): the time bonus grows by rate x the count shown, for a standing
// fighter in a timed round; answers it.
int WinTimeBonusValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    if (!Given(L, 2)) return ReturnNumber(L, record.timeBonus);
    const bool counts = Sides().FighterHealth(side).current >= 1 && BattleProfile::Rules().BattleRoundTime() != 0;
    const int64_t bonus = int64_t{StrictInteger(L, 2)} * Profile().GetRoundTimeCount();
    return AddBonus(L, record.timeBonus, counts, bonus);
}

// WinPerfectBonusValue(side [, bonus]): the perfect bonus grows for a fighter with all its
// health; answers it.
int WinPerfectBonusValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    BattleProfile::SideRecord& record = Profile().Side(side);
    if (!Given(L, 2)) return ReturnNumber(L, record.perfectBonus);
    const BattleSides::Health health = Sides().FighterHealth(side);
    return AddBonus(L, record.perfectBonus, health.current == health.maximum, StrictInteger(L, 2));
}

// ChainBonusValue(side [, bonus]): the chain bonus grows; answers it.
int ChainBonusValue(LuaStack* stack) {
    lua_State* L = stack->State();
    BattleProfile::SideRecord& record = Profile().Side(CheckedSide(L, 1));
    if (!Given(L, 2)) return ReturnNumber(L, record.chainBonus);
    return AddBonus(L, record.chainBonus, true, StrictInteger(L, 2));
}

// KOCommandRank(side): the KO class of the last hit the other side received.
int KOCommandRank(LuaStack* stack) {
    const int side = LowBitSide(stack->State(), 1);
    return ReturnNumber(stack->State(), BattleProfile::KOClass(Sides().CurrentAttackKind(side ^ 1)));
}

// BonusScoreClear(): the playing sides' bonuses and stage scores clear.
int BonusScoreClear(LuaStack*) {
    Profile().ClearBonusScores();
    return 0;
}

// IsVersusLimit(): the playing side has won the versus limit's number of fights.
int IsVersusLimit(LuaStack* stack) {
    const int32_t limit = BattleProfile::Rules().VersusLimit();
    return ReturnBoolean(stack->State(), limit != 0 && VersusWins() >= limit);
}

// SetLoseEnemyInfo([side [, a [, b]]]): the side lost to the enemy described.
int SetLoseEnemyInfo(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    Profile().AddLoseEnemyInfo(side, OptInteger(L, 2, 0), OptInteger(L, 3, 0));
    return 0;
}

// StageScoreClear(): both stage scores clear.
int StageScoreClear(LuaStack*) {
    Profile().Side(0).stageScore = Profile().Side(1).stageScore = 0;
    return 0;
}

// ResetArcadeSpecialIntrudeParam(): the special intruder's values start over.
int ResetArcadeSpecialIntrudeParam(LuaStack*) {
    BattleProfile& profile = Profile();
    profile.specialIntrudeId = profile.totalTargetActions = profile.arcadeRank = 0;
    profile.specialKOPossible = true;
    return 0;
}

// SetArcadeSpecialIntrudeParam([side]): the worst clear rank so far and the target actions add up.
int SetArcadeSpecialIntrudeParam(LuaStack* stack) {
    const int side = LowBitSide(stack->State(), 1);
    BattleProfile& profile = Profile();
    const int32_t rank = profile.ArcadeClearRank(side);
    if (profile.arcadeRank == 0 || rank < profile.arcadeRank) profile.arcadeRank = rank;
    profile.totalTargetActions = CappedBonus(profile.totalTargetActions, profile.Side(side).completedTargetActions);
    return 0;
}

// ArcadeSpecialIntrudeID([id]): the special intruder, set when given (nil gives 0).
int ArcadeSpecialIntrudeID(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) Profile().specialIntrudeId = OptInteger(L, 1, 0);
    return ReturnNumber(L, Profile().specialIntrudeId);
}

// IncrementCompleteTargetAction([side]): one more target action done.
int IncrementCompleteTargetAction(LuaStack* stack) {
    int32_t& count = Profile().Side(LowBitSide(stack->State(), 1)).completedTargetActions;
    count = CappedBonus(count, 1);
    return 0;
}

// TotalTargetAction(): the target actions of the arcade game.
int TotalTargetAction(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().totalTargetActions); }

// AIGameArcadeRank(): the worst clear rank of the arcade game.
int AIGameArcadeRank(LuaStack* stack) { return ReturnNumber(stack->State(), Profile().arcadeRank); }

// AIGameArcadeSpecialKO([possible]): while still possible, a given truth decides; answers it.
int AIGameArcadeSpecialKO(LuaStack* stack) {
    lua_State* L = stack->State();
    bool& possible = Profile().specialKOPossible;
    if (HasArgument(L, 1) && possible) possible = Truth(L, 1);
    return ReturnBoolean(L, possible);
}

// AIGameArcadeClearRank([side]): the side's clear rank, 1 to 5.
int AIGameArcadeClearRank(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().ArcadeClearRank(LowBitSide(stack->State(), 1)));
}

// ClearTrophyParamForBattle(): the trophy counters clear.
int ClearTrophyParamForBattle(LuaStack*) {
    Profile().trophyCounters.fill(0);
    return 0;
}

// SaveTrophyParamForBattle(): the trophy counters go into the progress record.
int SaveTrophyParamForBattle(LuaStack*) {
    Profile().SaveTrophyParams();
    return 0;
}

// SetTrophyParamForSurvival([a [, b]]): reads its arguments and changes nothing.
int SetTrophyParamForSurvival(LuaStack* stack) {
    lua_State* L = stack->State();
    OptInteger(L, 1, 0);
    OptInteger(L, 2, 0);
    return 0;
}

// InitializeSingleBattleMode(): both sides' single-battle wins clear.
int InitializeSingleBattleMode(LuaStack*) {
    Profile().Side(0).singleBattleWins = Profile().Side(1).singleBattleWins = 0;
    return 0;
}

// IncrementSingleBattleWinCount([side]): one more single-battle win.
int IncrementSingleBattleWinCount(LuaStack* stack) {
    ++Profile().Side(CheckedSide(stack->State(), 1)).singleBattleWins;
    return 0;
}

// SingleBattleWinCount([side]): the side's single-battle wins.
int SingleBattleWinCount(LuaStack* stack) {
    return ReturnNumber(stack->State(), Profile().Side(CheckedSide(stack->State(), 1)).singleBattleWins);
}

// SetVersusHandicapLevel([side [, level]]): the side's versus handicap.
int SetVersusHandicapLevel(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = CheckedSide(L, 1);
    Sides().SetVersusHandicap(side, OptInteger(L, 2, 0));
    return 0;
}

}  // namespace application::battle_detail
