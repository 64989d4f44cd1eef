// The fighter body's hook in its least form: while the body lives it is its side's fighter (the
// controller's delegate); it takes part in collisions as its side's body (its rectangles are
// registered every tick, its result record goes to hit handling); its children get plain hooks
// of their own, and it draws nothing of its own choosing. The full fighter hook replaces this one.
#pragma once

#include <cstdint>

#include "fighter/anim_obj.h"
#include "fighter/anim_obj_hook.h"
#include "fighter/collision_engine.h"

namespace application {

class PlayerController;

class AvatarHook final : public AnimObjHook, public CollisionReactor {
public:
    explicit AvatarHook(PlayerController& controller) : controller_(controller) {}

    // The body becomes the controller's fighter.
    void OnRegister(AnimObj& object) override;
    // The controller lets go of the body, unless a newer body took its place.
    void OnUnregister(AnimObj& object) override;
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override { return {}; }
    // Effects and named objects that the body makes.
    AnimObjHookPtr GetChildHook(AnimObj& creator, int32_t kind) override;
    // Each rectangle of the body's step joins this frame's collisions on the controller's side.
    void OnRect(AnimObj& object, const AnimRect& rect) override;
    // A new action (or the script's Opt_00) starts a new attack.
    void OnActionStart(AnimObj&) override { newAttack_ = true; }
    // Until the attack connects, each step takes a fresh attack serial.
    void OnAfterStep(AnimObj&) override;

    // CollisionReactor: the body's place, and its result handed to hit handling.
    void ReceiveResult(const CollisionResult& result) override;
    vorlin::Vec3 GetPosition() const override;
    bool IsMirrored() const override;
    bool IsAutoGuarding() const override { return false; }
    // The result record of the last collision frame (the battle runner's trace reads it).
    const CollisionResult& LastResult() const { return lastResult_; }

private:
    PlayerController& controller_;
    AnimObj::WeakProxyPtr body_;
    CollisionResult lastResult_;
    bool newAttack_ = false;
};

}  // namespace application
