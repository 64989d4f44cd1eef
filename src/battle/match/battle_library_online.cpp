// The "Battle" library's online fight count: after a fight of a recorded mode, both sides' front
// members count it in their online avatar points, with a bonus for the side left with more health.
#include <string_view>

#include "battle/match/battle_library_local.h"
#include "battle/match/scene_mode.h"

namespace application::battle_detail {
namespace {

// The scene modes whose fights count ("online" covers the invited room, which shares its value).
constexpr std::string_view kCountedModes[] = {"arcade", "versus", "online", "online_arcade"};
// The bonus points of a fight result.
struct ResultBonus {
    int32_t result;
    uint32_t points;
};
constexpr ResultBonus kResultBonuses[] = {{2, 500}, {3, 1500}};
constexpr int kNoWinner = -1;

bool IsCountedMode() {
    for (std::string_view mode : kCountedModes) {
        if (IsSceneModeByName(mode)) return true;
    }
    return false;
}

uint32_t BonusOf(int32_t result) {
    for (const ResultBonus& entry : kResultBonuses) {
        if (entry.result == result) return entry.points;
    }
    return 0;
}

}  // namespace

// UpdateOnlineAvatarFightCount([result [, winner side]]): both sides count the fight.
int UpdateOnlineAvatarFightCount(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t result = OptInteger(L, 1, 0);
    const int winner = OptInteger(L, 2, kNoWinner);
    if (!IsCountedMode()) return 0;
    const uint32_t bonus = BonusOf(result);
    for (int side = 0; side < 2; ++side) {
        Profile().UpdateOnlineFightCount(side, side == winner);
        const bool ahead = Sides().FighterHealth(side ^ 1).current < Sides().FighterHealth(side).current;
        if (bonus != 0 && ahead) Profile().FrontAvatarPoint(side).AddPoints(bonus);
    }
    return 0;
}

}  // namespace application::battle_detail
