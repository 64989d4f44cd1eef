// The script methods of animation objects. Each method is one entry of the registration table
// below: its name, its function and the numbers that tell apart the members of a family (the
// option methods come in families that differ only in a slot argument, a level or a side). Every
// method reads its call through one checker: self must be a live object of "AnimObjMetaTable" and
// every argument must have its type and range; anything else raises a Lua error that names the
// method, before the method changes anything.

#include <lauxlib.h>
#include <lua.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/view/battle_bg_color_manager.h"
#include "battle/view/battle_camera.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_sides.h"
#include "fighter/objects/slow_motion.h"

namespace application {

namespace {

using HookWithNumber = void (AnimObjHook::*)(AnimObj&, int32_t);
using HookPlain = void (AnimObjHook::*)(AnimObj&);

// One registered method. `variant` and `extra` tell apart the members of a family; the hook
// members name the slot a forwarding method calls.
struct Method {
    const char* name;
    lua_CFunction function;
    int32_t variant = 0;
    int32_t extra = 0;
    HookWithNumber withNumber = nullptr;
    HookPlain plain = nullptr;
};

// The upvalues of every method: its table entry, then the object metatable.
constexpr int kEntryUpvalue = 1;
constexpr int kMetaTableUpvalue = 2;
constexpr int kMethodUpvalueCount = 2;
// The upvalues of an override condition: the property name, the value and the object metatable.
constexpr int kConditionProperty = 1;
constexpr int kConditionValue = 2;
constexpr int kConditionMetaTable = 3;
constexpr int kConditionUpvalueCount = 3;

// Move drivers are 14-bit indices into "moves", property drivers 15-bit indices into "variables".
constexpr int32_t kMaxMoveDriver = 0x3FFF;
constexpr int32_t kMaxPropertyDriver = 0x7FFF;
// "SetVariable" with this value leaves the driver alone.
constexpr int32_t kKeepDriver = -1;
// The script's rectangle kinds are stored plus one.
constexpr int32_t kMaxRectKind = INT32_MAX - 1;
// Defaults of absent arguments.
constexpr int32_t kDefaultTransition = 1;
constexpr int32_t kDefaultObjectShakeFrames = 30;
constexpr float kObjectShakeAmplitude = 2.0f;
constexpr int32_t kDefaultZoomFrames = 30;
constexpr int32_t kDefaultTrackingHoldFrames = 30;
constexpr int32_t kDefaultOpt04Frames = 60;
// A zoom request holds its frames in 16 bits; with no frames it asks for both sides.
constexpr int32_t kMaxZoomFrames = 0xFFFF;
constexpr uint8_t kBothSides = 3;
// The facing request that turns away from the other side's fighter at the next facing update.
constexpr int32_t kFaceAwayRequest = 2;
// Screen coordinates of "Opt_41", "Opt_42" and "Opt_46": half the screen's width and height.
constexpr float kScreenHalfWidth = 640;
constexpr float kScreenHalfHeight = 360;
// The option methods forward slot 16's flag: 1 in the "Opt_13" family, 0 in the "Opt_14" ones.
constexpr int32_t kOpt13Flag = 1;
constexpr int32_t kOpt14Flag = 0;
// The axis a family member sets: of the position, of the move drivers, of a screen coordinate.
enum Axis : int32_t { kAxisX = 0, kAxisY = 1 };
// Whom a zoom request turns to.
enum ZoomSide : int32_t { kOwnSide = 0, kOtherSide = 1 };

// One call of a method: its table entry, its checked self and readers of its checked arguments.
// A failed check raises a Lua error naming the method (the error does not return). Argument
// indices count self as 1, as Lua does.
class MethodCall {
public:
    explicit MethodCall(lua_State* L)
        : L_(L),
          method_(*static_cast<const Method*>(lua_touserdata(L, lua_upvalueindex(kEntryUpvalue)))),
          self_(CheckSelf()) {}

    AnimObj& Self() const { return self_; }
    const Method& Entry() const { return method_; }
    lua_State* L() const { return L_; }

