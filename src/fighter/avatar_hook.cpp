// The fighter body's hook in its least form, and the plain hook of what the body makes.
#include "fighter/avatar_hook.h"

#include "fighter/player_controller.h"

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

void AvatarHook::OnRegister(AnimObj& object) {
    body_ = AnimObj::WeakProxyPtr(&object.Proxy());
    controller_.SetDelegate(body_.Get());
}

void AvatarHook::OnUnregister(AnimObj&) {
    if (controller_.Delegate() == body_.Get()) controller_.SetDelegate(nullptr);
}

AnimObjHookPtr AvatarHook::GetChildHook(AnimObj&, int32_t) { return vorlin::VrMakeRef<ChildHook>(); }

AnimObjHookPtr PlayerController::CreateAvatarHook() { return vorlin::VrMakeRef<AvatarHook>(*this); }

}  // namespace application
