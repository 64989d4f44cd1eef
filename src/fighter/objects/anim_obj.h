// The Lua-scripted sprite object: fighter bodies, projectiles, hit sparks and effects in battle,
// and the crowds, victory scene and menu renders elsewhere. Every object is made by an object bank
// and lives in the bank's private Lua state, where its definition is: actions (timed sequences of
// steps with Lua functions), states with an event-driven transition table, and per-state
// behaviours that choose the action to play. Each frame the owner ticks the object (events,
// transitions, step functions, timers), then applies facing and movement, then draws it. The owner
// hears from the object through its hook; everything else reaches it through its weak proxy,
// which stays valid after the object is gone. Render thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/math_util.h"
#include "engine/platform/device_base.h"
#include "fighter/objects/anim_delegate.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/anim_obj_list.h"
#include "scene/draw_order_table.h"
#include "scene/shader_param.h"

struct lua_State;

namespace application {

class AnimObjBank;
class PCSTextureSet;
class WwiseGameObject;

using AnimObjBankPtr = vorlin::VrRefCountablePtr<AnimObjBank>;
using ViewMatrixPtr = vorlin::VrRefCountablePtr<SceneShaderMatrix>;

// Flags of the first word.
enum AnimObjFlagA : uint8_t {
    kAnimSleeping = 0x01,       // no tick, no movement, no pre-draw, no posted events
    kAnimHoldImmune = 0x02,     // runs through holds of the pause state
    kAnimStopped = 0x04,        // stopped this frame (hit-stop or hold)
    kAnimSkipped = 0x08,        // skipped this frame (stopped, or not a slow tick)
    kAnimChild = 0x10,          // made by another object's script; ends when its action ends
    kAnimRefreshAttack = 0x20,  // attack refresh at every step frame
    kAnimParentEnded = 0x40,    // the parent started a fresh action
    kAnimAttached = 0x80,       // placed relative to the parent, drawn through its matrix
};

// Flags of the second word.
enum AnimObjFlagB : uint8_t {
    kAnimStealth = 0x01,
    kAnimFulltimeAttackRefresh = 0x02,
    kAnimDebugText = 0x04,
    kAnimHoldImmuneToo = 0x08,  // a second source of hold immunity
    kAnimEndRequested = 0x10,   // deleted at its next tick
    kAnimComboLimitRateFix = 0x20,
    kAnimSharedEffect = 0x40,  // made from its creator's effect bank
};

// Indices of the eleven properties that step drivers animate.
enum AnimProperty : int {
    kPropOpacity = 0,
    kPropRotation = 1,
    kPropScaleX = 2,
    kPropScaleY = 3,
    kPropZoomEaseIn = 4,
    kPropZoomEaseOut = 5,
    kPropHue = 6,
    kPropColour2 = 7,
    kPropColour3 = 8,
    kPropPivotX = 9,
    kPropPivotY = 10,
    kPropertyCount = 11,
};

class AnimObj final : public AnimObjLink {
public:
    class WeakProxy;
    class Drawer;
    using WeakProxyPtr = vorlin::VrRefCountablePtr<WeakProxy>;

    static constexpr int32_t kNoState = 1;
    static constexpr int32_t kNoEvent = -1;
    static constexpr int32_t kNoSide = 2;
    static constexpr int32_t kNormalRate = 0x10000;
    // The longest hold an object takes; longer requests are cut to it and logged.
    static constexpr uint32_t kMaxHoldFrames = 3600;
    // The most steps a keep-time walk visits before it gives up and logs.
    static constexpr int kMaxKeepTimeSteps = 4096;
    static constexpr const char* kMetaTableName = "AnimObjMetaTable";

    // Only the bank makes objects. The name is empty for an object without states.
    AnimObj(AnimObjBank& bank, AnimObjHookPtr hook, std::optional<std::string_view> name, bool withSound);
    ~AnimObj() override;

    // One frame's step; true when the object is to be deleted. A Lua error raised by a step,
    // behaviour, override condition or property driver function ends the tick there and is
    // thrown as an AnimScriptError, with the Lua stack as it was on entry.
    bool Tick() override;
    // Facing towards the other side, movement and the camera zoom request.
    void UpdateFacing() override;
    // The world transform and the draw items into the table.
    void Draw(DrawOrderTable& table);

