// The "game" table's battle and result queries: the round timer, each side's gauges, the round
// and its wins, the match winner's team, bonuses and rank, and the loser's team offered for a
// continue. Read-only; the continue-service entries answer true without effect.
#include <algorithm>
#include <iterator>
#include <optional>

#include "fighter/player_port.h"
#include "game/game_table_local.h"
#include "save/owner_setting.h"

namespace application::game_table_detail {
namespace {

using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using SideRecord = BattleProfile::SideRecord;

// The round time while the timer is frozen.
constexpr lua_Number kFrozenRoundTime = -1;
// The fighter whose style level the display shows as its special item.
constexpr int32_t kSpecialItemFighter = 14;
// The HD round maximum is kept in percent of a gauge.
constexpr lua_Number kHDGaugePercent = 100;
// Every bonus answer, the total among them, is limited to this.
constexpr int64_t kScoreCap = BattleProfile::kScoreLimit;
// The winner presentation order of a team without members left: positions 2, 0, 1.
constexpr int64_t kPresentationShift = 2;

// The clear ranks' letters; any other rank reads "C".
struct RankLetter {
    int32_t rank;
    const char* letter;
};
constexpr RankLetter kRankLetters[] = {{2, "B"}, {3, "A"}, {4, "S"}, {5, "SS"}};
constexpr const char* kLowestRankLetter = "C";

const PlayerController& Controller(int side) { return PlayerPort::Instance().Controller(side); }

int WinnerSide() { return MaskedSide(Profile().WinnerSide()); }
const SideRecord& Winner() { return Profile().Side(WinnerSide()); }
const SideRecord& Loser() { return Profile().Side(1 - WinnerSide()); }

// GetRoundTime() -> -1 while the timer is frozen, else the displayed round-timer count.
int GetRoundTime(LuaStack* stack) {
    const BattleProfile& profile = Profile();
    return ReturnNumber(stack->State(),
                        profile.timerFrozen ? kFrozenRoundTime : static_cast<lua_Number>(profile.GetRoundTimeCount()));
}

// GetFighterHealth(side) -> current / maximum health; 0 for a quotient of 0 or less, for one that
// is no number and for a side other than 0 or 1.
int GetFighterHealth(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<int> side = UnmaskedSide(Integer(L, 1));
    if (!side) return ReturnNumber(L, 0);
    const HealthGauge& health = Controller(*side).health;
    const float share = static_cast<float>(health.current) / static_cast<float>(health.maximum);
    return ReturnNumber(L, share > 0 ? share : 0);
}

// GetFighterGuard(side) -> guard value / guard base maximum.
int GetFighterGuard(LuaStack* stack) {
    lua_State* L = stack->State();
    const HardinessGauge& guard = Controller(MaskedSide(Integer(L, 1))).guardGauge;
    return ReturnNumber(L, guard.value / static_cast<float>(guard.baseMaximum));
}

// GetPowerGaugeMAXStock(side, strict) -> the power gauge's stock limit + 1.
int GetPowerGaugeMAXStock(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, int64_t{Controller(MaskedSide(StrictInteger(L, 1))).powerGauge.stockLimit} + 1);
}

// GetPlayerPowerValue(side, strict) -> stocks + bar / 100; 0 for a side other than 0 or 1.
int GetPlayerPowerValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<int> side = UnmaskedSide(StrictInteger(L, 1));
    return ReturnNumber(L, side ? Controller(*side).powerGauge.Shown() : 0);
}

// GetPlayerCCValue(side, strict) -> HD value / display maximum (0 without a positive one); 0 for
// a side other than 0 or 1.
int GetPlayerCCValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<int> side = UnmaskedSide(StrictInteger(L, 1));
    return ReturnNumber(L, side ? Controller(*side).hdGauge.Ratio() : 0);
}

// GetCCGaugeMAXNum(side, strict) -> HD round maximum / 100; 0 for a side other than 0 or 1.
int GetCCGaugeMAXNum(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<int> side = UnmaskedSide(StrictInteger(L, 1));
    return ReturnNumber(L, side ? Controller(*side).hdGauge.roundMaximum / kHDGaugePercent : 0);
}

bool ShowsSpecialItem(const PlayerController& controller) { return controller.FighterId() == kSpecialItemFighter; }

// GetSpecialItemVisible(side) -> whether the side's fighter shows its special item.
int GetSpecialItemVisible(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, ShowsSpecialItem(Controller(MaskedSide(Integer(L, 1)))));
}

// GetSpecialItemNum(side) -> the style level of the special item's fighter, else 0.
int GetSpecialItemNum(LuaStack* stack) {
    lua_State* L = stack->State();
    const PlayerController& controller = Controller(MaskedSide(Integer(L, 1)));
    return ReturnInteger(L, ShowsSpecialItem(controller) ? int64_t{controller.styleLevel} : 0);
}

// GetRoundCount() -> the round number; 0 while both sides are down to their last member.
int GetRoundCount(LuaStack* stack) {
    const BattleProfile& profile = Profile();
    const bool lastMembers = profile.TeamMembersLeft(0) == 1 && profile.TeamMembersLeft(1) == 1;
    return ReturnInteger(stack->State(), lastMembers ? 0 : profile.round);
}

// GetSingleBattleMaxWinCount() -> the owner setting "Round".
int GetSingleBattleMaxWinCount(LuaStack* stack) {
    return ReturnInteger(stack->State(), OwnerSetting::Instance().GetRound());
}