    // An integer by truncation within low..high; absent or nil gives the fallback.
    int32_t Int(int index, int32_t fallback, int32_t low = INT32_MIN, int32_t high = INT32_MAX) const {
        if (lua_isnoneornil(L_, index)) return fallback;
        const double whole = std::trunc(Number(index));
        if (whole < low || whole > high) {
            // Script numbers print as floats; the bounds are written out whole.
            char expected[64];
            std::snprintf(expected, sizeof expected, "%ld to %ld", static_cast<long>(low), static_cast<long>(high));
            luaL_error(L_, "%s: bad argument #%d (%s expected, got %s)", method_.name, index, expected,
                       lua_tostring(L_, index));
        }
        return static_cast<int32_t>(whole);
    }
    // A finite number; absent or nil gives the fallback.
    float Float(int index, float fallback = 0) const {
        return lua_isnoneornil(L_, index) ? fallback : static_cast<float>(Number(index));
    }
    // A truth value: nil and false are false, anything else true.
    bool Bool(int index) const { return lua_toboolean(L_, index) != 0; }
    // A string (numbers convert); absent or nil gives the fallback.
    const char* String(int index, const char* fallback) const {
        if (lua_isnoneornil(L_, index)) return fallback;
        if (!lua_isstring(L_, index)) Fail(index, "string");
        return lua_tostring(L_, index);
    }
    // Whether the argument is there (not absent, not nil).
    bool Given(int index) const { return !lua_isnoneornil(L_, index); }
    // A finite number, numeric strings converting.
    double Number(int index) const {
        if (!lua_isnumber(L_, index)) Fail(index, "number");
        const double value = lua_tonumber(L_, index);
        if (!std::isfinite(value)) Fail(index, "finite number");
        return value;
    }
    [[noreturn]] void Fail(int index, const char* expected) const {
        luaL_error(L_, "%s: bad argument #%d (%s expected, got %s)", method_.name, index, expected,
                   luaL_typename(L_, index));
        std::abort();
    }

private:
    AnimObj& CheckSelf() const {
        AnimObj* object = AnimObj::FromLua(L_, 1, lua_upvalueindex(kMetaTableUpvalue));
        if (!object)
            luaL_error(L_, "%s: self is not a live object of %s (got %s)", method_.name, AnimObj::kMetaTableName,
                       luaL_typename(L_, 1));
        return *object;
    }

