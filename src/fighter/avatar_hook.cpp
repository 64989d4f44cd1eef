// The fighter body's hook in its least form, and the plain hook of what the body makes.
#include "fighter/avatar_hook.h"

#include "fighter/hit_resolution.h"
#include "fighter/hit_results.h"
#include "fighter/player_controller.h"
#include "fighter/player_port.h"

namespace application {
namespace {

// A child of a fighter body: its children are plain children too.
class ChildHook final : public AnimObjHook {
public:
    void OnRegister(AnimObj&) override {}
    DrawMethodPtr SelectDrawMethod(AnimObj&, int32_t, uint32_t, uint32_t, int32_t&) override { return {}; }
    AnimObjHookPtr GetChildHook(AnimObj&, int32_t) override { return vorlin::VrMakeRef<ChildHook>(); }
};

}  // namespace

// The body joins its side's collision group and stands at the round-start place.
void AvatarHook::OnRegister(AnimObj& object) {
    body_ = AnimObj::WeakProxyPtr(&object.Proxy());
    controller_.SetDelegate(body_.Get());
    object.SetCollisionGroup(controller_.Side());
    controller_.PlaceAvatarAtRoundStart();
}

void AvatarHook::OnUnregister(AnimObj&) {
    if (controller_.Delegate() == body_.Get()) controller_.SetDelegate(nullptr);
}

AnimObjHookPtr AvatarHook::GetChildHook(AnimObj&, int32_t) { return vorlin::VrMakeRef<ChildHook>(); }

// A fighter body stays on the stage and above the floor.
void AvatarHook::OnRect(AnimObj& object, const AnimRect& rect) {
    const int side = controller_.Side();
    const PlayerPort& port = PlayerPort::Instance();
    constexpr uint32_t kBodyFlags = entry_flag::kKeepOnStage | entry_flag::kKeepAboveGround | entry_flag::kFighterBody;
    CollisionEngine::Instance().AddRect(*this, rect.left, rect.top, rect.width, rect.height, rect.ref, side, kBodyFlags,
                                        0, port.AttackRate(side), port.DefenceRate(side), object.CurrentAction());
}

void AvatarHook::OnAfterStep(AnimObj&) {
    if (newAttack_) AgingTimer::NewAttackSerial(Entry().attackSerial);
}

void AvatarHook::ReceiveResult(const CollisionResult& result) {
    lastResult_ = result;
    if (result.flags & hit_flag::kConnected) newAttack_ = false;
    HitResults::ApplyHitResult(controller_, result);
}

vorlin::Vec3 AvatarHook::GetPosition() const { return body_ ? body_->Position() : vorlin::Vec3{0, 0, 0}; }

bool AvatarHook::IsMirrored() const { return body_ && body_->IsMirrored(); }

AnimObjHookPtr PlayerController::CreateAvatarHook() { return vorlin::VrMakeRef<AvatarHook>(*this); }

}  // namespace application
