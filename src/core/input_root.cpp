// The input tree's root: the process's root over the platform devices, the custom node, the
// users' device indices and the per-frame input hooks.
#include "core/input_root.h"

#include <initializer_list>

#include "core/input_platform.h"

namespace application {

InputHook::~InputHook() { Detach(); }

void InputHook::Detach() {
    link_.Unlink();
    link_.SelfLink();
}

// The renderer is made first so that it outlives the root's hook proxies at exit.
InputRoot& InputRoot::Instance() {
    static Renderer& renderer = Renderer::Instance();
    static InputRoot root(MakePlatformInputRoot());
    static const bool attached = [] {
        for (uint32_t list : {kFrameBegin, kInputDeviceArrived, kInputDeviceRemoved}) renderer.AttachHook(root, list);
        return true;
    }();
    (void)attached;
    return root;
}

InputRoot::InputRoot(std::unique_ptr<InputRootBase> platform) : platform_(std::move(platform)) {}

InputRoot::~InputRoot() {
    // Hooks that outlive the root must not reach back into it.
    while (!hooks_.IsSelfLinked()) hooks_.Next()->GetOwner()->hook->Detach();
}

void InputRoot::OnRendererEvent(uint32_t event) {
    switch (event) {
        case kFrameBegin:
            Poll();
            break;
        case kInputDeviceArrived:
            platform_->OnDeviceArrival();
            break;
        case kInputDeviceRemoved:
            platform_->OnDeviceRemoval();
            break;
        default:
            break;
    }
}

void InputRoot::SetSeparateCoinSlot(bool flag) {
    separateCoinSlot_ = flag;
    platform_->SetSeparateCoinSlot(flag);
}

void InputRoot::Poll() {
    platform_->Poll();
    if (!usersAssigned_) {
        if (State() == kInputRootNotReady) return;
        AssignDeviceIndices();
        // Also when unavailable, so that the hooks run and see no users.
        usersAssigned_ = true;
    }
    if (customNode_) customNode_->Update(*this);
    CallHooks();
}

// Platform user i gets device index i, for the first four users.
void InputRoot::AssignDeviceIndices() {
    if (!IsReady()) return;
    InputNodeRef node = GetNode(0);
    if (!node) return;
    for (int i = 0; i < kMaxPlatformUsers && i < node->UserCount(); ++i) {
        if (InputUserRef user = node->GetUser(i)) user->deviceIndex = i;
    }
}

// Newest first. A cursor link walks with the call, so a hook may detach itself or any other hook
// (or attach new ones, which wait for the next frame) while it runs.
void InputRoot::CallHooks() {
    if (!cursor_.IsSelfLinked()) return;  // a hook polled the root again: no nested walk
    cursor_.InsertBefore(&hooks_);
    for (auto* link = cursor_.Previous(); link != &hooks_; link = cursor_.Previous()) {
        cursor_.Unlink();
        cursor_.InsertBetween(link->Previous(), link);
        if (InputHook* hook = link->GetOwner()->hook) hook->OnInput(*this);
    }
    cursor_.Unlink();
    cursor_.SelfLink();
}

InputUserRef InputRoot::GetUser(int deviceIndex) {
    if (!IsReady()) return {};
    if (deviceIndex < 0) {
        if (!customNode_) return {};
        if (deviceIndex == kCustomUser0DeviceIndex) return customNode_->GetUser(0);
        if (deviceIndex == kCustomUser1DeviceIndex) return customNode_->GetUser(1);
        return {};
    }
    if (deviceIndex >= kMaxPlatformUsers) return {};
    InputNodeRef node = GetNode(0);
    return node ? node->GetUser(deviceIndex) : InputUserRef{};
}

void InputRoot::SetCustomNode(CustomInputNode* node) {
    customNode_.Reset(node);
    if (!node) return;
    if (InputUserRef user = node->GetUser(0)) user->deviceIndex = kCustomUser0DeviceIndex;
    if (InputUserRef user = node->GetUser(1)) user->deviceIndex = kCustomUser1DeviceIndex;
}

void InputRoot::AttachHook(InputHook& hook) {
    hook.Detach();
    hook.link_.InsertBefore(&hooks_);
}

}  // namespace application
