// The input tree: the one place the game asks for input. The root owns the platform input root
// (local keyboards and pads in one node) and an optional custom node (the online synchronising
// node); each node exposes counted users holding a word of device bits for this and the previous
// frame. Once per frame the root polls, refreshes the users and calls the input hooks.
// Render thread only: counts are plain.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "core/renderer.h"
#include "base/bi_linkable.h"
#include "base/ref_countable.h"

namespace application {

class InputNode;
class InputRoot;

// Device kinds a node reports for a user.
enum InputDeviceKind : int32_t {
    kInputDeviceNone = 0,
    kInputDeviceKeyboard = 1,
    kInputDeviceJoystickPad = 2,
    kInputDeviceControllerPad = 3,
};

// Root states.
enum InputRootState : int32_t {
    kInputRootNotReady = 0,
    kInputRootReady = 1,
    kInputRootIoError = 3,  // a platform input failure; no root reports it yet
    kInputRootUnavailable = 4,
};

// Device indices of users that are not local platform users.
inline constexpr int32_t kNoDeviceIndex = -1;
inline constexpr int32_t kCustomUser0DeviceIndex = -2;
inline constexpr int32_t kCustomUser1DeviceIndex = -3;
// Whether a side bound to this device index is played through the custom (online) input node.
inline constexpr bool IsCustomNodeDevice(int32_t deviceIndex) {
    return deviceIndex == kCustomUser0DeviceIndex || deviceIndex == kCustomUser1DeviceIndex;
}
inline constexpr int kMaxPlatformUsers = 4;

// Answers of neighbouring subsystems that input consults (the lockstep is lockstep_state.h's).
// Each starts neutral (vibration off); the layers above install the owner's answer.
struct InputNeighbours {
    bool (*vibrationEnabled)() = nullptr;  // the owner setting "Vibration"
};
InputNeighbours& GetInputNeighbours();

// One user of a node: the device bits of this and the previous frame. A user may outlive its
// node: the node clears `node` when it dies.
class InputUser : public vorlin::VrRefCountable<InputUser, vorlin::VrPlainInt> {
public:
    InputUser(InputNode* owner, int32_t local, uint32_t bits)
        : node(owner), localIndex(local), currentBits(bits), previousBits(bits) {}

    // Asks the node to vibrate this user's device when the owner setting allows it.
    static void Vibrate(InputUser* user, int32_t pattern);

    int32_t deviceIndex = kNoDeviceIndex;
    InputNode* node;
    int32_t localIndex;
    uint32_t currentBits;
    uint32_t previousBits;
    bool connected = false;
    // Set once here and left to other subsystems.
    uint8_t reservedFlag = 0;
    int32_t reservedFirst = -1;
    int32_t reservedSecond = -1;
    std::string reservedText;
    int32_t deviceKind = kInputDeviceNone;
};
using InputUserRef = vorlin::VrRefCountablePtr<InputUser>;

// A set of users behind one source of input.
class InputNode : public vorlin::VrRefCountable<InputNode, vorlin::VrPlainInt> {
public:
    InputNode() = default;
    ~InputNode() override;

    virtual int UserCount() const = 0;
    virtual uint32_t Buttons(int localIndex) const = 0;
    virtual bool IsLocalUser(int localIndex) const = 0;
    virtual int CoinCount(int) const { return 0; }
    virtual int CreditCount(int) const { return 0; }
    virtual int IsCoinJammed(int) const { return 0; }
    virtual bool IsTestSwitchPressed(int) const { return false; }
    virtual void Vibrate(int32_t pattern, int localIndex) = 0;
    virtual void StopVibration(int localIndex) = 0;
    virtual bool IsConnected(int localIndex) const = 0;
    virtual int DeviceKind(int localIndex) const = 0;
    // The device code last seen pressed, -1 when none.
    virtual int LastInputCode(int localIndex, int kind) const = 0;
    // 256 key-state bytes (top bit set = pressed), or null.
    virtual const uint8_t* KeyStates(int localIndex, int kind) const = 0;
    virtual int ResolveDeviceIndex(int /*localIndex*/, int deviceIndex) const { return deviceIndex; }

    // The user at the local index, made on first request; null outside 0..UserCount()-1.
    InputUserRef GetUser(int localIndex);
    // Moves every user's bits on by one frame and reads the node's answers into them.
    void PollUsers();

private:
    std::map<int, InputUserRef> users_;
};
using InputNodeRef = vorlin::VrRefCountablePtr<InputNode>;

// A node another subsystem installs in the root; stepped every frame before the hooks.
class CustomInputNode : public InputNode {
public:
    virtual void Update(InputRoot& root) = 0;
};

// The operations every input root offers.
class InputRootConstants {};
class InputRootBase : public InputRootConstants {
public:
    virtual ~InputRootBase() = default;
    virtual int State() const = 0;
    virtual bool IsReady() const = 0;
    virtual InputNodeRef GetNode(int index) = 0;
    virtual std::pair<int32_t, int32_t> GetCoinMode() const = 0;
    virtual void SetCoinMode(int32_t first, int32_t second) = 0;
    virtual void SetSeparateCoinSlot(bool flag) = 0;
    virtual void Poll() = 0;
    virtual void OnDeviceArrival() = 0;
    virtual void OnDeviceRemoval() = 0;
};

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
