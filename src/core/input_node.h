// The input tree's nodes: each node stands for one source of input and exposes counted users
// holding a word of device bits for this and the previous frame; the platform root and the
// custom (online) node are nodes, and every input root offers the same operations. Render thread
// only: counts are plain.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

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

}  // namespace application