    // Ignores numbers above the action count; keep-time continues at the elapsed frames.
    void ChangeAction(int32_t action, bool keepTime);
    // Into the event set, unless the object has no states or is sleeping.
    void PostEvent(int32_t eventId);
    // The entry after the current step is nil or a jump.
    bool IsActionEnd() const;
    void SetMirror(bool mirrored) { scale_.x = mirrored ? -1.0f : 1.0f; }
    void SetClutTexture(vorlin::platform::TexturePtr texture);
    vorlin::Vec3 GetWorldPosition() const;
    bool IsFacingLeft() const;
    bool IsNamed(const char* prefix, size_t length) const override;
    AnimObj* Object() override { return this; }
    void DrawListed(DrawOrderTable& table) override;

    // Draw items of one image, one per pass the hook's draw methods give.
    void SetImage(int32_t image, float pivotX, float pivotY, float scaleX, float scaleY, int32_t selector,
                  int32_t priority, const std::array<float, 4>& colour);
    // A rectangle around a centre, of the script's kind.
    void SetRect(int32_t kind, float centreX, float centreY, float halfWidth, float halfHeight);
    // Children inserted right after this object in its list, ticked later in the same pass.
    void InsertAfter(AnimObj& child);
    // The live object behind a script's self value: a userdata whose metatable is the object
    // metatable found at metaTableIndex (an absolute or pseudo-index: the methods hold the
    // metatable as an upvalue), or null.
    static AnimObj* FromLua(lua_State* L, int index, int metaTableIndex);

