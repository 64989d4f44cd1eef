// The "ai" script library: how the opponents' scripts sense the two fighters and act. "Own" is
// the side of the opponent being stepped (side 0 outside a pass), the opponent the other side.
#include <algorithm>
#include <cmath>

#include "battle/match/battle_profile.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/ai/ai_factory_local.h"
#include "fighter/player_port.h"
#include "script/game_random.h"
#include "script/named_event.h"
#include "script/script_arguments.h"

namespace application {
namespace {

using script_arguments::Given;
using script_arguments::ReturnBoolean;
using script_arguments::ReturnNumber;
using script_arguments::StrictInteger;

// Stage x runs from -789 to 789 with 0 in the middle, so a fighter at x has x + 789 to the left
// edge and 789 - x to the right one.
constexpr float kStageHalfWidth = 789.0f;
// Narrowest range that still gets a weight; anything thinner would lead to a division by a half
// width of almost 0.
constexpr float kRangeEpsilon = 1.1920928955078125e-07f;
constexpr int kUnpackLimit = 8000;
constexpr int kDifficultySteps = 6;
// Action categories the attack questions look for.
constexpr int kAttackCategory = 1;
constexpr int kSkillCategory = 3;
// The controller's binding kind of a fighter held in a throw.
constexpr int32_t kGrabbedBinding = BindingRecord::kHolding;
// The fighter whose top-level super move does not count as one to guard.
constexpr int32_t kNoApexGuardFighter = 30;
// The place in the list is the direction's code, because luaL_checkoption returns the index of the
// name it matches: "forward" is 1, "up" is 8. Reordering the names changes what scripts ask for.
// The null pointer ends the search and must stay last. Code 9, no direction, has no name here.
constexpr const char* kDirectionNames[] = {"none",        "forward",    "backward", "down_backward", "up_backward",
                                           "down_forward", "up_forward", "down",     "up",            nullptr};

int OwnSide() { return CurrentAISide(); }
// Flips the lowest bit, so 0 becomes 1 and 1 becomes 0.
int OpponentSide() { return CurrentAISide() ^ 1; }
// The side of the optional who argument: 0 own, 1 the opponent (lowest bit only).
int WhoSide(lua_State* L, int index) {
    const int who = Given(L, index) ? StrictInteger(L, index) : 0;
    // The argument is relative to the stepped opponent, hence the exclusive or: for side 1, who 0
    // gives side 1 and who 1 gives side 0. The mask keeps the result a valid side for any integer,
    // for example 3 counts as 1.
    return (CurrentAISide() ^ who) & 1;
}

PlayerController& Controller(int side) { return PlayerPort::Instance().Controller(side); }
// The fighter of a side, or an unbound one that answers zero.
const AnimDelegateBase& Fighter(int side) {
    // Static, so the reference handed out stays valid after the call, and callers can ask for a
    // position or category without testing for a missing fighter first.
    static const AnimDelegateBase unbound;
    const AnimDelegateBase* fighter = Controller(side).Delegate();
    return fighter ? *fighter : unbound;
}

// Answers the number 1 or 0, not a boolean. Lua treats 0 as true, so a script has to compare the
// result or feed it to the fuzzy functions, where 1 and 0 fit the range directly.
int ReturnFlag(lua_State* L, int side, uint32_t bit) { return ReturnNumber(L, (AISide(side).sensorFlags & bit) ? 1 : 0); }

float Clamp01(lua_Number x) { return std::clamp(static_cast<float>(x), 0.0f, 1.0f); }

// A number field of the table at index (metamethods apply); 0 when it holds no number.
float NumberField(lua_State* L, int index, const char* key) {
    lua_getfield(L, index, key);
    // lua_isnumber also accepts a string that reads as a number, so "12" counts as 12. A missing
    // field becomes 0 rather than an error, which lets a sequence table leave out what it does not
    // use.
    const float value = lua_isnumber(L, -1) ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return value;
}

// The direction argument: a name of the list, or an integer where anything outside 0 to 9 is 9.
int32_t DirectionArgument(lua_State* L, int index) {
    // Tests the actual type, so the string "3" is looked up as a name and raises an error instead
    // of counting as code 3. The two forms also differ at the edges: a missing argument is "none",
    // code 0, while an integer out of range becomes 9.
    if (lua_type(L, index) == LUA_TNUMBER) {
        const int32_t code = StrictInteger(L, index);
        return code < 0 || code > static_cast<int32_t>(AIDirection::kNoDirection)
                   ? static_cast<int32_t>(AIDirection::kNoDirection)
                   : code;
    }
    return luaL_checkoption(L, index, "none", kDirectionNames);
}

// A pending transition answers false whatever the category of the current action is. Skills count
// as attacks here; IsSkillAction is the narrower question.
bool IsAttackActionOf(int side) {
    const AnimDelegateBase& fighter = Fighter(side);
    if (fighter.IsTransitionPending()) return false;
    const int category = fighter.ActionCategory();
    return category == kAttackCategory || category == kSkillCategory;
}

// A running combo count decides at once. Without one, the side still counts as being damaged while
// its body flag is clear, unless an attack action of its own accounts for that.
bool IsDamagingOf(int side) {
    if (Controller(side).comboCount != 0) return true;
    return (AISide(side).sensorFlags & ai_sensor::kBody) == 0 && !IsAttackActionOf(side);
}

bool IsThrowGrabeeOf(int side) { return Controller(side).binding.kind == kGrabbedBinding; }

// ---- Workspace and fuzzy values ----

// Each entry of ws in order: a string names a field of ws, anything else is called with ws.
int UnpackWorkSpaceValue(LuaStack* stack) {
    lua_State* L = stack->State();
    const int n = static_cast<int>(lua_objlen(L, 1));
    // The length is taken before the type check, so a first argument of length 0, nil included,
    // returns nothing without an error. A non-empty string gets past this line and fails the table
    // check below.
    if (n == 0) return 0;
    luaL_checktype(L, 1, LUA_TTABLE);
    // The n results stay on the stack, and a call needs room for the function and its argument on
    // top of them. The limit lets up to 7998 entries through, and the space is reserved before the
    // loop pushes anything.
    if (n + 2 > kUnpackLimit || !lua_checkstack(L, n + 2)) {
        return luaL_error(L, "stack overflow (%s)", "too many workspace values");
    }
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, i);
        // A string key is replaced in place by the field's value, read raw without metamethods.
        // Any other entry is called with one result kept, so each entry leaves exactly one value
        // and the results line up with the list. An error inside a called entry goes on to the
        // script.
        if (lua_type(L, -1) == LUA_TSTRING) {
            lua_rawget(L, 1);
        } else {
            lua_pushvalue(L, 1);
            lua_call(L, 1, 1);
        }
    }
    return n;
}