    lua_State* L_;
    const Method& method_;
    AnimObj& self_;
};

// --- lookups of missing names ---

// What a method that is not registered answers.
int AnswerMinusOne(lua_State* L) {
    lua_pushnumber(L, -1.0f);
    return 1;
}

// __index (table, key): a function that returns -1, for names that are not registered.
int IndexMissing(lua_State* L) {
    lua_pushcfunction(L, AnswerMinusOne);
    return 1;
}

// --- core methods ---

// SetMoveVx / SetMoveVy (i): the axis's move driver = i + 1, fresh.
int SetMoveDriver(lua_State* L) {
    const MethodCall call(L);
    const int32_t index = call.Int(2, 0, -1, kMaxMoveDriver - 1);
    call.Self().SetMoveDriver(call.Entry().variant, static_cast<uint16_t>(index + 1));
    return 0;
}

// SetVariable(p, v): property p's driver = v + 1; p outside the properties or v = -1 changes nothing.
int SetVariable(lua_State* L) {
    const MethodCall call(L);
    const int32_t property = call.Int(2, 0);
    const int32_t driver = call.Int(3, 0, kKeepDriver, kMaxPropertyDriver - 1);
    if (property < 0 || property >= kPropertyCount || driver == kKeepDriver) return 0;
    call.Self().SetPropertyDriver(property, static_cast<uint16_t>(driver + 1));
    return 0;
}

// SetImage(image, pivot x, pivot y, scale x, scale y, selector, priority, r, g, b, a).
int SetImage(lua_State* L) {
    const MethodCall call(L);
    const int32_t image = call.Int(2, 0, 0);
    const float pivotX = call.Float(3), pivotY = call.Float(4), scaleX = call.Float(5), scaleY = call.Float(6);
    const int32_t selector = call.Int(7, 0), priority = call.Int(8, 0);
    const std::array<float, 4> colour = {call.Float(9), call.Float(10), call.Float(11), call.Float(12)};
    call.Self().SetImage(image, pivotX, pivotY, scaleX, scaleY, selector, priority, colour);
    return 0;
}

// SetRect(kind, centre x, centre y, half width, half height).
int SetRect(lua_State* L) {
    const MethodCall call(L);
    const int32_t kind = call.Int(2, 0, INT32_MIN, kMaxRectKind);
    const float x = call.Float(3), y = call.Float(4), halfWidth = call.Float(5), halfHeight = call.Float(6);
    call.Self().SetRect(kind, x, y, halfWidth, halfHeight);
    return 0;
}

// SetJoint(joint, x, y): hook slot 14.
int SetJoint(lua_State* L) {
    const MethodCall call(L);
    const int32_t joint = call.Int(2, 0);
    const float x = call.Float(3), y = call.Float(4);
    call.Self().Hook().SetJoint(call.Self(), joint, x, y);
    return 0;
}

// ChangeTransition(s): the transition state, entering its option list.
int ChangeTransition(lua_State* L) {
    const MethodCall call(L);
    call.Self().ChangeTransition(call.Int(2, kDefaultTransition));
    return 0;
}

// The condition of an override: GetProperty(self, name) == value, with name, value and the object
// metatable as upvalues.
int OverrideCondition(lua_State* L) {
    AnimObj* object = AnimObj::FromLua(L, 1, lua_upvalueindex(kConditionMetaTable));
    if (!object) return luaL_error(L, "OverrideTransition: condition called without a live object");
    const int32_t property = object->GetProperty(lua_tostring(L, lua_upvalueindex(kConditionProperty)));
    lua_pushboolean(L, static_cast<lua_Number>(property) == lua_tonumber(L, lua_upvalueindex(kConditionValue)));
    return 1;
}

// OverrideTransition(k, [property name, value]): category k's table, with a condition when both are given.
int OverrideTransition(lua_State* L) {
    const MethodCall call(L);
    const int32_t category = call.Int(2, 0);
    const char* name = call.String(3, nullptr);
    const bool withValue = call.Given(4);
    const double value = withValue ? call.Number(4) : 0;
    const bool withCondition = name && withValue;
    if (withCondition) {
        lua_pushstring(L, name);
        lua_pushnumber(L, static_cast<lua_Number>(value));
        lua_pushvalue(L, lua_upvalueindex(kMetaTableUpvalue));
        lua_pushcclosure(L, OverrideCondition, kConditionUpvalueCount);
    }
    call.Self().OverrideTransition(category, withCondition);
    return 0;
}

// GetProperty(key name) -> number.
int GetProperty(lua_State* L) {
    const MethodCall call(L);
    const char* key = call.String(2, nullptr);
    if (!key) call.Fail(2, "string");
    lua_pushnumber(L, static_cast<lua_Number>(call.Self().GetProperty(key)));
    return 1;
}

// CreateEffect(selector, action, x, y, mode, attach, immune, end selector, end action).
int CreateEffect(lua_State* L) {
    const MethodCall call(L);
    const int32_t selector = call.Int(2, 0), action = call.Int(3, 0);
    const float x = call.Float(4), y = call.Float(5);
    const int32_t mode = call.Int(6, 0);
    const bool attach = call.Bool(7), immune = call.Bool(8);
    const int32_t endSelector = call.Int(9, -1), endAction = call.Int(10, -1);
    call.Self().CreateEffect(selector, action, x, y, mode, attach, immune, endSelector, endAction);
    return 0;
}

// CreateObject(name, x, y, refresh, immune).
int CreateObject(lua_State* L) {
    const MethodCall call(L);
    const char* name = call.String(2, "");
    const float x = call.Float(3), y = call.Float(4);
    const bool refresh = call.Bool(5), immune = call.Bool(6);
    call.Self().CreateObject(name, x, y, refresh, immune);
    return 0;
}

// CreateSound(name): the sound event on the object's sound emitter, when it has one.
int CreateSound(lua_State* L) {
    const MethodCall call(L);
    const char* name = call.String(2, "");
    call.Self().PostSound(name);
    return 0;
}

// RandomSelect(weights...) -> the argument index (self being 1) of a weighted choice; 1 for none.
int RandomSelect(lua_State* L) {
    const MethodCall call(L);
    const int count = lua_gettop(L);
    double sum = 0;
    for (int i = 2; i <= count; ++i) sum += call.Number(i);
    lua_getglobal(L, "math");
    if (lua_istable(L, -1)) lua_getfield(L, -1, "random");
    if (!lua_isfunction(L, -1)) return luaL_error(L, "%s: math.random is missing", call.Entry().name);
    lua_call(L, 0, 1);
    const double r = lua_tonumber(L, -1) * sum;
    int chosen = 1;
    double running = 0;
    for (int i = 2; i <= count && chosen == 1; ++i) {
        running += std::max(call.Number(i), 0.0);
        if (running > r) chosen = i;
    }
    lua_pushnumber(L, static_cast<lua_Number>(chosen));
    return 1;
}

// --- option methods: hook forwarding ---

// The entry's hook slot with n (absent: 0).
int ForwardNumber(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, 0);
    (call.Self().Hook().*call.Entry().withNumber)(call.Self(), n);
    return 0;
}

// The entry's hook slot without arguments.
int ForwardPlain(lua_State* L) {
    const MethodCall call(L);
    (call.Self().Hook().*call.Entry().plain)(call.Self());
    return 0;
}

// "Opt_04": hook slot 19 with n (60 when 0), then hook slot 24.
int Opt04(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, 0);
    AnimObjHook& hook = call.Self().Hook();
    hook.OnOpt04(call.Self(), n == 0 ? kDefaultOpt04Frames : n);
    hook.OnOpt25(call.Self());
    return 0;
}

