// The query-and-command interface of an animation object, and the counted base of the controllers
// that drive an object through it. The only real implementation is the object's weak proxy
// (anim_obj.h), which outlives its object; this base answers as an unbound delegate does: every
// query zero (collision group 2, no side) and every request nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/math_util.h"
#include "base/ref_countable.h"
#include "engine/platform/device_base.h"

namespace application {

class AnimObj;

class AnimDelegateBase : public vorlin::VrRefCountable<AnimDelegateBase, vorlin::VrPlainInt> {
public:
    static constexpr int kActionCategoryGuard = 2;
    static constexpr int32_t kNoSide = 2;

    virtual int32_t ActionCount() const { return 0; }
    virtual bool IsAlive() const { return false; }
    // Scale x < 0.
    virtual bool IsMirrored() const { return false; }
    virtual void SetMirrored(bool) {}
    // Starts the action afresh.
    virtual void ChangeAction(int32_t) {}
    virtual vorlin::Vec3 Position() const { return {0, 0, 0}; }
    virtual vorlin::Vec3 Velocity() const { return {0, 0, 0}; }
    virtual void SetPosition(const vorlin::Vec3&) {}
    virtual void SetVelocity(const vorlin::Vec3&) {}
    virtual void SetPaletteTexture(const vorlin::platform::TexturePtr&) {}
    // Posts a named-event id to the object.
    virtual void PostEvent(int32_t) {}
    // Whether the id is among the events posted since the object's last tick.
    virtual bool HasPostedEvent(int32_t) const { return false; }
    // At least one frame of hit-stop.
    virtual void HoldHitStop() {}
    virtual void SetHitStopFrames(int32_t) {}
    // The object was skipped this frame (stopped, or not a slow tick).
    virtual bool WasSkipped() const { return false; }
    virtual void RaiseAttackResult(int32_t) {}
    virtual int32_t AttackResult() const { return 0; }
    virtual int ActionCategory() const { return 0; }
    virtual bool IsStealth() const { return false; }
    // Runs through holds of the pause state.
    virtual void SetHoldImmune(bool) {}
    virtual bool IsHoldImmune() const { return false; }
    // Another object of the same list is a named child in a state of that name; a trailing "*"
    // is not compared.
    virtual bool HasNamedSibling(std::string_view) const { return false; }
    // The transition state differs from the current state.
    virtual bool IsTransitionPending() const { return false; }
    // Collision groups 0 and 1 swap; 2 stays.
    virtual void SwapCollisionGroup() {}
    virtual int32_t CollisionGroup() const { return kNoSide; }
    virtual int32_t CurrentEvent() const { return 0; }
    virtual int32_t PreviousEvent() const { return 0; }
    virtual int32_t PreviousTransitionChanged() const { return 0; }
    // Sound switches and events on the object's sound emitter.
    virtual void SetSoundSwitch(std::string_view, std::string_view) {}
    virtual void PostSoundEvent(std::string_view) {}
    virtual void PostEventToParent(int32_t) {}
    virtual vorlin::Vec3 WorldPosition() const { return {0, 0, 0}; }
    // Attached objects follow their parent's mirror.
    virtual bool IsFacingLeft() const { return false; }
    virtual void ClearMoveFreeze() {}
    virtual bool IsComboLimitRateFix() const { return false; }
    // 1.0 is one frame per tick.
    virtual void SetRate(float) {}
    virtual int32_t ElapsedFrames() const { return 0; }
    // Offers the object's guard category as a transition override for this tick.
    virtual void PostGuardOverride() {}
    virtual int32_t CurrentState() const { return 0; }
    virtual void SetHoldFrames(uint32_t) {}
    virtual int32_t TransitionState() const { return 0; }
};

using AnimDelegatePtr = vorlin::VrRefCountablePtr<AnimDelegateBase>;

// Base of the controllers that drive one object through its delegate.
class AnimController : public vorlin::VrRefCountable<AnimController, vorlin::VrPlainInt> {
public:
    // Binds the controller to the object: its weak proxy becomes the delegate.
    void Attach(AnimObj& object);
    AnimDelegateBase& Delegate() const { return delegate_ ? *delegate_ : Unbound(); }

private:
    static AnimDelegateBase& Unbound();

    AnimDelegatePtr delegate_;
};

}  // namespace application