// Product of the arguments, each first cut to 0..1: 0.5 and 0.5 give 0.25. Without arguments the
// result is 1, the neutral value of a product. An argument that is not a number raises an error.
int FuzzyAnd(LuaStack* stack) {
    lua_State* L = stack->State();
    float product = 1;
    for (int i = 1; i <= lua_gettop(L); ++i) product *= Clamp01(luaL_checknumber(L, i));
    return ReturnNumber(L, product);
}

// One minus the product of the complements, so 0.5 and 0.5 give 1 - 0.25 = 0.75, and one argument
// of 1 makes the whole result 1. Without arguments the result is 0.
int FuzzyOr(LuaStack* stack) {
    lua_State* L = stack->State();
    float product = 1;
    for (int i = 1; i <= lua_gettop(L); ++i) product *= 1 - Clamp01(luaL_checknumber(L, i));
    return ReturnNumber(L, 1 - product);
}

int FuzzyNot(LuaStack* stack) {
    lua_State* L = stack->State();
    // The argument is not cut to 0..1 here: 1.5 gives -0.5, which FuzzyAnd and FuzzyOr would then
    // cut to 0.
    return ReturnNumber(L, 1 - luaL_checknumber(L, 1));
}

// The weight of a sequence: its range around the facing distance, the power it needs, its
// difficulty against the opponents' difficulty, and its weight exponent.
int GetSequenceCondition(LuaStack* stack) {
    lua_State* L = stack->State();
    const float margin = static_cast<float>(luaL_checknumber(L, 2));
    const float minRange = NumberField(L, 1, "min_range");
    const float maxRange = NumberField(L, 1, "max_range");
    const float difficulty = NumberField(L, 1, "difficulty");
    const float power = NumberField(L, 1, "power");
    const float weightPow2 = NumberField(L, 1, "weight_pow2");

    const PlayerController& own = Controller(OwnSide());
    const float push = std::fabs(own.pushBackVelocity);
    // The two bounds may come in either order. Push-back widens the range at the near end and
    // pulls in the far end; the outer maximum keeps hi from dropping below lo. With a range of 100
    // to 200, a margin of 20 and a push of 5, lo is 100 - 10 = 90 and hi is 200 + 20 - 20 = 200.
    const float lo = std::min(minRange, maxRange) - 2 * push;
    const float hi = std::max(lo, std::max(minRange, maxRange) + margin - 4 * push);

    const float gauge = static_cast<float>(own.powerGauge.stocks) + own.powerGauge.fraction / PowerGauge::kStock;
    // All or nothing: a sequence that needs more power than the gauge holds gets weight 0 and
    // cannot be drawn by SelectSequence. A sequence without a power field needs 0.
    const float powerFactor = power <= gauge ? 1.0f : 0.0f;

    // A harder sequence weighs less the easier the opponent: 1 - k + D x k, down to 1 - k at
    // difficulty 0 and 1 at the highest. The engine turns the sign of the difficulty's term on
    // purpose: with 1 + k - D x k every difficulty from 0 to 1 gives 1 or more, cut to 1, so the
    // difficulty would never weigh a sequence at all.
    const float k = std::clamp(difficulty + 1, 1.0f, static_cast<float>(kDifficultySteps)) / kDifficultySteps;
    // For a sequence difficulty of 2, k is 3 / 6 = 0.5, so an opponents' difficulty of 0.5 gives 1
    // - 0.5 + 0.25 = 0.75. From a sequence difficulty of 5 upwards k is 1, and the factor equals
    // the opponents' difficulty itself.
    const float difficultyFactor = std::clamp(1 - k + GetNormalizedAIDifficulty() * k, 0.0f, 1.0f);

    float rangeFactor = 0;
    // An empty range keeps the factor at 0, and with it the whole weight, and the divisions by
    // half below never see a zero.
    if (hi - lo > kRangeEpsilon) {
        // Outside a pass no script opponent is current, and the distance counts as 0.
        const float d = CurrentScriptAI() ? AIFacingDistance(OwnSide()) : 0.0f;
        if (lo <= d && d <= hi) {
            const float mid = (hi + lo) * 0.5f;
            const float half = (hi - lo) * 0.5f;
            // The smaller of the two quotients is minus the distance from the middle in half
            // widths. With lo 100 and hi 200, a distance of 150 gives 0.5, 160 gives 0.5 - 0.2 =
            // 0.3, and 125 or less or 175 or more gives 0.
            rangeFactor = std::clamp(0.5f + std::min((mid - d) / half, (d - mid) / half), 0.0f, 1.0f);
        }
    }
    // The exponent scales by powers of two: 1 doubles the weight, -1 halves it, and a missing
    // field leaves it as it is. Since the factors are multiplied, a single 0 rules the sequence
    // out.
    return ReturnNumber(L, difficultyFactor * powerFactor * rangeFactor * std::exp2(weightPow2));
}