// "Opt_13" family: hook slot 16 (n, 1, k).
int Opt13Family(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, 0);
    call.Self().Hook().OnOpt13Family(call.Self(), n, kOpt13Flag, call.Entry().variant);
    return 0;
}

// "Opt_14" families: hook slot 16 (n, 0, k), then hook slot 34 with the family's code.
int Opt14Family(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, 0);
    AnimObjHook& hook = call.Self().Hook();
    hook.OnOpt13Family(call.Self(), n, kOpt14Flag, call.Entry().variant);
    hook.OnOpt14FamilyEnd(call.Self(), call.Entry().extra);
    return 0;
}

// "Opt_30" to "Opt_35", "Opt_53": hook slot 29 (n, k).
int Opt30Family(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, 0);
    call.Self().Hook().OnOpt30Family(call.Self(), n, call.Entry().variant);
    return 0;
}

// Hook slot 41 for every descendant, a child before its own children.
void NotifyDescendants(AnimObj& object) {
    for (AnimObj* child : object.Children()) {
        child->Hook().OnOpt70(*child);
        NotifyDescendants(*child);
    }
}

// "Opt_70": hook slot 41 down the object's children.
int Opt70(lua_State* L) {
    const MethodCall call(L);
    NotifyDescendants(call.Self());
    return 0;
}

// --- option methods: facing and position ---

// "Opt_01": face the opposing fighter.
int FaceOpponent(lua_State* L) {
    const MethodCall call(L);
    AnimObj& self = call.Self();
    const vorlin::Vec3 offset = AnimObjSides::Slot().Get().OpponentOffset(self.CollisionGroup(), self.Position());
    const bool left = self.Scale().x < 0;
    if ((left ? -offset.x : offset.x) < 0) self.SetMirror(!left);
    return 0;
}

// "Opt_02": turn away from the opposing fighter at the next facing update.
int FaceAway(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetFacingRequest(kFaceAwayRequest);
    return 0;
}

