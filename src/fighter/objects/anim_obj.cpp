// Animation objects: construction and script set-up, the tick with its transitions and step
// runner, facing and movement, drawing, children, and the weak proxy through which everyone else
// reaches an object; and the bank's making of objects.
#include "fighter/objects/anim_obj.h"

#include <lauxlib.h>
#include <lua.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "assets/pcs_format.h"
#include "assets/pcs_texture_set.h"
#include "base/debug_log.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "engine/device.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_sides.h"
#include "fighter/objects/slow_motion.h"
#include "script/chunk_limits.h"
#include "script/data_file_report.h"
#include "script/interrupt_check.h"
#include "script/lua_list.h"
#include "script/lua_state.h"
#include "script/named_event.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_number.h"
#include "snd/snd.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_text_drawer.h"

namespace application {

namespace {

using vorlin::Matrix4;
using vorlin::Vec3;

constexpr std::array<float, kPropertyCount> kPropertyDefaults = {100, 0, 100, 100, 4, 4, 0, 100, 0, 0, 0};
// Script keys of ENUM_ANIMOBJ_PROPERTY, the properties the scripts ask their hook for.
struct PropertyKey {
    const char* name;
    int value;
};
constexpr PropertyKey kPropertyKeys[] = {
    {"Distance", 0},    {"RectType", 1},           {"AttackAttribute", 2},
    {"AttackKind", 3},  {"AttackResult", 4},       {"IsGoodHit", 5},
    {"Distance_D", 6},  {"IsAvatarDependMode", 7}, {"IsLastDamagedCommandRankNoNormal", 8},
    {"RivalAvater", 9},
};
// The action table's named fields, as ANIMOBJ_FIELD_SYMBOL_TABLE lists them.
constexpr const char* kFieldSymbols[] = {"category", "stealth", "combo_limit_rate_fix", "fulltime_attack_refresh"};
constexpr const char* kPropertyEnumName = "ENUM_ANIMOBJ_PROPERTY";
// Property keys the object answers itself, and the key every name outside the table reads as.
constexpr int32_t kKeyAttackResult = 4;
constexpr int32_t kKeyGoodHit = 5;
constexpr int32_t kKeyUnknown = 10;
// The attack result of a good hit.
constexpr int32_t kGoodHitResult = 2;
constexpr const char* kFieldSymbolTableName = "ANIMOBJ_FIELD_SYMBOL_TABLE";
constexpr int32_t kMaxCategory = 7;
// A step's entries: duration, enter function, frame function, start time.
enum StepEntry : int { kStepDuration = 1, kStepEnter = 2, kStepFrame = 3, kStepStartTime = 4 };
// Driver words: a 1-based index into "variables" or "moves", the negate bit and the started bit.
constexpr uint16_t kMoveIndexMask = 0x3FFF;
constexpr uint16_t kPropertyIndexMask = 0x7FFF;
constexpr uint16_t kDriverNegate = 0x4000;
constexpr uint16_t kDriverStarted = 0x8000;
// The guard events whose category table marks the guard category.
constexpr EngineEvent kGuardEvents[] = {
    EngineEvent::kSpecialGuard,    EngineEvent::kCrouchSpecialGuard,
    EngineEvent::kHeavyGuard,      EngineEvent::kCrouchHeavyGuard,
    EngineEvent::kLightGuard,      EngineEvent::kCrouchLightGuard,
    EngineEvent::kSmallLightGuard, EngineEvent::kCrouchSmallLightGuard,
};
constexpr float kShakeDecay = 0.875f;
constexpr float kShakeBias = 0.5f;
// A hook that keeps advancing the pass counter gets no more draw items than this per image.
constexpr int kMaxDrawPasses = 16;
// Debug text placement.
constexpr float kDebugTextLeftX = 64, kDebugTextRightX = 800, kDebugTextY = 150, kDebugTextSize = 24;
// The depth of a drawn object's sound emitter.
constexpr float kSoundEmitterZ = 0.1f;

// Leaves a registry reference of the table on top, or kNoRef for anything else; pops it.
int RefTable(lua_State* L) {
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return -2;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The number at index as an integer, or the fallback for anything else.
int32_t NumberOr(lua_State* L, int index, int32_t fallback) {
    return lua_isnumber(L, index) ? ToIntegerPart(lua_tonumber(L, index)) : fallback;
}

// Puts the Lua stack back to its height at construction when the scope ends, also when a script
// error leaves it.
class StackRestore {
public:
    explicit StackRestore(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
    ~StackRestore() { lua_settop(L_, top_); }
    StackRestore(const StackRestore&) = delete;
    StackRestore& operator=(const StackRestore&) = delete;

private:
    lua_State* L_;
    int top_;
};

// The emitter stands where the drawn image's origin lands, a little in front of the listener's
// plane; the kit pans it by its x.
void PlaceSound(const WwiseGameObject& emitter, const Matrix4& matrix) {
    snd::Position place;
    place.position = {matrix.m[3][0], matrix.m[3][1], kSoundEmitterZ};
    snd::set_position(emitter.GetID(), place);
}

}  // namespace

// --- construction and destruction ---

AnimObj::AnimObj(AnimObjBank& bank, AnimObjHookPtr hook, std::optional<std::string_view> name, bool withSound)
    : proxy_(vorlin::VrMakeRef<WeakProxy>(this)),
      name_(name.value_or("")),
      bank_(&bank),
      textureSet_(bank.GetTexTable()),
      hook_(std::move(hook)) {
    refs_.fill(kNoRef);
    ResetProperties();
    vorlin::MakeNullTexturePtr(palette_);
    view_ = BattleCamera::Instance().ProjectionView();
    if (withSound) sound_ = WwiseIntegrator::Instance().CreateGameObject();
    SetUpScript();
    if (name) LoadDefinition();
    hook_->OnRegister(*this);
}

// Unregisters, clears the proxy and the self value, releases the script references and lets the children go.
AnimObj::~AnimObj() {
    hook_->OnUnregister(*this);
    proxy_->Clear();
    lua_State* L = this->L();
    if (refs_[kRefSelf] != kNoRef) {
        PushRef(kRefSelf);
        if (auto** self = static_cast<AnimObj**>(lua_touserdata(L, -1))) *self = nullptr;
        lua_pop(L, 1);
    }
    for (int& ref : refs_) {
        if (ref != kNoRef) luaL_unref(L, LUA_REGISTRYINDEX, ref);
        ref = kNoRef;
    }
    while (!children_.IsSelfLinked()) {
        auto* child = children_.Next();
        child->Unlink();
        child->SelfLink();
    }
    childLink_.Unlink();
    bank_->ObjectEnded();
}

lua_State* AnimObj::L() const { return bank_->LuaMain(); }

// Pushes the referenced value, nil for none.
void AnimObj::PushRef(LuaRef ref) const {
    if (refs_[ref] == kNoRef) {
        lua_pushnil(L());
        return;
    }
    lua_rawgeti(L(), LUA_REGISTRYINDEX, refs_[ref]);
}

// The shared tables, the self value with its method table and the two global symbol tables.
void AnimObj::SetUpScript() {
    lua_State* L = this->L();
    const bool ok = ScriptGate(L, ScriptEntry::kEngineRead).Call([this](lua_State* S) {
        LuaStack(S).RawGetField("actions", LUA_GLOBALSINDEX);
        actionCount_ = lua_istable(S, -1) ? bank_->ActionCount() : 0;
        refs_[kRefActions] = RefTable(S);
        LuaStack(S).RawGetField("moves", LUA_GLOBALSINDEX);
        moveCount_ = lua_istable(S, -1) ? static_cast<int32_t>(lua_objlen(S, -1)) : 0;
        refs_[kRefMoves] = RefTable(S);
        LuaStack(S).RawGetField("variables", LUA_GLOBALSINDEX);
        refs_[kRefVariables] = RefTable(S);

        *static_cast<AnimObj**>(lua_newuserdata(S, sizeof(AnimObj*))) = this;
        PushAnimObjMetaTable(S);
        lua_setmetatable(S, -2);
        refs_[kRefSelf] = luaL_ref(S, LUA_REGISTRYINDEX);

        LuaStack(S).RawGetField(kPropertyEnumName, LUA_GLOBALSINDEX);
        if (!lua_istable(S, -1)) {
            lua_pop(S, 1);
            lua_createtable(S, 0, std::size(kPropertyKeys));
            for (const PropertyKey& key : kPropertyKeys) {
                lua_pushinteger(S, key.value);
                lua_setfield(S, -2, key.name);
            }
            lua_pushvalue(S, -1);
            LuaStack(S).RawSetField(kPropertyEnumName, LUA_GLOBALSINDEX);
        }
        refs_[kRefPropertyEnum] = RefTable(S);
        LuaStack(S).RawGetField(kFieldSymbolTableName, LUA_GLOBALSINDEX);
        if (!lua_istable(S, -1)) {
            lua_pop(S, 1);
            lua_createtable(S, std::size(kFieldSymbols), 0);
            for (size_t i = 0; i < std::size(kFieldSymbols); ++i) {
                lua_pushstring(S, kFieldSymbols[i]);
                lua_rawseti(S, -2, static_cast<int>(i + 1));
            }
            lua_pushvalue(S, -1);
            LuaStack(S).RawSetField(kFieldSymbolTableName, LUA_GLOBALSINDEX);
        }
        refs_[kRefFieldSymbols] = RefTable(S);
    });
    if (!ok && !FailuresUnsaid())
        vorlin::DebugLog(vorlin::kLogAlways) << "AnimObj: script set-up failed: " << bank_->Name() << "\n";
}

// objects[name]: its states, behaviours and categories; the first behaviour picks the action.
void AnimObj::LoadDefinition() {
    lua_State* L = this->L();
    ScriptGate(L, ScriptEntry::kEngineRead).Call([this](lua_State* S) {
        if (!bank_->PushObjectDefinition(name_)) return;
        const int definition = lua_gettop(S);
        const std::pair<const char*, LuaRef> parts[] = {
            {"states", kRefStates}, {"behaviors", kRefBehaviors}, {"stateCategories", kRefCategories}};
        for (const auto& [key, ref] : parts) {
            LuaStack(S).RawGetField(key, definition);
            refs_[ref] = RefTable(S);
        }
        lua_newtable(S);
        refs_[kRefOverrides] = luaL_ref(S, LUA_REGISTRYINDEX);
        FindGuardCategory();
    });
    if (!HasStates() || refs_[kRefBehaviors] == kNoRef) return;
    PushRef(kRefBehaviors);
    lua_rawgeti(L, -1, currentState_);
    lua_remove(L, -2);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    PushRef(kRefSelf);
    CallScriptReporting(1, 1, "behavior");
    if (lua_isnumber(L, -1)) ChangeAction(ToIntegerPart(lua_tonumber(L, -1)), false);
    lua_pop(L, 1);
}

// The first category table whose number keys are exactly the eight guard events.
void AnimObj::FindGuardCategory() {
    std::set<int32_t> guardIds;
    for (EngineEvent event : kGuardEvents) {
        const int32_t id = EngineEventId(event);
        if (id < 0) return;
        guardIds.insert(id);
    }
    if (guardIds.size() != std::size(kGuardEvents)) return;
    lua_State* L = this->L();
    PushRef(kRefCategories);
    const int categories = lua_gettop(L);
    const int count = lua_istable(L, categories) ? static_cast<int>(lua_objlen(L, categories)) : 0;
    for (int k = 1; k <= count && guardCategory_ == 0; ++k) {
        lua_rawgeti(L, categories, k);
        if (lua_istable(L, -1)) {
            size_t matched = 0;
            bool onlyGuards = true;
            lua_pushnil(L);
            while (lua_next(L, -2)) {
                lua_pop(L, 1);
                if (lua_type(L, -1) != LUA_TNUMBER) continue;
                if (guardIds.count(ToIntegerPart(lua_tonumber(L, -1))))
                    ++matched;
                else
                    onlyGuards = false;
            }
            if (onlyGuards && matched == guardIds.size()) guardCategory_ = k;
        }
        lua_pop(L, 1);
    }
    lua_settop(L, categories - 1);
}

// A protected call whose error, with its stack dump, is thrown with the object's particulars. The
// message handler is the bank's, taken from the registry. The call runs under the limits of one
// object call: one that a limit stops is the bank's script failing, reported as a broken file.
void AnimObj::CallScript(int args, int results, const char* what) {
    lua_State* L = this->L();
    const int function = lua_gettop(L) - args;
    lua_rawgeti(L, LUA_REGISTRYINDEX, bank_->MessageHandlerRef());
    lua_insert(L, function);
    int status = 0;
    std::string stop;
    {
        ScriptGate run(L, ScriptEntry::kObjectCall);
        status = run.PCall(L, args, results, function);
        if (status != 0) stop = run.Stop();
    }
    if (status == 0) {
        lua_remove(L, function);
        return;
    }
    if (!stop.empty()) ReportDataFileFailed(bank_->Name() + ".lua", std::string(what) + ": " + stop);
    const std::string message = stop.empty() ? LuaErrorText(L, -1) : stop;
    lua_settop(L, function - 1);
    std::string actionName;
    PushRef(kRefActions);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, currentAction_);
        if (lua_istable(L, -1)) {
            LuaStack(L).RawGetField("name", -1);
            if (lua_isstring(L, -1)) actionName = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    throw AnimScriptError("AnimObj script error in " + std::string(what) + ": bank " + bank_->Name() + ", object \"" +
                          name_ + "\", action " + std::to_string(currentAction_) +
                          (actionName.empty() ? "" : " \"" + actionName + "\"") + ": " + message);
}

// The results stand in as nils after a reported error.
void AnimObj::CallScriptReporting(int args, int results, const char* what) {
    try {
        CallScript(args, results, what);
    } catch (const AnimScriptError& error) {
        error.Report();
        for (int i = 0; i < results; ++i) lua_pushnil(L());
    }
}

// Only a full userdata with the object metatable: a light userdata could point anywhere, and a
// method would write through it.
AnimObj* AnimObj::FromLua(lua_State* L, int index, int metaTableIndex) {
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return nullptr;
    const bool ours = lua_rawequal(L, -1, metaTableIndex);
    lua_pop(L, 1);
    return ours ? *static_cast<AnimObj**>(lua_touserdata(L, index)) : nullptr;
}

AnimObj* AnimObj::Parent() const { return parentProxy_ ? parentProxy_->Object() : nullptr; }

// --- the tick ---

// End requests, sleep, parent checks, the stop decision, then transitions, steps and rectangles.
bool AnimObj::Tick() {
    const StackRestore restore(L());
    const GamePause& pause = GamePause::Instance();
    if (pause.IsSceneAdvanceLocked()) return false;
    if (flagsB_ & kAnimEndRequested) {
        SpawnEndEffect();
        return true;
    }
    if (flagsA_ & kAnimSleeping) return false;
    if ((flagsA_ & kAnimChild) && (flagsA_ & kAnimParentEnded) && endSpawnMode_ == 1) {
        SpawnEndEffect();
        return true;
    }
    if ((flagsA_ & kAnimAttached) && !Parent()) return true;
    hook_->OnTickBegin(*this);

    const bool stopped = hitStopFrames_ > 0 || (!IsHoldImmune() && pause.IsHoldRunning());
    const bool skipped = stopped || !SlowMotion::Instance().IsSlowTick();
    SetFlagsA(kAnimStopped, stopped);
    SetFlagsA(kAnimSkipped, skipped);
    if (hitStopFrames_ > 0) --hitStopFrames_;

    if (!skipped) {
        hook_->OnBeforeEvents(*this);
        if (RunTransitions() && (flagsA_ & kAnimChild)) return true;
        hook_->OnAfterEvents(*this);
        drawers_.clear();
        rects_.clear();
        if (currentAction_ >= 1 && currentAction_ <= actionCount_ && RunStep()) {
            const int32_t actionEnd = EngineEventId(EngineEvent::kActionEnd);
            if (HasStates()) {
                if (actionEnd >= 0) PostEvent(actionEnd);
            } else if (flagsA_ & kAnimChild) {
                flagsB_ |= kAnimEndRequested;
            }
        }
        hook_->OnAfterStep(*this);
    }
    for (const AnimRect& rect : rects_) hook_->OnRect(*this, rect);
    if (flagsB_ & kAnimDebugText) DrawDebugText();
    return false;
}

// The end effect, when one is set, from the own bank or the effect bank.
void AnimObj::SpawnEndEffect() {
    if (endEffect_.selector == -1 || endEffect_.action == -1) return;
    CreateEffect(endEffect_.selector, endEffect_.action, 0, 0, 0, false, (flagsA_ & kAnimHoldImmune) != 0, -1, -1);
}

// The posted events (or none: the single event -1) in ascending order against the transition
// table of the transition state. True when the object's run of states has ended: a child ends at
// event -1, so a child that nothing posted to this frame ends, as does one whose last transition
// found led to a negative action. The override list holds for this pass only, also when a script
// error stops it. The pass's events go through a buffer the object keeps, and the override list
// is emptied in place, so a tick allocates neither.
bool AnimObj::RunTransitions() {
    if (!HasStates()) return false;
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    std::vector<int32_t>& events = passEvents_;
    if (events_.empty())
        events.assign(1, kNoEvent);
    else
        events.assign(events_.begin(), events_.end());
    events_.clear();
    topEvent_ = events.front();
    const auto clearOverrides = [this, L] {
        if (refs_[kRefOverrides] == kNoRef) return;
        PushRef(kRefOverrides);
        for (int i = static_cast<int>(lua_objlen(L, -1)); i >= 1; --i) {
            lua_pushnil(L);
            lua_rawseti(L, -2, i);
        }
        lua_pop(L, 1);
    };

    PushRef(kRefStates);
    lua_rawgeti(L, -1, transitionState_);
    const int table = lua_gettop(L);
    bool ended = false;
    try {
        if (!lua_istable(L, table)) {
            ended = true;
        } else {
            for (int32_t eventId : events) {
                if (eventId == kNoEvent && (flagsA_ & kAnimChild)) {
                    ended = true;
                    break;
                }
                if (TryTransition(eventId, table, ended)) break;
            }
        }
    } catch (const AnimScriptError&) {
        clearOverrides();
        throw;
    }
    lua_settop(L, top);
    clearOverrides();
    return ended;
}

// One event: the next state from the overrides or the table; true when an action was taken.
bool AnimObj::TryTransition(int32_t eventId, int table, bool& ended) {
    lua_State* L = this->L();
    std::optional<int32_t> next;
    if (int32_t overridden = LookUpOverride(eventId); overridden != 0) next = overridden;
    if (!next) {
        lua_pushnumber(L, static_cast<lua_Number>(eventId));
        lua_rawget(L, table);
        if (lua_isnumber(L, -1)) next = ToIntegerPart(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    if (!next) return false;

    int32_t action = -1;
    bool keepTime = false;
    PushRef(kRefBehaviors);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, *next);
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            PushRef(kRefSelf);
            CallScript(1, 2, "behavior");
            action = NumberOr(L, -2, -1);
            keepTime = lua_toboolean(L, -1);
            lua_pop(L, 2);
        } else {
            lua_pop(L, 1);
        }
    } else {
        lua_pop(L, 1);
    }
    if (action >= 0) hook_->OnTransition(*this, eventId);
    previousEvent_ = currentEvent_;
    currentEvent_ = eventId;
    previousTransitionChanged_ = transitionChanged_;
    transitionChanged_ = 0;
    currentState_ = transitionState_ = *next;
    if (action < 0) {
        ended = true;
        return false;
    }
    ChangeAction(action, keepTime);
    hook_->OnAfterTransition(*this);
    EnterStateOptions(*next);
    ended = false;
    return true;
}

// The newest override entry that applies and names a next state for the event; 0 when none.
int32_t AnimObj::LookUpOverride(int32_t eventId) {
    if (refs_[kRefOverrides] == kNoRef) return 0;
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    PushRef(kRefOverrides);
    const int list = lua_gettop(L);
    int32_t next = 0;
    for (int i = static_cast<int>(lua_objlen(L, list)); i >= 1 && next == 0; --i) {
        lua_settop(L, list);
        lua_rawgeti(L, list, i);
        const int entry = lua_gettop(L);
        lua_rawgeti(L, entry, 1);
        const int category = lua_gettop(L);
        if (!lua_istable(L, category)) continue;
        lua_rawgeti(L, entry, 2);
        if (lua_isfunction(L, -1)) {
            PushRef(kRefSelf);
            CallScript(1, 1, "override condition");
            if (!lua_toboolean(L, -1)) continue;
        }
        LuaStack(L).RawGetField("condition", category);
        if (NumberOr(L, -1, 0) == 1 && !hook_->AllowConditionalOverride(*this, 1)) continue;
        lua_pushnumber(L, static_cast<lua_Number>(eventId));
        lua_rawget(L, category);
        if (lua_isnumber(L, -1)) next = ToIntegerPart(lua_tonumber(L, -1));
    }
    lua_settop(L, top);
    return next;
}

// Hands every number of the state's option list to the hook.
void AnimObj::EnterStateOptions(int32_t state) {
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    PushRef(kRefStates);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, state);
        if (lua_istable(L, -1)) {
            LuaStack(L).RawGetField("option", -1);
            const int options = lua_gettop(L);
            const int count = lua_istable(L, options) ? static_cast<int>(lua_objlen(L, options)) : 0;
            for (int i = 1; i <= count; ++i) {
                lua_rawgeti(L, options, i);
                if (lua_isnumber(L, -1)) hook_->OnStateOption(*this, ToIntegerPart(lua_tonumber(L, -1)));
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, top);
}

// The state whose transition table the next events consult.
void AnimObj::ChangeTransition(int32_t state) {
    transitionState_ = state;
    EnterStateOptions(state);
    transitionChanged_ = 1;
}

// Appends {category table, condition} to the override list.
void AnimObj::OverrideTransition(int32_t category, bool withCondition) {
    lua_State* L = this->L();
    const int condition = lua_gettop(L);
    if (refs_[kRefOverrides] == kNoRef || refs_[kRefCategories] == kNoRef) {
        if (withCondition) lua_pop(L, 1);
        return;
    }
    PushRef(kRefOverrides);
    const int list = lua_gettop(L);
    lua_createtable(L, 2, 0);
    PushRef(kRefCategories);
    lua_rawgeti(L, -1, category);
    lua_remove(L, -2);
    lua_rawseti(L, -2, 1);
    if (withCondition) {
        lua_pushvalue(L, condition);
        lua_rawseti(L, -2, 2);
    }
    lua_rawseti(L, list, static_cast<int>(lua_objlen(L, list)) + 1);
    lua_settop(L, withCondition ? condition - 1 : condition);
}

// Offers the guard category without condition.
void AnimObj::PostGuardOverride() {
    if (guardCategory_ != 0) OverrideTransition(guardCategory_, false);
}

// --- the step runner ---

// Runs the current step's functions and advances by the rate; true when the action has ended.
bool AnimObj::RunStep() {
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    PushRef(kRefActions);
    lua_rawgeti(L, -1, currentAction_);
    const int action = lua_gettop(L);
    if (!lua_istable(L, action)) {
        lua_settop(L, top);
        return false;
    }
    if ((flagsB_ & kAnimFulltimeAttackRefresh) || (flagsA_ & kAnimRefreshAttack)) hook_->OnActionStart(*this);
    lua_rawgeti(L, action, currentStep_);
    const int step = lua_gettop(L);
    if (!lua_istable(L, step)) {
        lua_settop(L, top);
        return false;
    }
    if (framesLeft_ < 1) {
        lua_rawgeti(L, step, kStepDuration);
        framesLeft_ = NumberOr(L, -1, 1);
        lua_rawgeti(L, step, kStepEnter);
        if (lua_isfunction(L, -1)) {
            PushRef(kRefSelf);
            CallScript(1, 0, "step enter");
        }
        lua_settop(L, step);
    }
    EvaluateDrivers();
    lua_rawgeti(L, step, kStepFrame);
    if (lua_isfunction(L, -1)) {
        PushRef(kRefSelf);
        CallScript(1, 0, "step frame");
    }
    lua_settop(L, step);

    const uint32_t sum = uint32_t{frameFraction_} + static_cast<uint32_t>(rate_);
    frameFraction_ = static_cast<uint16_t>(sum & 0xFFFF);
    int32_t frames = static_cast<int32_t>(sum >> 16);
    const uint32_t absorbed = std::min<uint32_t>(holdFrames_, static_cast<uint32_t>(frames));
    holdFrames_ -= absorbed;
    frames -= static_cast<int32_t>(absorbed);
    frames = std::min(frames, std::max(framesLeft_, 0));
    framesLeft_ -= frames;
    elapsed_ += frames;

    bool ended = false;
    if (framesLeft_ < 1) {
        lua_rawgeti(L, action, currentStep_ + 1);
        if (lua_isnil(L, -1)) {
            ended = true;
            elapsed_ -= 1;
            framesLeft_ = 1;
        } else if (lua_type(L, -1) == LUA_TNUMBER) {
            currentStep_ = ToIntegerPart(lua_tonumber(L, -1));
            elapsed_ = 0;
            lua_rawgeti(L, action, currentStep_);
            if (lua_istable(L, -1)) {
                lua_rawgeti(L, -1, kStepStartTime);
                elapsed_ = NumberOr(L, -1, 0);
            }
        } else if (lua_istable(L, -1)) {
            ++currentStep_;
        }
    }
    lua_settop(L, top);
    return ended;
}

// Each driven property takes what its "variables" entry answers: the start function on the
// first frame, the step function afterwards. An entry that is missing answers nothing (0).
void AnimObj::EvaluateDrivers() {
    if (refs_[kRefVariables] == kNoRef) return;
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    PushRef(kRefVariables);
    const int variables = lua_gettop(L);
    for (PropertySlot& slot : properties_) {
        const int index = slot.driver & kPropertyIndexMask;
        if (index == 0) continue;
        lua_settop(L, variables);
        lua_rawgeti(L, variables, index);
        float value = 0;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, (slot.driver & kDriverStarted) ? 2 : 1);
            if (lua_isfunction(L, -1)) {
                lua_pushnumber(L, slot.value);
                CallScript(1, 1, "variable driver");
                if (lua_isnumber(L, -1)) value = lua_tonumber(L, -1);
            }
        }
        slot.value = value;
        slot.driver |= kDriverStarted;
    }
    lua_settop(L, top);
}