// A key drawn by weight from the game generator; nil when every weight is 0.
int SelectSequence(LuaStack* stack) {
    // Two walks over the table: the first checks and sums the weights, the second finds the key
    // whose share of the sum holds the drawn target. The table is not changed in between, so both
    // walks see the same order.
    lua_State* L = stack->State();
    luaL_checktype(L, 1, LUA_TTABLE);
    float sum = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        // Strict about the type: a numeric string is refused too. luaL_error does not return, so
        // the second walk can rely on every value being a number.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            return luaL_error(L, "number expected, got %s", luaL_typename(L, -1));
        }
        sum += static_cast<float>(lua_tonumber(L, -1));
        // Only the value is popped; lua_next needs the key on top of the stack to find the next
        // entry.
        lua_pop(L, 1);
    }
    // The generator advances once per call, even when the sum is 0 and the answer is nil.
    const float target = sum * GameRandomGenerator::UnitFloat(GameRandomA().Next());
    float c = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        const float value = static_cast<float>(lua_tonumber(L, -1));
        // Each key owns the half-open stretch from c to c + value. With weights 1 and 3 in that
        // order and a draw of 0.5, the target is 2: it misses 0 to 1 and falls into 1 to 4, so the
        // second key is chosen. A weight of 0 owns an empty stretch and is never chosen.
        if (c <= target && target < c + value) {
            // Dropping the value leaves the key on top, which makes it the returned result.
            lua_pop(L, 1);
            return 1;
        }
        c += value;
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    return 1;
}