// "Opt_03": flip the facing.
int FlipFacing(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetMirror(call.Self().Scale().x >= 0);
    return 0;
}

// "Opt_10" (variant 0) faces right, "Opt_11" (variant 1) left.
int SetFacing(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetMirror(call.Entry().variant != 0);
    return 0;
}

// "Opt_12" (x) and "Opt_07" (y): one coordinate of the position = n (absent: 0).
int SetPositionAxis(lua_State* L) {
    const MethodCall call(L);
    const float n = call.Float(2);
    vorlin::Vec3 position = call.Self().Position();
    (call.Entry().variant == kAxisX ? position.x : position.y) = n;
    call.Self().SetPosition(position);
    return 0;
}

// "Opt_51": position = the stored position.
int RestorePosition(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetPosition(call.Self().StoredPosition());
    return 0;
}

// "Opt_41" (x), "Opt_42" (y), "Opt_46" (x, mirrored while facing left): a coordinate from a
// screen coordinate, through the inverse of the object's view. An absent n leaves "Opt_41"'s x
// alone; the others convert 0. A view without inverse leaves the position.
int PlaceOnScreen(lua_State* L) {
    const MethodCall call(L);
    const Method& entry = call.Entry();
    const bool horizontal = entry.variant == kAxisX;
    const bool mirrored = entry.extra != 0;
    if (horizontal && !mirrored && !call.Given(2)) return 0;
    AnimObj& self = call.Self();
    const float half = horizontal ? kScreenHalfWidth : kScreenHalfHeight;
    float n = std::clamp(call.Float(2), -half, half) / half;
    if (mirrored && self.IsFacingLeft()) n = -n;
    vorlin::Matrix4 view;
    if (self.View()) std::copy(self.View()->value.begin(), self.View()->value.end(), &view.m[0][0]);
    vorlin::Matrix4 inverse;
    if (!vorlin::MatrixInverse(inverse, view)) return 0;
    vorlin::Vec4 point;
    vorlin::TransformVector4(point, horizontal ? vorlin::Vec3{n, 0, 0} : vorlin::Vec3{0, n, 0}, inverse);
    if (point.w == 0) return 0;
    vorlin::Vec3 position = self.Position();
    (horizontal ? position.x : position.y) = (horizontal ? point.x : point.y) / point.w;
    self.SetPosition(position);
    return 0;
}

// --- option methods: the object's own timers ---

// "Opt_08": the object shakes for n frames (absent: 30).
int ShakeObject(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetShake(call.Int(2, kDefaultObjectShakeFrames), kObjectShakeAmplitude);
    return 0;
}

// "Opt_55": move-freeze frames = max(n, 0).
int FreezeMove(lua_State* L) {
    const MethodCall call(L);
    call.Self().SetMoveFreeze(std::max(call.Int(2, 0), 0));
    return 0;
}

// --- option methods: global effects ---

// Camera shakes: the shake the battle camera keeps under the method's name, for n frames (absent: 30).
int ShakeCamera(lua_State* L) {
    const MethodCall call(L);
    const int32_t frames = call.Int(2, BattleCamera::kDefaultShakeFrames);
    const BattleCamera::ShakeRequest* shake = BattleCamera::FindShakeRequest(call.Entry().name);
    if (shake)
        BattleCamera::Instance().StartShake(shake->axis, frames, shake->strength, shake->sustainGain,
                                            shake->rateOffset);
    return 0;
}

// "Opt_09": the vertical camera shake, which the stage's audience also hears as a quake.
int QuakeCamera(lua_State* L) {
    ShakeCamera(L);
    BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kQuake);
    return 0;
}

// "Opt_21": the camera stops tracking for n frames (absent: 30).
int HoldCameraTracking(lua_State* L) {
    const MethodCall call(L);
    BattleCamera::Instance().HoldTracking(call.Int(2, kDefaultTrackingHoldFrames));
    return 0;
}

