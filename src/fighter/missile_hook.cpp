// The hook of a fighter's projectiles and effects: registration, live counts, leaving the screen,
// bindings and edges, rectangles and drawing with the body's methods.
#include "fighter/missile_hook.h"

#include <cmath>

#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "fighter/computer_opponents.h"
#include "fighter/hit_resolution.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/player_port.h"
#include "script/named_event.h"

namespace application {
namespace {

constexpr float kEdgeEpsilon = 1.1920929e-7f;
constexpr int32_t kBindingLimit = 4;  // SetJoint kinds above this are ignored
// Projectiles count as live in these action categories.
constexpr int32_t kFlyingCategoryA = 1;
constexpr int32_t kFlyingCategoryB = 3;

bool IsPlayerSide(int32_t side) { return side == 0 || side == 1; }

// Binding kinds 0, 1, 2 and 4 hold the child's place to the opposing fighter.
bool IsBoundKind(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == BindingRecord::kHolding; }

// The attack kinds whose fast projectiles the computer opponent watches approach.
bool IsWatchedAttackKind(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 6 || kind == 7; }

}  // namespace

AnimObjHookPtr MakeMissileHook(AvatarHook& parent, int32_t launchKind) {
    const PlayerController& side = parent.Controller();
    MissileAttack attack;
    attack.launchKind = launchKind;
    attack.attackKind = side.currentAttackKind;
    attack.hitAttackKind = side.currentAttackIds[0];
    attack.eventId = side.currentAttackIds[2];
    return vorlin::VrMakeRef<MissileHook>(parent, launchKind, attack, side.GetStyleCoefficients());
}

MissileHook::MissileHook(AvatarHook& parent, int32_t launchKind, const MissileAttack& attack, StyleCoefficients rates)
    : launchKind_(launchKind),
      parent_(&parent),
      controller_(vorlin::VrMakeRef<MissileController>(attack)),
      attackKind_(attack.attackKind),
      rates_(rates) {}

void MissileHook::OnRegister(AnimObj& object) { controller_->Attach(object); }

// The mission results count the attack kind of a child of a human side against the computer.
void MissileHook::OnUnregister(AnimObj& object) {
    const int32_t side = object.CollisionGroup();
    if (IsPlayerSide(side)) PlayerPort::Instance().CountMissionAction(side, controller_->AttackKindName().c_str());
}

// A projectile well beyond the screen edge gets the end event.
void MissileHook::OnBeforeEvents(AnimObj& object) {
    if (IsProjectile() && BattleCamera::Instance().ClassifyScreenEdge(object.Position(), kOffScreenMargin))
        object.PostEvent(AnimObj::kNoEvent);
}

// A flying projectile counts as live for its side; a freeze that just ended releases the child.
void MissileHook::OnTickBegin(AnimObj& object) {
    const int32_t side = object.CollisionGroup();
    const int32_t category = object.ActionCategory();
    if (IsProjectile() && (category == kFlyingCategoryA || category == kFlyingCategoryB) && IsPlayerSide(side))
        ++PlayerPort::Instance().LiveProjectiles(side);
    if (object.IsHoldImmune() && GamePause::Instance().IsHoldEnded()) object.SetFlagsA(kAnimHoldImmune, false);
}

// The binding to the opposing fighter, landing and the screen's edges.
void MissileHook::OnBeforeDraw(AnimObj& object) {
    const int32_t side = object.CollisionGroup();
    vorlin::Vec3 position = object.Position();
    const vorlin::Vec3 velocity = object.Velocity();
    bound_ = false;
    if (IsBoundKind(binding_.kind) && IsPlayerSide(side)) {
        const PlayerController& opponent = PlayerPort::Instance().Controller(side ^ 1);
        ResolveBindingPoint(binding_, position, opponent, object.Scale().x < 0);
        bound_ = binding_.kind == 1;
    }
    if (position.y <= 0 && velocity.y < 0) object.PostEvent(EngineEventId(EngineEvent::kLanding));
    const BattleCamera& camera = BattleCamera::Instance();
    float limited = position.x;
    if (std::fabs(camera.PushLimit(limited)) > kEdgeEpsilon)
        object.PostEvent(EngineEventId(EngineEvent::kScreenEdgeHit));
    if (camera.ClassifyScreenEdge(position, 0)) object.PostEvent(EngineEventId(EngineEvent::kScreenEdgeHit));
    object.SetPosition(position);
    object.SetVelocity(velocity);
    if (bound_ && IsPlayerSide(side)) SetSensor(side ^ 1, ai_sensor::kStickyMissile);
}

// Every fresh action is a fresh attack.
void MissileHook::OnActionStart(AnimObj&) { AgingTimer::NewAttackSerial(controller_->Entry().attackSerial); }

DrawMethodPtr MissileHook::SelectDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, uint32_t,
                                            int32_t& passCounter) {
    return parent_->StandardDrawMethod(object, type, imageKind, passCounter);
}

// Attack rectangles warn the opposing computer of a fast approach, unless the child is disarmed,
// which keeps them out of the collisions; every other rectangle registers.
void MissileHook::OnRect(AnimObj& object, const AnimRect& rect) {
    const int32_t side = object.CollisionGroup();
    CollisionEngine& engine = CollisionEngine::Instance();
    if (engine.IsHint3Or9(rect.ref)) {
        if (disarmed_) return;
        const float v = object.Velocity().x * (object.Scale().x < 0 ? -1.0f : 1.0f);
        if (std::fabs(v) > kApproachSpeed && IsPlayerSide(side)) {
            const AnimDelegateBase* opponent = PlayerPort::Instance().Controller(side ^ 1).Delegate();
            const float d = (opponent ? opponent->Position().x : 0.0f) - object.Position().x;
            if (v * d > 0 && std::fabs(d) > kApproachDistance && IsWatchedAttackKind(attackKind_))
                SetSensor(side ^ 1, ai_sensor::kJumpableMissile);
        }
    }
    const int32_t attackNumber = IsPlayerSide(side) ? PlayerPort::Instance().Controller(side).comboMark : -1;
    engine.AddRect(*controller_, rect.left, rect.top, rect.width, rect.height, rect.ref, side, 0,
                   static_cast<uint32_t>(attackKind_), rates_.attack, rates_.armour, attackNumber);
}

void MissileHook::SetJoint(AnimObj&, int32_t joint, float x, float y) {
    if (joint > kBindingLimit) return;
    binding_ = {joint, {x, y, 0}};
}

// The body's lights for the body's palette method.
void MissileHook::PrepareDraw(AnimObj&, vorlin::VrDevice& device, DrawMethod* method, int32_t) {
    const FighterDrawSet& set = parent_->DrawSet();
    if (method && method == set.Method(FighterDrawSet::kInBattle) && device.Platform())
        set.SetLightColours(*device.Platform());
}

}  // namespace application