// Every property back to its default value, without a driver.
void AnimObj::ResetProperties() {
    for (size_t i = 0; i < properties_.size(); ++i) properties_[i] = {kPropertyDefaults[i], 0};
}

// --- actions ---

// Takes the action's fields, then either keeps the elapsed frames or starts afresh.
void AnimObj::ChangeAction(int32_t number, bool keepTime) {
    if (number > actionCount_) return;
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    flagsB_ &= ~(kAnimStealth | kAnimFulltimeAttackRefresh);
    currentAction_ = currentStep_ = stepCount_ = actionCategory_ = 0;
    PushRef(kRefActions);
    if (lua_istable(L, -1))
        lua_rawgeti(L, -1, number);
    else
        lua_pushnil(L);
    const int action = lua_gettop(L);
    bool firstStepIsTable = false;
    if (lua_istable(L, action)) {
        currentAction_ = number;
        stepCount_ = LuaListCount(L, action, AnimObjBank::kMaxActionSteps);
        currentStep_ = stepCount_ > 0 ? 1 : 0;
        LuaStack(L).RawGetField(kFieldSymbols[0], action);
        if (lua_isnumber(L, -1)) {
            const int32_t category = ToIntegerPart(lua_tonumber(L, -1));
            actionCategory_ = (category < 0 || category > kMaxCategory) ? kMaxCategory : category;
        }
        const std::pair<const char*, uint8_t> truths[] = {{kFieldSymbols[1], kAnimStealth},
                                                          {kFieldSymbols[2], kAnimComboLimitRateFix},
                                                          {kFieldSymbols[3], kAnimFulltimeAttackRefresh}};
        for (const auto& [field, bit] : truths) {
            LuaStack(L).RawGetField(field, action);
            SetFlagsB(bit, lua_toboolean(L, -1));
        }
        lua_settop(L, action);
        lua_rawgeti(L, action, 1);
        firstStepIsTable = lua_istable(L, -1);
        lua_settop(L, action);
    }
    if (keepTime && firstStepIsTable) {
        KeepTime(action);
        lua_settop(L, top);
        return;
    }
    lua_settop(L, top);
    framesLeft_ = 0;
    elapsed_ = 0;
    hook_->OnActionStart(*this);
    attackResult_ = 0;
    shakeFrames_ = 0;
    ResetProperties();
    for (auto* link = children_.Next(); link != &children_; link = link->Next())
        static_cast<ChildLink*>(link)->owner->flagsA_ |= kAnimParentEnded;
}