    // Read by hooks, controllers and tests.
    WeakProxy& Proxy() const { return *proxy_; }
    AnimObjHook& Hook() const { return *hook_; }
    AnimObjBank& Bank() const { return *bank_; }
    const std::string& Name() const { return name_; }
    AnimObj* Parent() const;
    bool HasStates() const { return refs_[kRefStates] != kNoRef; }
    int32_t CurrentAction() const { return currentAction_; }
    int32_t CurrentStep() const { return currentStep_; }
    int32_t FramesLeft() const { return framesLeft_; }
    int32_t ElapsedFrames() const { return elapsed_; }
    int32_t CurrentState() const { return currentState_; }
    int32_t TransitionState() const { return transitionState_; }
    int32_t CurrentEvent() const { return currentEvent_; }
    int32_t TopEvent() const { return topEvent_; }
    int32_t ActionCategory() const { return actionCategory_; }
    int32_t GuardCategory() const { return guardCategory_; }
    uint8_t FlagsA() const { return flagsA_; }
    uint8_t FlagsB() const { return flagsB_; }
    void SetFlagsA(uint8_t bits, bool on) { flagsA_ = on ? flagsA_ | bits : flagsA_ & ~bits; }
    void SetFlagsB(uint8_t bits, bool on) { flagsB_ = on ? flagsB_ | bits : flagsB_ & ~bits; }
    const vorlin::Vec3& Position() const { return position_; }
    void SetPosition(const vorlin::Vec3& position) { position_ = position; }
    const vorlin::Vec3& Velocity() const { return velocity_; }
    void SetVelocity(const vorlin::Vec3& velocity) { velocity_ = velocity; }
    const vorlin::Vec3& Scale() const { return scale_; }
    int32_t CollisionGroup() const override { return collisionGroup_; }
    void SetCollisionGroup(int32_t group) { collisionGroup_ = group; }
    float Property(int index) const { return properties_[index].value; }
    int32_t Rate() const { return rate_; }
    void SetRate(int32_t rate) { rate_ = rate; }
    uint32_t HoldFrames() const { return holdFrames_; }
    // Cut to the longest hold, with a log line when cut.
    void SetHoldFrames(uint32_t frames);
    int32_t HitStopFrames() const { return hitStopFrames_; }
    void SetHitStopFrames(int32_t frames) { hitStopFrames_ = frames; }
    void SetShake(int32_t frames, float amplitude) {
        shakeFrames_ = frames;
        shakeAmplitude_ = amplitude;
    }
    void SetMoveDrivers(uint16_t horizontal, uint16_t vertical) { moveDrivers_ = {horizontal, vertical}; }
    // One axis's move driver (0 horizontal, 1 vertical): a 1-based index into "moves" (0 none).
    void SetMoveDriver(int axis, uint16_t driver) { moveDrivers_[axis & 1] = driver; }
    // Property p's driver: a 1-based index into "variables" (0 none).
    void SetPropertyDriver(int index, uint16_t driver) { properties_[index].driver = driver; }
    void SetFacingRequest(int32_t request) { facingRequest_ = request; }
    const vorlin::Vec3& StoredPosition() const { return storedPosition_; }
    void SetZoomRequest(uint8_t level, uint8_t sideMask, uint16_t frames) { zoom_ = {level, sideMask, frames}; }
    void SetEndSpawnMode(int32_t mode) { endSpawnMode_ = mode; }
    int32_t AttackResult() const { return attackResult_; }
    void RaiseAttackResult(int32_t value) { attackResult_ = std::max(attackResult_, value); }
    const std::set<int32_t>& PostedEvents() const { return events_; }
    size_t DrawerCount() const { return drawers_.size(); }
    const std::vector<AnimRect>& Rects() const { return rects_; }
    const vorlin::Matrix4& WorldMatrix() const { return world_; }
    const ViewMatrixPtr& View() const { return view_; }
    void SetView(ViewMatrixPtr view) { view_ = std::move(view); }
    const vorlin::platform::TexturePtr& PaletteTexture() const { return palette_; }
    AnimObjBank* EffectBank() const { return effectBank_.Get(); }
    void SetEffectBank(AnimObjBank* bank);
    WwiseGameObject* SoundEmitter() const { return sound_.get(); }
    // A switch set, or an event posted, by name on the sound emitter; nothing without one.
    void SetSoundSwitch(std::string_view group, std::string_view state) const;
    void PostSound(std::string_view event) const;
    void SwapCollisionGroup() {
        if (collisionGroup_ < kNoSide) collisionGroup_ ^= 1;
    }
    bool IsHoldImmune() const { return (flagsA_ & kAnimHoldImmune) || (flagsB_ & kAnimHoldImmuneToo); }
    void ClearMoveFreeze() { moveFreezeFrames_ = 0; }
    void SetMoveFreeze(int32_t frames) { moveFreezeFrames_ = frames; }
    int32_t PreviousEvent() const { return previousEvent_; }
    int32_t PreviousTransitionChanged() const { return previousTransitionChanged_; }
    // Sets the transition state and enters its option list.
    void ChangeTransition(int32_t state);
    // Appends the category table of the index, with an optional condition function on top of
    // the stack (popped), to this tick's override list.
    void OverrideTransition(int32_t category, bool withCondition);
    // The guard category as an override without condition.
    void PostGuardOverride();
    // Makes a child of this object: the child's placement, side, palette, view and hold immunity
    // follow this object; a non-zero action starts afresh. The child goes right after this object.
    void AdoptChild(AnimObj& child, float x, float y, int32_t action, bool attach, bool immune);
    // An unnamed child from the own bank (selector below 1) or the effect bank, with the hook's
    // child hook; the end-spawn mode is cut to 0..2.
    void CreateEffect(int32_t selector, int32_t action, float x, float y, int32_t mode, bool attach, bool immune,
                      int32_t endSelector, int32_t endAction);
    // A named child from the own bank, else the effect bank, when it has that object.
    void CreateObject(std::string_view name, float x, float y, bool refresh, bool immune);
    // The children this object made that still live, oldest first.
    std::vector<AnimObj*> Children() const;
    // The property of the name in the script's property table: attack results answer themselves,
    // every other key (unknown names as key 10) is the hook's to answer.
    int32_t GetProperty(const char* key);

private:
    static constexpr int kNoRef = -2;