// Zoom requests of the entry's level towards this side or the other for n frames (absent: 30).
int RequestZoom(lua_State* L) {
    const MethodCall call(L);
    const int32_t n = call.Int(2, kDefaultZoomFrames, INT32_MIN, kMaxZoomFrames);
    AnimObj& self = call.Self();
    const int32_t group = std::clamp(self.CollisionGroup(), 0, AnimObj::kNoSide);
    const int32_t side = call.Entry().extra == kOtherSide ? (group + 1) % 2 : group;
    const uint8_t mask = n <= 0 ? kBothSides : static_cast<uint8_t>(1 << side);
    self.SetZoomRequest(static_cast<uint8_t>(call.Entry().variant), mask, static_cast<uint16_t>(std::max(n, 1)));
    return 0;
}

// Background colour effects: the effect the manager keeps under the method's name, over n frames (absent: 60).
int BackgroundEffect(lua_State* L) {
    const MethodCall call(L);
    const auto frames = static_cast<uint32_t>(
        call.Int(2, static_cast<int32_t>(BattleBGColorManager::kDefaultEffectFrames), 0, INT32_MAX));
    if (const auto effect = BattleBGColorManager::FindEffectMethod(call.Entry().name))
        BattleBGColorManager::Instance().StartEffect(*effect, frames);
    return 0;
}

// "Opt_47": half-speed slow motion for n frames; 0 ends it.
int SlowDown(lua_State* L) {
    const MethodCall call(L);
    SlowMotion::Instance().RequestHalfSpeed(call.Int(2, 0, 0, INT32_MAX));
    return 0;
}