// Finds the step holding the elapsed frames, following jumps; a walk that runs off the end (or
// visits too many steps, as a loop of jumps can) stops on the last frame.
void AnimObj::KeepTime(int action) {
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    if (elapsed_ < 0) elapsed_ = 0;
    int32_t step = 1, start = 0, lastTableStep = 1;
    for (int visits = 0;; ++visits) {
        if (visits >= kMaxKeepTimeSteps) {
            vorlin::DebugLog(vorlin::kLogAlways)
                << "AnimObj: keep-time walk cut short: bank " << bank_->Name() << ", object \"" << name_
                << "\", action " << std::to_string(currentAction_) << "\n";
            break;
        }
        lua_settop(L, top);
        lua_rawgeti(L, action, step);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            step = ToIntegerPart(lua_tonumber(L, -1));
            continue;
        }
        if (!lua_istable(L, -1)) break;
        lastTableStep = step;
        lua_rawgeti(L, -1, kStepDuration);
        const int32_t end = start + NumberOr(L, -1, 0);
        if (elapsed_ < end) {
            currentStep_ = step;
            framesLeft_ = elapsed_ == start ? 0 : end - elapsed_;
            lua_settop(L, top);
            return;
        }
        start = end;
        ++step;
    }
    lua_settop(L, top);
    currentStep_ = lastTableStep;
    elapsed_ = start - 1;
    framesLeft_ = 1;
}