// ---- Positions ----

float HealthRatio(int side) {
    const HealthGauge& health = Controller(side).health;
    // Guards the division for a side whose gauge has no maximum; such a side counts as having no
    // health. Below, negative health counts as 0.
    if (health.maximum <= 0) return 0;
    return static_cast<float>(std::max(health.current, 0)) / static_cast<float>(health.maximum);
}

// Positive when the own side is ahead in its share of health, not in points: 500 of 1000 against
// 750 of 1000 gives 0.5 - 0.75 = -0.25.
int HealthDifference(LuaStack* stack) {
    return ReturnNumber(stack->State(), HealthRatio(OwnSide()) - HealthRatio(OpponentSide()));
}

int Distance(LuaStack* stack) {
    return ReturnNumber(stack->State(), CurrentScriptAI() ? AIFacingDistance(OwnSide()) : 0.0f);
}

int DistanceDelta(LuaStack* stack) {
    // Positive when the fighters moved apart since the previous distance, negative when they
    // closed in, and 0 outside a pass.
    const float delta = CurrentScriptAI() ? AIFacingDistance(OwnSide()) - AIPreviousFacingDistance(OwnSide()) : 0.0f;
    return ReturnNumber(stack->State(), delta);
}

int BackRoom(LuaStack* stack) {
    const AnimDelegateBase& own = Fighter(OwnSide());
    const float x = own.Position().x;
    // The back is to the left unless the fighter is mirrored. At x = -700 an unmirrored fighter
    // has 89 behind it and a mirrored one 1489. Past the edge the result is held at 0.
    const float room = own.IsMirrored() ? kStageHalfWidth - x : x + kStageHalfWidth;
    return ReturnNumber(stack->State(), std::max(room, 0.0f));
}

int FrontRoom(LuaStack* stack) {
    const AnimDelegateBase& own = Fighter(OwnSide());
    const float x = own.Position().x;
    // The same two distances as in BackRoom with the facing swapped; while x is within the stage
    // the two rooms add up to 1578.
    const float room = own.IsMirrored() ? x + kStageHalfWidth : kStageHalfWidth - x;
    return ReturnNumber(stack->State(), std::max(room, 0.0f));
}

int BeyondOpponentRoom(LuaStack* stack) {
    const float own = Fighter(OwnSide()).Position().x;
    const float opponent = Fighter(OpponentSide()).Position().x;
    return ReturnNumber(stack->State(), opponent >= own ? -opponent : opponent);
}

int Height(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, Fighter(WhoSide(L, 1)).Position().y);
}

int VelocityY(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, Fighter(WhoSide(L, 1)).Velocity().y);
}

// The value is passed on without regard to facing, so a script that wants forward or backward
// speed has to account for the side itself.
int VelocityX(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, Fighter(WhoSide(L, 1)).Velocity().x);
}

// ---- Operations ----

