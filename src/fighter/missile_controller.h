// The controller of a projectile or an attached effect that a fighter's body made: bound to the
// child object, it is the child's collision reactor. It raises the child's hit, guard and
// reflection events from the frame's result, tells the body that made it, advances the trial and
// the tutorial, counts the attack's statistics once, scores for the owning side and fills its
// gauges, and remembers the attack-kind name the mission results count when the child ends.
// Render thread only.
#pragma once

#include <cstdint>
#include <string>

#include "fighter/collision_engine.h"
#include "fighter/objects/anim_delegate.h"

namespace application {

class PlayerController;

// What the child carries of the attack it was launched with.
struct MissileAttack {
    int32_t launchKind = 0;     // 1 a named object (a projectile), 0 an effect
    int32_t attackKind = 0;     // the command rank at launch
    int32_t hitAttackKind = 0;  // the hit command rank at launch
    int32_t eventId = -1;       // the command event of the attack
};

class MissileController final : public AnimController, public CollisionReactor {
public:
    static constexpr int32_t kProjectile = 1;

    explicit MissileController(const MissileAttack& attack) : attack_(attack) {}

    const MissileAttack& Attack() const { return attack_; }
    // The mission name of the attack once it hit or was guarded; empty until then.
    const std::string& AttackKindName() const { return attackKindName_; }
    // The body hears of the child's hits.
    void SetReportToBody() { reportToBody_ = true; }
    // The side the child fights for (its collision group), 2 for none.
    int32_t Side() const { return Delegate().CollisionGroup(); }

    // CollisionReactor.
    void ReceiveResult(const CollisionResult& result) override;
    vorlin::Vec3 GetPosition() const override { return Delegate().Position(); }
    bool IsMirrored() const override { return Delegate().IsMirrored(); }
    bool IsAutoGuarding() const override { return false; }

private:
    // The contact's events, practice progress, statistics and score.
    void OnContact(const CollisionResult& result);
    void AddGauges(const CollisionResult& result) const;

    MissileAttack attack_;
    std::string attackKindName_;
    bool reportToBody_ = false;
    bool counted_ = false;
};

using MissileControllerPtr = vorlin::VrRefCountablePtr<MissileController>;

}  // namespace application