// The entry after the current step is nil or a jump (true without an action).
bool AnimObj::IsActionEnd() const {
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    PushRef(kRefActions);
    bool end = true;
    if (lua_istable(L, -1)) lua_rawgeti(L, -1, currentAction_);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, currentStep_ + 1);
        end = lua_isnil(L, -1) || lua_type(L, -1) == LUA_TNUMBER;
    }
    lua_settop(L, top);
    return end;
}

// Only objects with states that are awake take events.
void AnimObj::PostEvent(int32_t eventId) {
    if (!HasStates() || (flagsA_ & kAnimSleeping)) return;
    events_.insert(eventId);
}

// Holds longer than the bound would stall the object for minutes: they are cut and logged.
void AnimObj::SetHoldFrames(uint32_t frames) {
    if (frames > kMaxHoldFrames) {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "AnimObj: hold of " << std::to_string(frames) << " frames cut to " << std::to_string(kMaxHoldFrames)
            << ": bank " << bank_->Name() << ", object \"" << name_ << "\"\n";
        frames = kMaxHoldFrames;
    }
    holdFrames_ = frames;
}

// A null texture stands for the shared null texture.
void AnimObj::SetClutTexture(vorlin::platform::TexturePtr texture) {
    if (!texture) vorlin::MakeNullTexturePtr(texture);
    palette_ = std::move(texture);
}