int Command(LuaStack* stack) {
    lua_State* L = stack->State();
    // Read before the opponent is looked up, so a wrong direction name raises an error even when
    // there is nobody to queue for.
    const int32_t direction = DirectionArgument(L, 2);
    ScriptAI* ai = CurrentScriptAI();
    // lua_isstring accepts numbers as well, and lua_tostring turns such an argument into a string
    // in place. With any other first argument nothing is queued and no error is raised.
    if (ai && lua_isstring(L, 1)) ai->QueueOperation(lua_tostring(L, 1), direction);
    return 0;
}

int OptOperate(LuaStack* stack) {
    lua_State* L = stack->State();
    const int32_t direction = DirectionArgument(L, 1);
    // The null name marks an operation that has a direction but no command.
    if (ScriptAI* ai = CurrentScriptAI()) ai->QueueOperation(nullptr, direction);
    return 0;
}

int IsCommandPending(LuaStack* stack) {
    const ScriptAI* ai = CurrentScriptAI();
    // Outside a pass this answers true, and so does IsOperationBufferEmpty; the two are opposites
    // only while a script opponent is current.
    return ReturnBoolean(stack->State(), !ai || !ai->IsOutputEmpty());
}

int IsOperationBufferEmpty(LuaStack* stack) {
    const ScriptAI* ai = CurrentScriptAI();
    return ReturnBoolean(stack->State(), !ai || ai->IsOutputEmpty());
}

int NormalizedDifficulty(LuaStack* stack) { return ReturnNumber(stack->State(), GetNormalizedAIDifficulty()); }

// ---- The sensor word ----

int OpponentStandGuard(LuaStack* stack) { return ReturnFlag(stack->State(), OpponentSide(), ai_sensor::kStandGuard); }
int OpponentCrouchGuard(LuaStack* stack) {
    return ReturnFlag(stack->State(), OpponentSide(), ai_sensor::kCrouchGuard);
}
int OpponentBody(LuaStack* stack) { return ReturnFlag(stack->State(), OpponentSide(), ai_sensor::kBody); }
int OpponentThrowable(LuaStack* stack) { return ReturnFlag(stack->State(), OpponentSide(), ai_sensor::kThrowable); }
int OpponentAttackRect(LuaStack* stack) { return ReturnFlag(stack->State(), OpponentSide(), ai_sensor::kAttackRect); }
// The missile flags come from the own side's word, whereas the opponent questions above read the
// other side's.
int MissileDetect(LuaStack* stack) { return ReturnFlag(stack->State(), OwnSide(), ai_sensor::kMissile); }
int StickyMissileDetect(LuaStack* stack) { return ReturnFlag(stack->State(), OwnSide(), ai_sensor::kStickyMissile); }
int JumpableMissileDetect(LuaStack* stack) {
    return ReturnFlag(stack->State(), OwnSide(), ai_sensor::kJumpableMissile);
}
// This and IsRigidGuard answer real booleans, which a script can test directly, unlike the 1 or 0
// of the other sensor questions.
int IsGuardTouched(LuaStack* stack) {
    return ReturnBoolean(stack->State(), (AISide(OwnSide()).sensorFlags & ai_sensor::kGuardTouched) != 0);
}
int IsRigidGuard(LuaStack* stack) {
    return ReturnBoolean(stack->State(), (AISide(OwnSide()).sensorFlags & ai_sensor::kRigidGuard) != 0);
}

// ---- The fighters' states ----

int ComboCount(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnNumber(L, static_cast<lua_Number>(Controller(WhoSide(L, 1)).comboCount));
}

int IsHDMode(LuaStack* stack) {
    const HDGauge& gauge = Controller(OwnSide()).hdGauge;
    // 1 only while the gauge stands exactly at its maximum for the round and is not active; once
    // it is active the answer is 0.
    return ReturnNumber(stack->State(), !gauge.active && gauge.value == gauge.roundMaximum ? 1 : 0);
}

int ActionCategory(LuaStack* stack) {
    lua_State* L = stack->State();
    lua_pushstring(L, ActionCategoryName(Fighter(WhoSide(L, 1)).ActionCategory()));
    return 1;
}

