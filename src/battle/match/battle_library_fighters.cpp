// The "Battle" library's fighter functions: the controls lock and invincibility, health tests and
// settings, victory and defeat poses, events, positions and state tests of the two fighters,
// reached through the battle sides. Recover, pose, health and gauge functions act only while the
// controls are locked.
#include <algorithm>
#include <optional>

#include "battle/match/battle_library_local.h"
#include "script/named_event.h"

namespace application::battle_detail {
namespace {

// The neutral state a fighter stands in.
constexpr int32_t kNeutralState = 1;
// SetFighterHealth's range.
constexpr int32_t kLeastHealth = 0;
constexpr int32_t kMostHealth = 1000;
// The fighter event of the defeat pose.
constexpr const char16_t* kLosePoseEvent = u"敗北演出";

// Whether the side's fighter is knocked out.
bool IsDead(int side) { return Sides().FighterHealth(side).current < 0; }

// Whether the side's fighter stands in the neutral state, or began its action there.
bool IsNeutral(int side) {
    return Sides().CurrentState(side) == kNeutralState || Sides().ActionStartState(side) == kNeutralState;
}

}  // namespace

// FighterIsDead([side]): the side's fighter, or either one, is knocked out.
int FighterIsDead(LuaStack* stack) {
    lua_State* L = stack->State();
    if (Given(L, 1)) return ReturnBoolean(L, IsDead(LowBitSide(L, 1)));
    return ReturnBoolean(L, IsDead(0) || IsDead(1));
}

// FighterOperationLock([on]): switches the controls lock when given; answers true while it is
// on, nothing while it is off.
int FighterOperationLock(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) Sides().SetControlsLocked(Truth(L, 1));
    if (!Sides().AreControlsLocked()) return 0;
    return ReturnBoolean(L, true);
}

// FighterCompareHealth(): the side with more health, then the other; two nils when equal.
int FighterCompareHealth(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t health0 = Sides().FighterHealth(0).current;
    const int32_t health1 = Sides().FighterHealth(1).current;
    if (health0 == health1) {
        lua_pushnil(L);
        lua_pushnil(L);
        return 2;
    }
    const int winner = health0 > health1 ? 0 : 1;
    lua_pushnumber(L, winner);
    lua_pushnumber(L, winner ^ 1);
    return 2;
}

// FighterIsPerfect(side): the fighter has all its health.
int FighterIsPerfect(LuaStack* stack) {
    const BattleSides::Health health = Sides().FighterHealth(CheckedSide(stack->State(), 1));
    return ReturnBoolean(stack->State(), health.current == health.maximum);
}

// FighterVictoryPause(side): the fighter strikes its victory pose.
int FighterVictoryPause(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    if (Sides().AreControlsLocked()) Sides().PostFighterEvent(side, EngineEventId(EngineEvent::kVictoryPose));
    return 0;
}

// FighterLosePause(side): the fighter strikes its defeat pose.
int FighterLosePause(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    if (Sides().AreControlsLocked()) Sides().PostFighterEvent(side, NamedEvent::GetInstance().GetId(kLosePoseEvent));
    return 0;
}

// FighterRecoverHealth(side): health regained by the round time left.
int FighterRecoverHealth(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    if (Sides().AreControlsLocked()) Sides().RecoverHealthAfterBattle(side);
    return 0;
}

// FighterInvincible([on]): switches the fighters' invincibility when given; answers it.
int FighterInvincible(LuaStack* stack) {
    lua_State* L = stack->State();
    if (HasArgument(L, 1)) Sides().SetInvincible(Truth(L, 1));
    return ReturnBoolean(L, Sides().IsInvincible());
}

// FighterFullRecoverHealth(side): full health, less the versus handicap.
int FighterFullRecoverHealth(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    if (Sides().AreControlsLocked()) Sides().RestoreHealth(side);
    return 0;
}

// SetFighterHealth([side [, value]]): the fighter's health, limited to 0..1000.
int SetFighterHealth(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const int32_t value = std::clamp(OptInteger(L, 2, 0), kLeastHealth, kMostHealth);
    if (Sides().AreControlsLocked()) Sides().SetFighterHealth(side, value);
    return 0;
}

// FighterInitializeGauge(side): the fighter's gauges as at battle start.
int FighterInitializeGauge(LuaStack* stack) {
    const int side = CheckedSide(stack->State(), 1);
    if (Sides().AreControlsLocked()) Sides().InitializeGauges(side);
    return 0;
}

// IsPlayerNeutralAction([side]): the side's fighter, or both, stand in the neutral state.
int IsPlayerNeutralAction(LuaStack* stack) {
    lua_State* L = stack->State();
    if (Given(L, 1)) return ReturnBoolean(L, IsNeutral(LowBitSide(L, 1)));
    return ReturnBoolean(L, IsNeutral(0) && IsNeutral(1));
}

// PostEventForFighter([side [, event]]): the event goes to the side's fighter, whatever the lock.
int PostEventForFighter(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    Sides().PostFighterEvent(side, OptInteger(L, 2, 0));
    return 0;
}

// IsHitStopFighter([side]): the side's fighter is in hit stop.
int IsHitStopFighter(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Sides().IsInHitStop(LowBitSide(stack->State(), 1)));
}

// SetFighterPosition(side [, x [, mirrored]]): the fighter stands at x on the floor, facing as
// asked.
int SetFighterPosition(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    const auto x = static_cast<float>(Given(L, 2) ? luaL_checknumber(L, 2) : 0);
    const std::optional<bool> mirrored = HasArgument(L, 3) ? std::optional<bool>(Truth(L, 3)) : std::nullopt;
    Sides().PlaceFighter(side, x, mirrored);
    return 0;
}

// IsCurrentState([side [, state]]): the fighter's state id is the given one.
int IsCurrentState(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = LowBitSide(L, 1);
    return ReturnBoolean(L, Sides().CurrentState(side) == OptInteger(L, 2, 0));
}

}  // namespace application::battle_detail
