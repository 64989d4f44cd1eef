// The input tree's root: the one place the game asks for input. The root owns the platform input
// root (local keyboards and pads in one node, input_platform.h) and an optional custom node (the
// online synchronising node). Once per frame the root polls, refreshes the users and calls the
// input hooks. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "base/bi_linkable.h"
#include "base/ref_countable.h"
#include "core/input_node.h"
#include "core/renderer.h"

namespace application {

class InputHook;
namespace input_detail {
// An element of the root's hook list; a null hook marks a walk's cursor.
struct HookLink : vorlin::VrBiLinkable<HookLink> {
    InputHook* hook = nullptr;
};
}  // namespace input_detail

// A consumer of input, called once per frame after the users are refreshed.
class InputHook {
public:
    InputHook() { link_.hook = this; }
    virtual ~InputHook();
    InputHook(const InputHook&) = delete;
    InputHook& operator=(const InputHook&) = delete;

    virtual void OnInput(InputRoot& root) = 0;
    virtual void OnCoinInserted(int, int, int, int) {}
    virtual void OnServiceCoin(int, int) {}

    // Takes the hook out of its root's list; it is called no more.
    void Detach();

private:
    friend class InputRoot;
    input_detail::HookLink link_;
};

// The process-wide input root.
class InputRoot : public InputRootBase, public RendererHook {
public:
    // The singleton over the platform devices, made on first use; it then joins the renderer's
    // frame-begin, device-arrival and device-removal lists.
    static InputRoot& Instance();

    explicit InputRoot(std::unique_ptr<InputRootBase> platform);
    ~InputRoot() override;

    // Frame begin polls; device arrival and removal go to the platform root; others are ignored.
    void OnRendererEvent(uint32_t event) override;

    int State() const override { return platform_->State(); }
    bool IsReady() const override { return platform_->IsReady(); }
    InputNodeRef GetNode(int index) override { return platform_->GetNode(index); }
    std::pair<int32_t, int32_t> GetCoinMode() const override { return platform_->GetCoinMode(); }
    void SetCoinMode(int32_t first, int32_t second) override { platform_->SetCoinMode(first, second); }
    void SetSeparateCoinSlot(bool flag) override;
    void Poll() override;
    void OnDeviceArrival() override {}
    void OnDeviceRemoval() override {}

    // The user behind a device index: 0..3 platform users, -2 and -3 the custom node's users.
    InputUserRef GetUser(int deviceIndex);
    // Installs (or clears, with null) the custom node.
    void SetCustomNode(CustomInputNode* node);
    CustomInputNode* CustomNode() const { return customNode_.Get(); }
    bool SeparateCoinSlot() const { return separateCoinSlot_; }

    // Adds a hook as the newest; hooks are called newest first.
    void AttachHook(InputHook& hook);

    InputRootBase& Platform() { return *platform_; }

private:
    void AssignDeviceIndices();
    void CallHooks();

    std::unique_ptr<InputRootBase> platform_;
    input_detail::HookLink hooks_;
    input_detail::HookLink cursor_;  // marks the place of the running hook walk
    vorlin::VrRefCountablePtr<CustomInputNode> customNode_;
    bool usersAssigned_ = false;
    bool separateCoinSlot_ = false;
};

}  // namespace application