int IsThrowGrabee(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, IsThrowGrabeeOf(WhoSide(L, 1)));
}

int IsAttackAction(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, IsAttackActionOf(WhoSide(L, 1)));
}

int IsSkillAction(LuaStack* stack) {
    lua_State* L = stack->State();
    const AnimDelegateBase& fighter = Fighter(WhoSide(L, 1));
    return ReturnBoolean(L, !fighter.IsTransitionPending() && fighter.ActionCategory() == kSkillCategory);
}

int IsBackFace(LuaStack* stack) {
    lua_State* L = stack->State();
    const int side = WhoSide(L, 1);
    const AnimDelegateBase& fighter = Fighter(side);
    const float x = fighter.Position().x;
    const float other = Fighter(side ^ 1).Position().x;
    // True when the other fighter stands on the side this one faces away from: unmirrored at 100
    // with the other at 50. At equal positions neither fighter counts as turned away.
    return ReturnBoolean(L, fighter.IsMirrored() ? other > x : other < x);
}

int IsDamaging(LuaStack* stack) {
    lua_State* L = stack->State();
    return ReturnBoolean(L, IsDamagingOf(WhoSide(L, 1)));
}

int IsTrainingMode(LuaStack* stack) {
    return ReturnBoolean(stack->State(), AIFactory::Instance().IsTrainingModeActive());
}

int LastJudgeEvent(LuaStack* stack) {
    lua_State* L = stack->State();
    const std::string name = NamedEvent::GetInstance().GetName(AISide(OwnSide()).lastJudgeEvent);
    // Lua copies the bytes, so the local string may go out of scope on return.
    lua_pushlstring(L, name.data(), name.size());
    return 1;
}

// Actions 1 and 2 are the neutral stand and crouch.
int IsNeutralAction(LuaStack* stack) {
    lua_State* L = stack->State();
    const AnimDelegateBase& fighter = Fighter(WhoSide(L, 1));
    auto neutral = [](int32_t action) { return action == 1 || action == 2; };
    // Either end of a transition is enough: a fighter just leaving the stand and one about to
    // return to it both count as neutral.
    return ReturnBoolean(L, neutral(fighter.CurrentState()) || neutral(fighter.TransitionState()));
}

int TestBreakCondition(LuaStack* stack) {
    lua_State* L = stack->State();
    // A missing number counts as 0, which like any unlisted number answers false, so such a
    // condition never breaks anything off.
    const int n = Given(L, 1) ? StrictInteger(L, 1) : 0;
    bool result = false;
    switch (n) {
        case 1: result = !IsDamagingOf(OpponentSide()); break;
        case 2: result = !IsThrowGrabeeOf(OpponentSide()); break;
        // True when the own side's event count is below its previous one; an equal or higher count
        // gives false.
        case 3: result = AISide(OwnSide()).eventCount < AISide(OwnSide()).previousEventCount; break;
        case 4: result = !IsAttackActionOf(OwnSide()); break;
        default: break;
    }
    return ReturnBoolean(L, result);
}

int IsGuardRangeAttackDetected(LuaStack* stack) {
    return ReturnBoolean(stack->State(), Controller(OwnSide()).IsInGuardActionRange());
}

int IsOpponentApexarSkillGuard(LuaStack* stack) {
    const PlayerController& opponent = Controller(OpponentSide());
    return ReturnBoolean(stack->State(),
                         opponent.IsInAdvanceLockWindow() && opponent.FighterId() != kNoApexGuardFighter);
}

// ---- Training, trial and tutorial ----

int IsTrialDummyMode(LuaStack* stack) {
    return ReturnBoolean(stack->State(), AIFactory::Instance().IsTrialDummyActive());
}
// One id for the whole factory, not one per side; 0 until the "Battle" library sets it.
int GetTrialAiActionID(LuaStack* stack) { return ReturnNumber(stack->State(), AIFactory::Instance().trialActionId); }
// The battle rules keep whether a tutorial runs.
int IsTutorialMode(LuaStack* stack) {
    return ReturnBoolean(stack->State(), BattleProfile::Sides().IsTutorialMode());
}
int GetTutorialAiActionID(LuaStack* stack) {
    return ReturnNumber(stack->State(), AIFactory::Instance().tutorialActionId);
}