    struct PropertySlot {
        float value = 0;
        uint16_t driver = 0;
    };
    struct ZoomRequest {
        uint8_t level = 0;
        uint8_t sideMask = 0;
        uint16_t frames = 0;
    };
    struct EndEffect {
        int32_t selector = -1;
        int32_t action = -1;
    };
    enum LuaRef : int {
        kRefPropertyEnum,
        kRefActions,
        kRefMoves,
        kRefVariables,
        kRefSelf,
        kRefStates,
        kRefBehaviors,
        kRefCategories,
        kRefOverrides,
        kRefFieldSymbols,
        kRefCount
    };
    class ChildLink : public vorlin::VrBiLinkable<ChildLink> {
    public:
        explicit ChildLink(AnimObj* owner) : owner(owner) {}
        AnimObj* owner;
    };

    void SetUpScript();
    void LoadDefinition();
    void FindGuardCategory();
    bool RunTransitions();
    bool TryTransition(int32_t eventId, int statesIndex, bool& ended);
    int32_t LookUpOverride(int32_t eventId);
    // True when the action has ended.
    bool RunStep();
    void EvaluateDrivers();
    void ApplyMovement();
    void ResetProperties();
    void EnterStateOptions(int32_t state);
    void SpawnEndEffect();
    void KeepTime(int actionIndex);
    void DrawDebugText();
    // Calls the function below its `args` arguments on the stack, protected. A Lua error is
    // thrown as an AnimScriptError naming the bank, object and action, with the function and its
    // arguments popped.
    void CallScript(int args, int results, const char* what);
    // The same where no tick waits for the error (construction, movement): it is reported at
    // once and the results are nils.
    void CallScriptReporting(int args, int results, const char* what);
    void PushRef(LuaRef ref) const;
    lua_State* L() const;

    WeakProxyPtr proxy_;
    WeakProxyPtr parentProxy_;
    ChildLink childLink_{this};
    ChildLink children_{nullptr};
    std::unique_ptr<WwiseGameObject> sound_;
    std::vector<vorlin::VrRefCountablePtr<Drawer>> drawers_;
    std::string name_;
    AnimObjBankPtr effectBank_;
    AnimObjBankPtr bank_;
    vorlin::VrRefCountablePtr<PCSTextureSet> textureSet_;
    AnimObjHookPtr hook_;
    std::array<int, kRefCount> refs_;
    int32_t guardCategory_ = 0;
    int32_t actionCount_ = 0;
    int32_t moveCount_ = 0;
    int32_t currentAction_ = 0;
    int32_t currentStep_ = 0;
    int32_t stepCount_ = 0;
    int32_t framesLeft_ = 0;
    uint32_t holdFrames_ = 0;
    int32_t elapsed_ = 0;
    int32_t currentState_ = kNoState;
    int32_t transitionState_ = kNoState;
    int32_t currentEvent_ = kNoEvent;
    int32_t previousEvent_ = kNoEvent;
    int32_t topEvent_ = kNoEvent;
    int32_t transitionChanged_ = 0;
    int32_t previousTransitionChanged_ = 0;
    std::array<PropertySlot, kPropertyCount> properties_{};
    int32_t attackResult_ = 0;
    int32_t actionCategory_ = 0;
    vorlin::platform::TexturePtr palette_;
    vorlin::Vec3 position_{0, 0, 0};
    vorlin::Vec3 velocity_{0, 0, 0};
    vorlin::Vec3 scale_{1, 1, 1};
    std::array<float, 4> colourParams_{};
    vorlin::Matrix4 world_;
    vorlin::Vec3 storedPosition_{0, 0, 0};
    ViewMatrixPtr view_;
    std::array<uint16_t, 2> moveDrivers_{};
    std::vector<AnimRect> rects_;
    std::set<int32_t> events_;
    std::vector<int32_t> passEvents_;  // the events of the running transition pass
    int32_t collisionGroup_ = kNoSide;
    int32_t hitStopFrames_ = 0;
    int32_t shakeFrames_ = 0;
    int32_t moveFreezeFrames_ = 0;
    float shakeAmplitude_ = 0;
    float opacityFactor_ = 1.0f;
    ZoomRequest zoom_;
    int32_t facingRequest_ = 0;
    int32_t endSpawnMode_ = 0;
    uint16_t frameFraction_ = 0;
    int32_t rate_ = kNormalRate;
    uint8_t flagsA_ = 0;
    uint8_t flagsB_ = 0;
    EndEffect endEffect_;
};

// The delegate of one object: it refreshes its cache from the live object and, once the object
// is gone, answers the cache (or zero, false, no side) and lets setters change only the cache.
class AnimObj::WeakProxy final : public AnimDelegateBase {
public:
    explicit WeakProxy(AnimObj* object) : object_(object) {}

