// The fighter body's hook in its least form: while the body lives it is its side's fighter (the
// controller's delegate), its children get plain hooks of their own, and it draws nothing of its
// own choosing. The full fighter hook replaces this one.
#pragma once

#include <cstdint>

#include "fighter/anim_obj.h"
#include "fighter/anim_obj_hook.h"

namespace application {

class PlayerController;

class AvatarHook final : public AnimObjHook {
public:
    explicit AvatarHook(PlayerController& controller) : controller_(controller) {}

    // The body becomes the controller's fighter.
    void OnRegister(AnimObj& object) override;
    // The controller lets go of the body, unless a newer body took its place.
    void OnUnregister(AnimObj& object) override;
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override { return {}; }
    // Effects and named objects that the body makes.
    AnimObjHookPtr GetChildHook(AnimObj& creator, int32_t kind) override;

private:
    PlayerController& controller_;
    AnimObj::WeakProxyPtr body_;
};

}  // namespace application