// While steps are left, the trial starts over from its first step (the battle rules keep the
// trial list and announce the restart) and stops waiting for it.
int PostTrialRestartUIEvent(LuaStack*) {
    BattleSides& sides = BattleProfile::Sides();
    // A finished list is left alone, and the wait flag with it.
    if (sides.IsTrialListFinished()) return 0;
    sides.ResetTrialList();
    // Side 0 by number, whichever opponent's script makes the call; SetTrialRestartWaitFlg writes
    // the same side's flag.
    Controller(0).trialRestartWait = false;
    return 0;
}

int SetTrialRestartWaitFlg(LuaStack* stack) {
    Controller(0).trialRestartWait = script_arguments::Truth(stack->State(), 1);
    return 0;
}

}  // namespace

// A const array at namespace scope would be local to this source file; the extern declaration in
// ai_factory_local.h gives it external linkage, so that include must stay. The strings are the
// names scripts call, so changing one breaks scripts even when the function keeps its name. New
// entries go before the empty one, where registration stops.
const LuaLibEntry kAILibrary[] = {
    {"UnpackWorkSpaceValue", UnpackWorkSpaceValue},
    {"FuzzyAnd", FuzzyAnd},
    {"FuzzyOr", FuzzyOr},
    {"FuzzyNot", FuzzyNot},
    {"GetSequenceCondition", GetSequenceCondition},
    {"SelectSequence", SelectSequence},
    {"HealthDifference", HealthDifference},
    {"Distance", Distance},
    {"DistanceDelta", DistanceDelta},
    {"BackRoom", BackRoom},
    {"FrontRoom", FrontRoom},
    {"BeyondOpponentRoom", BeyondOpponentRoom},
    {"Height", Height},
    {"VelocityY", VelocityY},
    {"VelocityX", VelocityX},
    {"Command", Command},
    {"OptOperate", OptOperate},
    {"IsCommandPending", IsCommandPending},
    {"IsOperationBufferEmpty", IsOperationBufferEmpty},
    {"NormalizedDifficulty", NormalizedDifficulty},
    {"OpponentStandGuard", OpponentStandGuard},
    {"OpponentCrouchGuard", OpponentCrouchGuard},
    {"OpponentBody", OpponentBody},
    {"OpponentThrowable", OpponentThrowable},
    {"OpponentAttackRect", OpponentAttackRect},
    {"ComboCount", ComboCount},
    {"MissileDetect", MissileDetect},
    {"StickyMissileDetect", StickyMissileDetect},
    {"JumpableMissileDetect", JumpableMissileDetect},
    {"IsHDMode", IsHDMode},
    {"ActionCategory", ActionCategory},
    {"IsThrowGrabee", IsThrowGrabee},
    {"IsAttackAction", IsAttackAction},
    {"IsSkillAction", IsSkillAction},
    {"IsBackFace", IsBackFace},
    {"IsDamaging", IsDamaging},
    {"IsTrainingMode", IsTrainingMode},
    {"LastJudgeEvent", LastJudgeEvent},
    {"IsNeutralAction", IsNeutralAction},
    {"TestBreakCondition", TestBreakCondition},
    {"IsGuardTouched", IsGuardTouched},
    {"IsGuardRangeAttackDetected", IsGuardRangeAttackDetected},
    {"IsOpponentApexarSkillGuard", IsOpponentApexarSkillGuard},
    {"IsRigidGuard", IsRigidGuard},
    {"IsTrialDummyMode", IsTrialDummyMode},
    {"GetTrialAiActionID", GetTrialAiActionID},
    {"IsTutorialMode", IsTutorialMode},
    {"GetTutorialAiActionID", GetTutorialAiActionID},
    {"PostTrialRestartUIEvent", PostTrialRestartUIEvent},
    {"SetTrialRestartWaitFlg", SetTrialRestartWaitFlg},
    {nullptr, nullptr},
};

}  // namespace application