    AnimObj* Object() const { return object_; }
    void Clear() { object_ = nullptr; }

    int32_t ActionCount() const override;
    bool IsAlive() const override { return object_ != nullptr; }
    bool IsMirrored() const override;
    void SetMirrored(bool mirrored) override;
    void ChangeAction(int32_t action) override;
    vorlin::Vec3 Position() const override;
    vorlin::Vec3 Velocity() const override;
    void SetPosition(const vorlin::Vec3& position) override;
    void SetVelocity(const vorlin::Vec3& velocity) override;
    void SetPaletteTexture(const vorlin::platform::TexturePtr& texture) override;
    void PostEvent(int32_t eventId) override;
    bool HasPostedEvent(int32_t eventId) const override;
    void HoldHitStop() override;
    void SetHitStopFrames(int32_t frames) override;
    bool WasSkipped() const override;
    void RaiseAttackResult(int32_t value) override;
    int32_t AttackResult() const override;
    int ActionCategory() const override;
    bool IsStealth() const override;
    void SetHoldImmune(bool immune) override;
    bool IsHoldImmune() const override;
    bool HasNamedSibling(std::string_view name) const override;
    bool IsTransitionPending() const override;
    void SwapCollisionGroup() override;
    int32_t CollisionGroup() const override;
    int32_t CurrentEvent() const override;
    int32_t PreviousEvent() const override;
    int32_t PreviousTransitionChanged() const override;
    void SetSoundSwitch(std::string_view group, std::string_view state) override;
    void PostSoundEvent(std::string_view event) override;
    void PostEventToParent(int32_t eventId) override;
    vorlin::Vec3 WorldPosition() const override;
    bool IsFacingLeft() const override;
    void ClearMoveFreeze() override;
    bool IsComboLimitRateFix() const override;
    void SetRate(float rate) override;
    int32_t ElapsedFrames() const override;
    void PostGuardOverride() override;
    int32_t CurrentState() const override;
    void SetHoldFrames(uint32_t frames) override;
    int32_t TransitionState() const override;

private:
    AnimObj* object_;
    mutable vorlin::Vec3 position_{0, 0, 0};
    mutable vorlin::Vec3 velocity_{0, 0, 0};
    mutable int32_t actionCategory_ = 0;
    mutable bool mirrored_ = false;
    mutable bool immune_ = false;
    mutable bool stealth_ = false;
    mutable bool comboLimit_ = false;
};

// One pass of one image of an object, as the draw-order table holds it.
class AnimObj::Drawer final : public SceneDraw {
public:
    Drawer(DrawMethodPtr method, uint32_t image, const vorlin::Matrix4& local, int32_t priority, int32_t pass,
           const std::array<float, 4>& colour, WeakProxyPtr object);

    void Draw(vorlin::VrDevice& device) override;
    int32_t Priority() const { return priority_; }
    int32_t Pass() const { return pass_; }

private:
    uint32_t image_;
    vorlin::Matrix4 local_;
    int32_t priority_;
    int32_t pass_;
    std::array<float, 4> colour_;
    WeakProxyPtr object_;
};

// The script methods of animation objects (defined beside the objects, in anim_obj_methods.cpp):
// pushes the registry metatable "AnimObjMetaTable" of a bank's Lua state, creating and registering
// the methods on first use in that state. Its method table is its own metatable, so a method name
// that is not registered answers a function that returns -1. A method called with a self that is
// not a live object, or with an argument of the wrong type or out of range, raises a Lua error
// naming it.
void PushAnimObjMetaTable(lua_State* L);

}  // namespace application