// --- placement ---

// Attached objects add their position, scaled by the parent's, to the parent's world position.
Vec3 AnimObj::GetWorldPosition() const {
    const AnimObj* parent = (flagsA_ & kAnimAttached) ? Parent() : nullptr;
    if (!parent) return position_;
    return vorlin::Vec3Add(vorlin::Vec3Mul(position_, parent->scale_), parent->GetWorldPosition());
}

// Scale x < 0, turned round under a mirrored parent when attached.
bool AnimObj::IsFacingLeft() const {
    const bool left = scale_.x < 0;
    const AnimObj* parent = (flagsA_ & kAnimAttached) ? Parent() : nullptr;
    return parent && parent->scale_.x < 0 ? !left : left;
}

// A named child with states, in action category 1 or 3, whose name begins with the prefix.
bool AnimObj::IsNamed(const char* prefix, size_t length) const {
    if (!HasStates() || !(flagsA_ & kAnimChild) || (actionCategory_ != 1 && actionCategory_ != 3)) return false;
    return name_.size() >= length && name_.compare(0, length, prefix, length) == 0;
}

// Facing towards the other side's fighter, movement and the camera zoom request.
void AnimObj::UpdateFacing() {
    if ((flagsA_ & (kAnimSleeping | kAnimSkipped)) || GamePause::Instance().IsSceneAdvanceLocked()) return;
    if (collisionGroup_ < kNoSide && facingRequest_ != 0) {
        const AnimDelegateBase* opponent = AnimObjSides::Slot().Get().Fighter(1 - collisionGroup_);
        if (opponent) {
            const bool left = opponent->IsFacingLeft();
            SetMirror(facingRequest_ == 1 ? left : !left);
        }
        facingRequest_ = 0;
    }
    ApplyMovement();
    if (zoom_.level != 0) {
        BattleCamera::Instance().RequestZoom(
            zoom_.sideMask, static_cast<uint32_t>(std::max(1.0f, Property(kPropZoomEaseIn))),
            zoom_.frames, BattleCamera::ZoomLevelScale(zoom_.level),
            static_cast<uint32_t>(std::max(1.0f, Property(kPropZoomEaseOut))));
        zoom_.level = 0;
    }
}

