// The hook of whatever a fighter's body makes: projectiles (named objects) and attached effects.
// Made from the attack the body's side performs at launch, it owns the child's controller (its
// collision reactor), registers the child's rectangles with that attack's class and rates, counts
// live projectiles, sends a projectile that leaves the screen its end event, keeps the child's
// binding to the opposing fighter, queues landing and screen-edge events, sets the opposing
// side's AI bits of an approaching or holding projectile, and draws with the body's methods.
// Children of the child get their hooks from the body the same way. Render thread only.
#pragma once

#include <cstdint>

#include "fighter/avatar_hook.h"
#include "fighter/missile_controller.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/player_controller.h"

namespace application {

class MissileHook final : public AnimObjHook {
public:
    // A projectile this far (half-size of a square around it) beyond the screen edge ends.
    static constexpr float kOffScreenMargin = 150.0f;
    // An approaching projectile: faster than this, farther than kApproachDistance.
    static constexpr float kApproachSpeed = 12.0f;
    static constexpr float kApproachDistance = 400.0f;

    MissileHook(AvatarHook& parent, int32_t launchKind, const MissileAttack& attack, StyleCoefficients rates);

    MissileController& Controller() const { return *controller_; }
    const BindingRecord& Binding() const { return binding_; }
    bool IsDisarmed() const { return disarmed_; }
    bool IsBound() const { return bound_; }

    void OnRegister(AnimObj& object) override;
    void OnUnregister(AnimObj& object) override;
    void OnBeforeEvents(AnimObj& object) override;
    void OnTickBegin(AnimObj& object) override;
    void OnAfterEvents(AnimObj&) override { binding_ = {}; }
    void OnBeforeDraw(AnimObj& object) override;
    void OnActionStart(AnimObj&) override;
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, uint32_t textureFormat,
                                   int32_t& passCounter) override;
    AnimObjHookPtr GetChildHook(AnimObj& creator, int32_t kind) override {
        return parent_->GetChildHook(creator, kind);
    }
    void OnRect(AnimObj& object, const AnimRect& rect) override;
    void SetJoint(AnimObj& object, int32_t joint, float x, float y) override;
    void PrepareDraw(AnimObj& object, vorlin::VrDevice& device, DrawMethod* method, int32_t pass) override;
    void OnOpt69(AnimObj&) override { controller_->SetReportToBody(); }
    void OnOpt70(AnimObj&) override { disarmed_ = true; }

private:
    bool IsProjectile() const { return launchKind_ == MissileController::kProjectile; }

    int32_t launchKind_;
    AvatarHookPtr parent_;
    MissileControllerPtr controller_;
    BindingRecord binding_;
    int32_t attackKind_;
    StyleCoefficients rates_;
    bool bound_ = false;
    bool disarmed_ = false;
};

}  // namespace application