// GetSingleBattleWinCount(side) -> the side's won rounds; 0 for a side other than 0 or 1.
int GetSingleBattleWinCount(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::optional<int> side = UnmaskedSide(Integer(L, 1));
    return ReturnInteger(L, side ? Profile().Side(*side).singleBattleWins : 0);
}

// GetBattleWinnerPlayerId() -> the winner side.
int GetBattleWinnerPlayerId(LuaStack* stack) { return ReturnInteger(stack->State(), WinnerSide()); }

// GetBattleWinnerTeamMemberCount() -> the winner's team count.
int GetBattleWinnerTeamMemberCount(LuaStack* stack) { return ReturnInteger(stack->State(), Winner().team.count); }

// The position of the winner's team member shown at the index: the members left first, in team
// order, then the retired ones from the first; a team without members left shows 2, 0, 1.
int64_t WinnerPresentationPosition(int64_t index) {
    const TeamRecord& team = Winner().team;
    const int64_t left = Profile().TeamMembersLeft(WinnerSide());
    if (left == 0) return (index + kPresentationShift) % TeamRecord::kMaxMembers;
    if (index < left) return int64_t{team.frontIndex} + index;
    return index - left;
}

// GetBattleWinnerTeamMember(index) -> the fighter id shown at the index, -1 outside the team.
int GetBattleWinnerTeamMember(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, MemberAt(Winner().team, WinnerPresentationPosition(Integer(L, 1))));
}

// The winner's bonus value of the field, capped.
template <auto Field>
int GetWinnerBonus(LuaStack* stack) {
    return ReturnInteger(stack->State(), std::min<int64_t>(Winner().*Field, kScoreCap));
}

// GetBattleScoreTotalPoint() -> the sum of the winner's five bonus values, capped.
int GetBattleScoreTotalPoint(LuaStack* stack) {
    const SideRecord& winner = Winner();
    const int64_t total = int64_t{winner.healthBonus} + winner.timeBonus + winner.perfectBonus + winner.chainBonus +
                          int64_t{winner.bestComboScore};
    return ReturnInteger(stack->State(), std::min(total, kScoreCap));
}

// GetBattleResultRank() -> the winner's clear rank as its letter.
int GetBattleResultRank(LuaStack* stack) {
    const int32_t rank = Profile().ArcadeClearRank(WinnerSide());
    const auto* found = std::find_if(std::begin(kRankLetters), std::end(kRankLetters),
                                     [rank](const RankLetter& entry) { return entry.rank == rank; });
    lua_pushstring(stack->State(), found != std::end(kRankLetters) ? found->letter : kLowestRankLetter);
    return 1;
}

// The continue-service entries: true, whatever the arguments, without effect.
int ContinueService(LuaStack* stack) { return ReturnBoolean(stack->State(), true); }

// GetContenueMemberCount() -> the loser's team count.
int GetContenueMemberCount(LuaStack* stack) { return ReturnInteger(stack->State(), Loser().team.count); }

// GetContenueMember(index) -> the loser's member fighter id at the index, -1 outside the team.
int GetContenueMember(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnInteger(L, MemberAt(Loser().team, Integer(L, 1)));
}

}  // namespace

const std::array<LuaLibEntry, kBattleQueryCount> kBattleQueries = {{
    {"GetRoundTime", GetRoundTime},
    {"GetFighterHealth", GetFighterHealth},
    {"GetFighterGuard", GetFighterGuard},
    {"GetPowerGaugeMAXStock", GetPowerGaugeMAXStock},
    {"GetPlayerPowerValue", GetPlayerPowerValue},
    {"GetPlayerCCValue", GetPlayerCCValue},
    {"GetCCGaugeMAXNum", GetCCGaugeMAXNum},
    {"GetSpecialItemVisible", GetSpecialItemVisible},
    {"GetSpecialItemNum", GetSpecialItemNum},
    {"GetRoundCount", GetRoundCount},
    {"GetSingleBattleMaxWinCount", GetSingleBattleMaxWinCount},
    {"GetSingleBattleWinCount", GetSingleBattleWinCount},
    {"GetBattleWinnerTeamMemberCount", GetBattleWinnerTeamMemberCount},
    {"GetBattleWinnerTeamMember", GetBattleWinnerTeamMember},
    {"GetBattleWinnerPlayerId", GetBattleWinnerPlayerId},
    {"GetBattleScoreLifeBonusPoint", GetWinnerBonus<&SideRecord::healthBonus>},
    {"GetBattleScoreTimeBonusPoint", GetWinnerBonus<&SideRecord::timeBonus>},
    {"GetBattleScorePerfectBonusPoint", GetWinnerBonus<&SideRecord::perfectBonus>},
    {"GetBattleScoreSuccessiveVictoriesBonusPoint", GetWinnerBonus<&SideRecord::chainBonus>},
    {"GetBattleScoreMaxComboCount", GetWinnerBonus<&SideRecord::bestComboScore>},
    {"GetBattleScoreTotalPoint", GetBattleScoreTotalPoint},
    {"GetBattleResultRank", GetBattleResultRank},
    {"IsPlayContinueService", ContinueService},
    {"StartContinueTimer", ContinueService},
    {"StopContinueTimer", ContinueService},
    {"StartContinueServiceTimer", ContinueService},
    {"GetContenueMemberCount", GetContenueMemberCount},
    {"GetContenueMember", GetContenueMember},
}};

}  // namespace application::game_table_detail