// Velocity components with a move driver take what "moves" answers; then the position moves.
void AnimObj::ApplyMovement() {
    if (moveFreezeFrames_ > 0) {
        --moveFreezeFrames_;
        return;
    }
    lua_State* L = this->L();
    const int top = lua_gettop(L);
    float* components[] = {&velocity_.x, &velocity_.y};
    for (size_t axis = 0; axis < moveDrivers_.size(); ++axis) {
        uint16_t& driver = moveDrivers_[axis];
        const int index = driver & kMoveIndexMask;
        if (index < 1 || index > moveCount_) continue;
        lua_settop(L, top);
        PushRef(kRefMoves);
        lua_rawgeti(L, -1, index);
        float value = 0;
        bool turn = false;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, (driver & kDriverStarted) ? 2 : 1);
            if (lua_isfunction(L, -1)) {
                lua_pushnumber(L, (driver & kDriverNegate) ? -*components[axis] : *components[axis]);
                CallScriptReporting(1, 2, "move driver");
                if (lua_isnumber(L, -2)) value = lua_tonumber(L, -2);
                turn = lua_toboolean(L, -1);
            }
        }
        if (turn && collisionGroup_ < kNoSide && hook_->ShouldMirrorMove(*this)) driver |= kDriverNegate;
        driver |= kDriverStarted;
        *components[axis] = (driver & kDriverNegate) ? -value : value;
    }
    lua_settop(L, top);
    position_ = vorlin::Vec3Add(position_, vorlin::Vec3Mul(velocity_, scale_));
}

// --- drawing ---

// As a list draws it: the pre-draw hook of an object neither sleeping nor attached, then its items.
void AnimObj::DrawListed(DrawOrderTable& table) {
    if (!(flagsA_ & (kAnimSleeping | kAnimAttached))) hook_->OnBeforeDraw(*this);
    Draw(table);
}

// Shake, scale, rotation about the pivot and position into the world matrix; then the draw items.
void AnimObj::Draw(DrawOrderTable& table) {
    float shake = 0;
    if (shakeFrames_ > 0) {
        shake = (shakeFrames_ & 1) ? -(shakeAmplitude_ + kShakeBias) : shakeAmplitude_ + kShakeBias;
        --shakeFrames_;
        shakeAmplitude_ *= kShakeDecay;
    }
    world_ = vorlin::MatrixScaling(Property(kPropScaleX) / 100 * scale_.x, Property(kPropScaleY) / 100 * scale_.y, 0);
    if (const float degrees = Property(kPropRotation); degrees != 0) {
        const float fraction = degrees / 360;
        float turn = 2 * (fraction - std::trunc(fraction));
        if (turn > 1) turn -= 2;
        if (turn <= -1) turn += 2;
        const float angle = scale_.x * scale_.y * turn * std::numbers::pi_v<float>;
        const float px = Property(kPropPivotX), py = Property(kPropPivotY);
        const Matrix4 pivot = vorlin::MatrixMultiply(
            vorlin::MatrixMultiply(vorlin::MatrixTranslation(px, py, 0), vorlin::MatrixRotationZ(angle)),
            vorlin::MatrixTranslation(-px, -py, 0));
        world_ = vorlin::MatrixMultiply(world_, pivot);
    }
    world_.m[3][0] += position_.x + shake;
    world_.m[3][1] += position_.y;
    hook_->OnWorldMatrix(*this, world_, table);
    colourParams_ = {Property(kPropHue) / 360, Property(kPropColour2) / 100, Property(kPropColour3) / 100,
                     Property(kPropOpacity) / 100 * opacityFactor_};
    for (const auto& drawer : drawers_)
        table.Insert(SceneDrawPtr(drawer.Get()), drawer->Priority(), drawer->Pass() < 0);
}

void AnimObj::SetImage(int32_t image, float pivotX, float pivotY, float scaleX, float scaleY, int32_t selector,
                       int32_t priority, const std::array<float, 4>& colour) {
    uint32_t kind = pcs_format::kImageOther, format = 0;
    if (textureSet_ && image >= 0 && static_cast<size_t>(image) < textureSet_->Images().images.size()) {
        kind = textureSet_->Images().images[image].kind;
        if (kind > pcs_format::kImageNormal) kind = pcs_format::kImageOther;
        format = textureSet_->GetImageFormat(static_cast<uint32_t>(image));
    }
    Matrix4 local = vorlin::MatrixScaling(scaleX, scaleY, 0);
    local.m[3][0] = -pivotX * scaleX;
    local.m[3][1] = -pivotY * scaleY;
    int32_t counter = 0;
    for (int passes = 0; passes < kMaxDrawPasses; ++passes) {
        const int32_t pass = counter;
        DrawMethodPtr method = hook_->SelectDrawMethod(*this, selector, kind, format, counter);
        if (method)
            drawers_.push_back(vorlin::VrMakeRef<Drawer>(std::move(method), static_cast<uint32_t>(image), local,
                                                         priority, pass, colour, proxy_));
        if (counter == pass) return;
    }
    vorlin::DebugLog(vorlin::kLogAlways) << "AnimObj: image " << std::to_string(image) << " of bank " << bank_->Name()
                                         << " stopped after " << std::to_string(kMaxDrawPasses)
                                         << " draw passes: the hook keeps changing the pass counter\n";
}

// Rectangles carry the bank's collision id and the kind plus one.
void AnimObj::SetRect(int32_t kind, float centreX, float centreY, float halfWidth, float halfHeight) {
    rects_.push_back(
        {centreX - halfWidth, centreY - halfHeight, 2 * halfWidth, 2 * halfHeight, {bank_->CollisionId(), kind + 1}});
}

// Colour, action, state, transition state and events, while the developer switch is on.
void AnimObj::DrawDebugText() {
    if (!CheatFlags::Instance().Test(0, 0) || GamePause::Instance().IsFrozen()) return;
    const NamedEvent& names = NamedEvent::GetInstance();
    const auto nameIn = [this](LuaRef ref, int32_t index) {
        lua_State* L = this->L();
        const int top = lua_gettop(L);
        std::string name;
        PushRef(ref);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, index);
            if (lua_istable(L, -1)) {
                LuaStack(L).RawGetField("name", -1);
                if (lua_isstring(L, -1)) name = lua_tostring(L, -1);
            }
        }
        lua_settop(L, top);
        return name;
    };
    const int side = collisionGroup_ == 1 ? 1 : 0;
    const std::string lines[] = {
        "Color:" + std::to_string(AnimObjSides::Slot().Get().ColourSlot(side)),
        "Action:" + nameIn(kRefActions, currentAction_),
        "State:" + nameIn(kRefStates, currentState_),
        "Transision:" + nameIn(kRefStates, transitionState_),
        "Event:" + names.GetName(currentEvent_),
        "Top Event:" + names.GetName(topEvent_),
    };
    const float x = collisionGroup_ == 1 ? kDebugTextRightX : kDebugTextLeftX;
    float y = kDebugTextY;
    for (const std::string& line : lines) {
        GFX_TextDrawer::Entity::Instance().DrawText(line, x, y, kDebugTextSize, GFX_TextDrawer::kAlignLeft, false);
        y += kDebugTextSize;
    }
}

// --- children ---

void AnimObj::SetEffectBank(AnimObjBank* bank) { effectBank_.Reset(bank); }

// Links the child right after this object in its list.
void AnimObj::InsertAfter(AnimObj& child) {
    child.Unlink();
    child.InsertBetween(this, Next());
}