// The methods in registration order; "__index" comes first.
constexpr Method kMethods[] = {
    {"__index", IndexMissing},
    {"SetMoveVx", SetMoveDriver, kAxisX},
    {"SetMoveVy", SetMoveDriver, kAxisY},
    {"SetVariable", SetVariable},
    {"SetImage", SetImage},
    {"SetRect", SetRect},
    {"SetJoint", SetJoint},
    {"ChangeTransition", ChangeTransition},
    {"OverrideTransition", OverrideTransition},
    {"GetProperty", GetProperty},
    {"CreateEffect", CreateEffect},
    {"CreateObject", CreateObject},
    {"CreateSound", CreateSound},
    {"RandomSelect", RandomSelect},
    {"Opt_00", ForwardPlain, 0, 0, nullptr, &AnimObjHook::OnActionStart},
    {"Opt_01", FaceOpponent},
    {"Opt_02", FaceAway},
    {"Opt_03", FlipFacing},
    {"Opt_04", Opt04},
    {"Opt_05", ForwardNumber, 0, 0, &AnimObjHook::OnOpt05},
    {"Opt_06", ForwardNumber, 0, 0, &AnimObjHook::OnOpt06},
    {"Opt_07", SetPositionAxis, kAxisY},
    {"Opt_08", ShakeObject},
    {"Opt_09", QuakeCamera},
    {"Opt_10", SetFacing, 0},
    {"Opt_11", SetFacing, 1},
    {"Opt_12", SetPositionAxis, kAxisX},
    {"Opt_13", Opt13Family, 0},
    {"Opt_14", Opt14Family, 0, 0},
    {"Opt_15", BackgroundEffect},
    {"Opt_16", BackgroundEffect},
    {"Opt_17", ForwardNumber, 0, 0, &AnimObjHook::OnOpt17},
    {"Opt_18", ShakeCamera},
    {"Opt_19", ShakeCamera},
    {"Opt_20", ShakeCamera},
    {"Opt_21", HoldCameraTracking},
    {"Opt_22", RequestZoom, 1, kOwnSide},
    {"Opt_23", ForwardNumber, 0, 0, &AnimObjHook::OnOpt23},
    {"Opt_24", ForwardNumber, 0, 0, &AnimObjHook::OnOpt24},
    {"Opt_25", ForwardPlain, 0, 0, nullptr, &AnimObjHook::OnOpt25},
    {"Opt_26", RequestZoom, 1, kOtherSide},
    {"Opt_27", ForwardNumber, 0, 0, &AnimObjHook::OnOpt27},
    {"Opt_28", ForwardNumber, 0, 0, &AnimObjHook::OnOpt28},
    {"Opt_29", ForwardNumber, 0, 0, &AnimObjHook::OnOpt29},
    {"Opt_30", Opt30Family, 1},
    {"Opt_31", Opt30Family, 2},
    {"Opt_32", Opt30Family, 3},
    {"Opt_33", Opt30Family, 4},
    {"Opt_34", Opt30Family, 5},
    {"Opt_35", Opt30Family, 6},
    {"Opt_36", ForwardNumber, 0, 0, &AnimObjHook::OnOpt36},
    {"Opt_37", RequestZoom, 2, kOwnSide},
    {"Opt_38", RequestZoom, 2, kOtherSide},
    {"Opt_39", RequestZoom, 3, kOwnSide},
    {"Opt_40", RequestZoom, 3, kOtherSide},
    {"Opt_41", PlaceOnScreen, kAxisX, 0},
    {"Opt_42", PlaceOnScreen, kAxisY, 0},
    {"Opt_43", ForwardNumber, 0, 0, &AnimObjHook::OnOpt43},
    {"Opt_44", ShakeCamera},
    {"Opt_45", ShakeCamera},
    {"Opt_46", PlaceOnScreen, kAxisX, 1},
    {"Opt_47", SlowDown},
    {"Opt_48", ForwardNumber, 0, 0, &AnimObjHook::OnOpt48},
    {"Opt_49", Opt14Family, 0, 8},
    {"Opt_50", RequestZoom, 4, kOwnSide},
    {"Opt_51", RestorePosition},
    {"Opt_52", RequestZoom, 4, kOtherSide},
    {"Opt_53", Opt30Family, 7},
    {"Opt_54", Opt14Family, 0, 10},
    {"Opt_55", FreezeMove},
    {"Opt_56", ForwardPlain, 0, 0, nullptr, &AnimObjHook::OnOpt56},
    {"Opt_57", Opt13Family, 1},
    {"Opt_58", Opt14Family, 1, 0},
    {"Opt_59", Opt14Family, 1, 8},
    {"Opt_60", Opt14Family, 1, 10},
    {"Opt_61", Opt13Family, 2},
    {"Opt_62", Opt14Family, 2, 0},
    {"Opt_63", Opt14Family, 2, 8},
    {"Opt_64", Opt14Family, 2, 10},
    {"Opt_65", BackgroundEffect},
    {"Opt_66", BackgroundEffect},
    {"Opt_67", ForwardPlain, 0, 0, nullptr, &AnimObjHook::OnOpt67},
    {"Opt_68", ForwardNumber, 0, 0, &AnimObjHook::OnOpt68},
    {"Opt_69", ForwardPlain, 0, 0, nullptr, &AnimObjHook::OnOpt69},
    {"Opt_70", Opt70},
    {"Opt_71", Opt13Family, 3},
    {"Opt_72", Opt14Family, 3, 0},
    {"Opt_73", Opt14Family, 3, 8},
    {"Opt_74", Opt14Family, 3, 10},
};
static_assert(std::size(kMethods) == 89, "the object methods are 89, __index included");

}  // namespace

// The registry metatable; on first use the methods table, its own metatable, becomes its __index.
// Each method is a closure over its table entry and the metatable, which checks self without a
// registry look-up.
void PushAnimObjMetaTable(lua_State* L) {
    if (!luaL_newmetatable(L, AnimObj::kMetaTableName)) return;
    const int meta = lua_gettop(L);
    lua_createtable(L, 0, static_cast<int>(std::size(kMethods)));
    for (const Method& method : kMethods) {
        lua_pushlightuserdata(L, const_cast<Method*>(&method));
        lua_pushvalue(L, meta);
        lua_pushcclosure(L, method.function, kMethodUpvalueCount);
        lua_setfield(L, -2, method.name);
    }
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_setfield(L, meta, "__index");
}

}  // namespace application
