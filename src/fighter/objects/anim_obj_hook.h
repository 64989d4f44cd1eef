// The owner's callback interface of an animation object. The object calls it at fixed points of
// its life and frame; its script methods forward many requests to it. Owners (the fighter, its
// projectiles, the shared effects, the stage crowd, the victory scene, the menu renders) give the
// operations their meaning; the base does nothing except where an operation answers a value.
#pragma once

#include <cstdint>

#include "base/math_util.h"
#include "base/ref_countable.h"
#include "scene/draw_method.h"

namespace vorlin {
class VrDevice;
}

namespace application {

class AnimObj;
class AnimObjHook;
class DrawOrderTable;

using AnimObjHookPtr = vorlin::VrRefCountablePtr<AnimObjHook>;

// What every rectangle of an object carries: the bank's collision-table entry and the kind the
// script gave (plus one).
struct CollisionRectRef {
    int32_t collisionId = 0;
    int32_t kind = 0;
};

struct AnimRect {
    float left = 0, top = 0, width = 0, height = 0;
    CollisionRectRef ref;
};

class AnimObjHook : public vorlin::VrRefCountable<AnimObjHook, vorlin::VrPlainInt> {
public:
    // Last step of the object's construction.
    virtual void OnRegister(AnimObj& object) = 0;
    // First step of the object's destruction.
    virtual void OnUnregister(AnimObj&) {}
    // Each tick that is not skipped, before the transitions.
    virtual void OnBeforeEvents(AnimObj&) {}
    // A transition with an action was accepted for the event, before the state changes.
    virtual void OnTransition(AnimObj&, int32_t /*eventId*/) {}
    // Each tick that is not frozen, before the stop decision.
    virtual void OnTickBegin(AnimObj&) {}
    // After the transitions, before the step runner.
    virtual void OnAfterEvents(AnimObj&) {}
    // After the step runner.
    virtual void OnAfterStep(AnimObj&) {}
    // In the list's draw pass, for objects neither frozen nor attached.
    virtual void OnBeforeDraw(AnimObj&) {}
    // At every fresh action start, every step frame while attack refresh is on, and on request.
    virtual void OnActionStart(AnimObj&) {}
    // The draw method for one pass of an image; the pass stops when the counter stays unchanged.
    virtual DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t selector, uint32_t imageKind,
                                           uint32_t textureFormat, int32_t& passCounter) = 0;
    // The hook of a child about to be made (kind 0 an effect, 1 a named object); none: no child.
    virtual AnimObjHookPtr GetChildHook(AnimObj& creator, int32_t kind) = 0;
    // Each tick, once per rectangle of the step.
    virtual void OnRect(AnimObj&, const AnimRect&) {}
    virtual int32_t GetProperty(AnimObj&, int32_t /*key*/) { return 0; }
    virtual void SetJoint(AnimObj&, int32_t /*joint*/, float /*x*/, float /*y*/) {}
    // Requests of the scripts' option methods, named after the method that sends them.
    virtual void OnOpt06(AnimObj&, int32_t) {}
    virtual void OnOpt13Family(AnimObj&, int32_t /*n*/, int32_t /*flag*/, int32_t /*k*/) {}
    virtual void OnOpt05(AnimObj&, int32_t) {}
    virtual void OnOpt17(AnimObj&, int32_t) {}
    virtual void OnOpt04(AnimObj&, int32_t) {}
    // One number of the option list of a state being entered.
    virtual void OnStateOption(AnimObj&, int32_t) {}
    // Whether an override category that asks for it may apply.
    virtual bool AllowConditionalOverride(AnimObj&, int32_t) { return true; }
    virtual void OnOpt23(AnimObj&, int32_t) {}
    virtual void OnOpt24(AnimObj&, int32_t) {}
    virtual void OnOpt25(AnimObj&) {}
    // A move driver reported a turn: whether the move is to be mirrored.
    virtual bool ShouldMirrorMove(AnimObj&) { return false; }
    virtual void OnOpt27(AnimObj&, int32_t) {}
    virtual void OnOpt28(AnimObj&, int32_t) {}
    virtual void OnOpt29(AnimObj&, int32_t) {}
    virtual void OnOpt30Family(AnimObj&, int32_t /*n*/, int32_t /*k*/) {}
    virtual void OnOpt36(AnimObj&, int32_t) {}
    // Before a drawer of the object draws.
    virtual void PrepareDraw(AnimObj&, vorlin::VrDevice&, DrawMethod*, int32_t /*pass*/) {}
    virtual void OnOpt43(AnimObj&, int32_t) {}
    virtual void OnOpt48(AnimObj&, int32_t) {}
    virtual void OnOpt14FamilyEnd(AnimObj&, int32_t /*k*/) {}
    // After the world matrix is built, before the drawers are queued.
    virtual void OnWorldMatrix(AnimObj&, vorlin::Matrix4&, DrawOrderTable&) {}
    // After a transition changed the action.
    virtual void OnAfterTransition(AnimObj&) {}
    virtual void OnOpt56(AnimObj&) {}
    virtual void OnOpt67(AnimObj&) {}
    virtual void OnOpt68(AnimObj&, int32_t) {}
    virtual void OnOpt69(AnimObj&) {}
    virtual void OnOpt70(AnimObj&) {}
};

}  // namespace application