// Places the child by this object and links it as its child and its successor.
void AnimObj::AdoptChild(AnimObj& child, float x, float y, int32_t action, bool attach, bool immune) {
    if (child.bank_.Get() == effectBank_.Get()) child.flagsB_ |= kAnimSharedEffect;
    child.flagsA_ |= kAnimChild;
    child.effectBank_ = effectBank_;
    child.view_ = view_;
    child.SetFlagsA(kAnimAttached, attach);
    if (attach) {
        child.position_ = {x, y, 0};
    } else {
        const bool left = IsFacingLeft();
        child.scale_.x = left ? -1.0f : 1.0f;
        child.position_ = vorlin::Vec3Add(position_, {left ? -x : x, y, 0});
        for (const AnimObj* level = this; level->flagsA_ & kAnimAttached;) {
            level = level->Parent();
            if (!level) break;
            child.scale_.x = level->scale_.x < 0 ? -1.0f : 1.0f;
            child.position_ = vorlin::Vec3Add(child.position_, level->position_);
        }
    }
    child.collisionGroup_ = collisionGroup_;
    child.palette_ = palette_;
    child.parentProxy_ = proxy_;
    child.SetFlagsA(kAnimHoldImmune, immune || IsHoldImmune());
    child.childLink_.InsertBefore(&children_);
    if (action != 0) child.ChangeAction(action, false);
    InsertAfter(child);
}

void AnimObj::CreateEffect(int32_t selector, int32_t action, float x, float y, int32_t mode, bool attach, bool immune,
                           int32_t endSelector, int32_t endAction) {
    AnimObjBank* bank = selector < 1 ? bank_.Get() : effectBank_.Get();
    if (!bank) return;
    AnimObjHookPtr hook = hook_->GetChildHook(*this, 0);
    if (!hook) return;
    AnimObj* child = bank->MakeObject(std::move(hook), std::nullopt, true);
    if (!child) return;
    AdoptChild(*child, x, y, action, attach, immune);
    child->endSpawnMode_ = (mode < 0 || mode > 2) ? 2 : mode;
    child->endEffect_ = {endSelector, endAction};
}

// A named child with a sound emitter, taking attack refresh from the caller.
void AnimObj::CreateObject(std::string_view name, float x, float y, bool refresh, bool immune) {
    AnimObjBank* bank = bank_->HasObject(name)                        ? bank_.Get()
                        : effectBank_ && effectBank_->HasObject(name) ? effectBank_.Get()
                                                                      : nullptr;
    if (!bank) return;
    AnimObjHookPtr hook = hook_->GetChildHook(*this, 1);
    if (!hook) return;
    AnimObj* child = bank->MakeObject(std::move(hook), name, true);
    if (!child) return;
    AdoptChild(*child, x, y, 0, false, immune);
    child->SetFlagsA(kAnimRefreshAttack, refresh);
}

void AnimObj::SetSoundSwitch(std::string_view group, std::string_view state) const {
    if (sound_) snd::set_switch(std::string(group).c_str(), std::string(state).c_str(), sound_->GetID());
}

void AnimObj::PostSound(std::string_view event) const {
    if (sound_) snd::post_event(std::string(event).c_str(), sound_->GetID());
}

std::vector<AnimObj*> AnimObj::Children() const {
    std::vector<AnimObj*> children;
    for (auto* link = children_.Next(); link != &children_; link = link->Next())
        children.push_back(static_cast<const ChildLink*>(link)->owner);
    return children;
}

