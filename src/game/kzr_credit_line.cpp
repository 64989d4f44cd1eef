// KZR credit-line entries: credit displays, status lines, the line's modes and the coin and
// credit counts the users' devices keep.
#include "battle/status/coin_indicator.h"
#include "core/input_root.h"
#include "save/owner_setting.h"
#include "game/kzr_local.h"

namespace application::kzr_detail {
namespace {

// The user of the line's list at the index, or null outside it or without a device node.
const InputUser* UserWithNode(int index) {
    const CoinIndicator& line = CoinIndicator::Instance();
    if (index < 0 || index >= line.UserCount()) return nullptr;
    const InputUser* user = line.Binding(index).User();
    return user && user->node ? user : nullptr;
}

// Whether the device of user 0 or user 1 (those the list holds) answers the query.
template <class Query>
bool EitherOfFirstTwoUsers(Query query) {
    for (int index = 0; index < 2; ++index) {
        const InputUser* user = UserWithNode(index);
        if (user && query(*user->node, user->localIndex)) return true;
    }
    return false;
}

int UserIndexArgument(lua_State* L) { return ToIntegerPart(LenientNumber(L, 1)); }

// A flag that is true when absent or nil.
bool ShowFlag(lua_State* L) { return lua_isnoneornil(L, 1) || Truth(L, 1); }

}  // namespace

// PleaseWait(frames = 1): 0 clears the wait counter; otherwise it rises to frames.
int PleaseWait(LuaStack* stack) {
    CoinIndicator::Instance().PleaseWait(static_cast<uint32_t>(OptInteger(stack->State(), 1, 1)));
    return 0;
}

// CoinVisible(flag, [side = 0]): one argument shows or hides both sides' credits, otherwise the
// side's only; the forced display ends.
int CoinVisible(LuaStack* stack) {
    lua_State* L = stack->State();
    CoinIndicator& line = CoinIndicator::Instance();
    bool visible = Truth(L, 1);
    if (lua_gettop(L) == 1) {
        line.ShowCredits(visible);
    } else {
        line.ShowCredit(OptInteger(L, 2, 0), visible);
    }
    return 0;
}

int CoinVisibleMode(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) CoinIndicator::Instance().SetCoinVisibleMode(Truth(L, 1));
    return 0;
}

int ResetConinIndicateTiming(LuaStack*) {
    CoinIndicator::Instance().ResetIndicateTiming();
    return 0;
}

int DemonstrationIndicate(LuaStack* stack) {
    CoinIndicator::Instance().DemonstrationIndicate(ShowFlag(stack->State()));
    return 0;
}

int PressStartIndicate(LuaStack* stack) {
    CoinIndicator::Instance().PressStartIndicate(ShowFlag(stack->State()));
    return 0;
}

int SetBattleIndecate(LuaStack* stack) {
    CoinIndicator::Instance().SetBattleMode(Truth(stack->State(), 1));
    return 0;
}

int SetResultSceneIndecate(LuaStack* stack) {
    CoinIndicator::Instance().SetResultSceneMode(Truth(stack->State(), 1));
    return 0;
}

int GetPlayerCoin(LuaStack* stack) {
    lua_State* L = stack->State();
    const InputUser* user = UserWithNode(UserIndexArgument(L));
    return ReturnNumber(L, user ? user->node->CoinCount(user->localIndex) : 0);
}

int GetPlayerCredit(LuaStack* stack) {
    lua_State* L = stack->State();
    const InputUser* user = UserWithNode(UserIndexArgument(L));
    return ReturnNumber(L, user ? user->node->CreditCount(user->localIndex) : 0);
}

int PushedTestSwitch(LuaStack* stack) {
    return ReturnBoolean(stack->State(), EitherOfFirstTwoUsers([](const InputNode& node, int local) {
                             return node.IsTestSwitchPressed(local);
                         }));
}

int IsCoinJamming(LuaStack* stack) {
    return ReturnBoolean(stack->State(), EitherOfFirstTwoUsers([](const InputNode& node, int local) {
                             return node.IsCoinJammed(local) != 0;
                         }));
}

int DenyCoinIn(LuaStack*) {
    InputRoot::Instance().SetCoinMode(0, 0);
    return 0;
}

// AutoGameStart(): starts side 0, then side 1, automatically in rally mode, otherwise only a side
// whose user has credits.
int AutoGameStart(LuaStack*) {
    bool rally = OwnerSetting::Instance().IsRallyMode();
    CoinIndicator& line = CoinIndicator::Instance();
    for (int side = 0; side < 2; ++side) {
        const InputUser* user = UserWithNode(side);
        if (rally || (user && user->node->CreditCount(user->localIndex) > 0)) line.AutoGameStart(side);
    }
    return 0;
}

int ArcadeGameStart(LuaStack* stack) {
    lua_State* L = stack->State();
    int side = OptInteger(L, 1, 0) & 1;
    int value = OptInteger(L, 2, 0);
    return ReturnBoolean(L, CoinIndicator::Instance().TryStartSide(side, value));
}

}  // namespace application::kzr_detail