// Keys outside 0..9, and names missing from the table, read as the unknown key.
int32_t AnimObj::GetProperty(const char* key) {
    lua_State* L = this->L();
    PushRef(kRefPropertyEnum);
    int32_t value = kKeyUnknown;
    if (lua_istable(L, -1)) {
        LuaStack(L).RawGetField(key, -1);
        if (lua_isnumber(L, -1)) value = ToIntegerPart(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (value < 0 || value >= kKeyUnknown) value = kKeyUnknown;
    if (value == kKeyAttackResult) return attackResult_ != 0 ? 1 : 0;
    if (value == kKeyGoodHit) return attackResult_ == kGoodHitResult ? 1 : 0;
    return hook_->GetProperty(*this, value);
}

// --- the drawer ---

AnimObj::Drawer::Drawer(DrawMethodPtr method, uint32_t image, const Matrix4& local, int32_t priority, int32_t pass,
                        const std::array<float, 4>& colour, WeakProxyPtr object)
    : SceneDraw(std::move(method)),
      image_(image),
      local_(local),
      priority_(priority),
      pass_(pass),
      colour_(colour),
      object_(std::move(object)) {}

// Places the object's sound emitter, sets the matrices, texel information and colours, binds the
// palette for palettised images and draws.
void AnimObj::Drawer::Draw(vorlin::VrDevice& device) {
    AnimObj* object = object_->Object();
    if (!object) return;
    object->hook_->PrepareDraw(*object, device, Method(), pass_);
    Matrix4 matrix = vorlin::MatrixMultiply(local_, object->world_);
    if (object->flagsA_ & kAnimAttached) {
        const AnimObj* parent = object->Parent();
        if (!parent) return;
        matrix = vorlin::MatrixMultiply(matrix, parent->world_);
    }
    if (object->sound_) PlaceSound(*object->sound_, matrix);
    Matrix4 view;
    if (object->view_) std::copy(object->view_->value.begin(), object->view_->value.end(), &view.m[0][0]);
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !object->textureSet_) return;
    platform->SetVertexShaderMatrices(0, &matrix.m[0][0], 1);
    platform->SetVertexShaderMatrices(4, &view.m[0][0], 1);
    if (Method()) {
        const TexelInfo texel = Method()->GetTargetTexelInfo();
        platform->SetVertexShaderVectors(8, texel.data(), 1);
    }
    platform->SetPixelShaderVectors(0, object->colourParams_.data(), 1);
    platform->SetPixelShaderVectors(1, colour_.data(), 1);
    const auto& images = object->textureSet_->Images().images;
    if (image_ < images.size() && images[image_].kind == pcs_format::kImageDoublePalette)
        platform->BindTexture(3, *object->palette_);
    object->textureSet_->DrawImage(device, image_, vorlin::MatrixMultiply(matrix, view));
}

// --- the weak proxy ---
// Getters refresh the cache from the live object; once it is gone they answer the cache or zero,
// and setters change only the cache.

int32_t AnimObj::WeakProxy::ActionCount() const { return object_ ? object_->actionCount_ : 0; }

bool AnimObj::WeakProxy::IsMirrored() const {
    if (object_) mirrored_ = object_->scale_.x < 0;
    return mirrored_;
}

void AnimObj::WeakProxy::SetMirrored(bool mirrored) {
    mirrored_ = mirrored;
    if (object_) object_->SetMirror(mirrored);
}

void AnimObj::WeakProxy::ChangeAction(int32_t action) {
    if (object_) object_->ChangeAction(action, false);
}

Vec3 AnimObj::WeakProxy::Position() const {
    if (object_) position_ = object_->position_;
    return position_;
}

Vec3 AnimObj::WeakProxy::Velocity() const {
    if (object_) velocity_ = object_->velocity_;
    return velocity_;
}

void AnimObj::WeakProxy::SetPosition(const Vec3& position) {
    position_ = position;
    if (object_) object_->position_ = position;
}

void AnimObj::WeakProxy::SetVelocity(const Vec3& velocity) {
    velocity_ = velocity;
    if (object_) object_->velocity_ = velocity;
}

void AnimObj::WeakProxy::SetPaletteTexture(const vorlin::platform::TexturePtr& texture) {
    if (object_) object_->SetClutTexture(texture);
}

void AnimObj::WeakProxy::PostEvent(int32_t eventId) {
    if (object_) object_->PostEvent(eventId);
}

bool AnimObj::WeakProxy::HasPostedEvent(int32_t eventId) const {
    return object_ && object_->events_.count(eventId) != 0;
}

void AnimObj::WeakProxy::HoldHitStop() {
    if (object_) object_->hitStopFrames_ = std::max(object_->hitStopFrames_, 1);
}

void AnimObj::WeakProxy::SetHitStopFrames(int32_t frames) {
    if (object_) object_->hitStopFrames_ = frames;
}

bool AnimObj::WeakProxy::WasSkipped() const { return object_ && (object_->flagsA_ & kAnimSkipped); }

void AnimObj::WeakProxy::RaiseAttackResult(int32_t value) {
    if (object_) object_->RaiseAttackResult(value);
}

int32_t AnimObj::WeakProxy::AttackResult() const { return object_ ? object_->attackResult_ : 0; }

int AnimObj::WeakProxy::ActionCategory() const {
    if (object_) actionCategory_ = object_->actionCategory_;
    return actionCategory_;
}

bool AnimObj::WeakProxy::IsStealth() const {
    if (object_) stealth_ = object_->flagsB_ & kAnimStealth;
    return stealth_;
}

void AnimObj::WeakProxy::SetHoldImmune(bool immune) {
    immune_ = immune;
    if (object_) object_->SetFlagsA(kAnimHoldImmune, immune);
}

bool AnimObj::WeakProxy::IsHoldImmune() const {
    if (object_) immune_ = object_->IsHoldImmune();
    return immune_;
}

// Walks the list from the object's successor round to the object; the sentinel answers false.
bool AnimObj::WeakProxy::HasNamedSibling(std::string_view name) const {
    if (!object_) return false;
    const size_t length = !name.empty() && name.back() == '*' ? name.size() - 1 : name.size();
    const std::string prefix(name.substr(0, length));
    for (auto* link = object_->Next(); link != object_; link = link->Next())
        if (static_cast<AnimObjLink*>(link)->IsNamed(prefix.c_str(), length)) return true;
    return false;
}

bool AnimObj::WeakProxy::IsTransitionPending() const {
    return object_ && object_->transitionState_ != object_->currentState_;
}

void AnimObj::WeakProxy::SwapCollisionGroup() {
    if (object_) object_->SwapCollisionGroup();
}

int32_t AnimObj::WeakProxy::CollisionGroup() const { return object_ ? object_->collisionGroup_ : kNoSide; }
int32_t AnimObj::WeakProxy::CurrentEvent() const { return object_ ? object_->currentEvent_ : 0; }
int32_t AnimObj::WeakProxy::PreviousEvent() const { return object_ ? object_->previousEvent_ : 0; }

int32_t AnimObj::WeakProxy::PreviousTransitionChanged() const {
    return object_ ? object_->previousTransitionChanged_ : 0;
}

void AnimObj::WeakProxy::SetSoundSwitch(std::string_view group, std::string_view state) {
    if (object_) object_->SetSoundSwitch(group, state);
}

void AnimObj::WeakProxy::PostSoundEvent(std::string_view event) {
    if (object_) object_->PostSound(event);
}

void AnimObj::WeakProxy::PostEventToParent(int32_t eventId) {
    if (AnimObj* parent = object_ ? object_->Parent() : nullptr) parent->PostEvent(eventId);
}

Vec3 AnimObj::WeakProxy::WorldPosition() const { return object_ ? object_->GetWorldPosition() : Vec3{0, 0, 0}; }
bool AnimObj::WeakProxy::IsFacingLeft() const { return object_ && object_->IsFacingLeft(); }

void AnimObj::WeakProxy::ClearMoveFreeze() {
    if (object_) object_->moveFreezeFrames_ = 0;
}

bool AnimObj::WeakProxy::IsComboLimitRateFix() const {
    if (object_) comboLimit_ = object_->flagsB_ & kAnimComboLimitRateFix;
    return comboLimit_;
}

// The rate as 16.16 fixed point; negative or huge rates are cut to what the step runner takes.
void AnimObj::WeakProxy::SetRate(float rate) {
    constexpr float kMaxRate = 0x7FFF;
    if (object_) object_->rate_ = static_cast<int32_t>(vorlin::Clamp(std::isnan(rate) ? 0 : rate, 0, kMaxRate) * 65536);
}

int32_t AnimObj::WeakProxy::ElapsedFrames() const { return object_ ? object_->elapsed_ : 0; }

void AnimObj::WeakProxy::PostGuardOverride() {
    if (object_) object_->PostGuardOverride();
}

int32_t AnimObj::WeakProxy::CurrentState() const { return object_ ? object_->currentState_ : 0; }

void AnimObj::WeakProxy::SetHoldFrames(uint32_t frames) {
    if (object_) object_->SetHoldFrames(frames);
}

int32_t AnimObj::WeakProxy::TransitionState() const { return object_ ? object_->transitionState_ : 0; }

// --- controllers ---

void AnimController::Attach(AnimObj& object) { delegate_.Reset(&object.Proxy()); }

// The delegate of a controller not bound yet.
AnimDelegateBase& AnimController::Unbound() {
    static AnimDelegateBase unbound;
    return unbound;
}

// --- the bank's making of objects, which stands with the objects it makes ---

// A new list, with one object once the bank is ready.
AnimObjListPtr AnimObjBank::CreateObject(AnimObjHookPtr hook, std::string_view name, bool withSound) {
    AnimObjListPtr list = vorlin::VrMakeRef<AnimObjList>();
    if (AnimObj* object = MakeObject(std::move(hook), HasObject(name) ? std::optional(name) : std::nullopt, withSound))
        list->PushBack(*object);
    return list;
}

// A new object in no list, or null before the bank is ready, without a hook or at the cap.
AnimObj* AnimObjBank::MakeObject(AnimObjHookPtr hook, std::optional<std::string_view> name, bool withSound) {
    if (GetStatus() != kLoadReady || !hook || !liveCap_.Admits(liveObjects_)) return nullptr;
    ++liveObjects_;
    return new AnimObj(*this, std::move(hook), name, withSound);
}

}  // namespace application
