// The platform side of the input tree: the system keyboard (read as the keyboard of both users)
// and at most two pads, joysticks without a controller mapping or game controllers, behind the
// platform root's one node of two users. Devices turn their state into device bits through the
// key-binding tables; arrival and removal re-enumerate and prune the set.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/controller_settings.h"
#include "core/input_node.h"
#include "core/input_platform.h"
#include "shim/input/input.h"

namespace application::platform {

class InputDevice;

// The record a device shares with its pending re-acquire calls; cleared when the device dies.
class DeviceWeakRecord : public vorlin::VrRefCountable<DeviceWeakRecord, vorlin::VrAtomicInt> {
public:
    explicit DeviceWeakRecord(InputDevice* device) : device_(device) {}
    InputDevice* Device() const { return device_.load(); }
    void Clear() { device_.store(nullptr); }

private:
    std::atomic<InputDevice*> device_;
};

// A queued re-acquire of a device; harmless once the device is gone.
class InputDeviceAcquire {
public:
    explicit InputDeviceAcquire(DeviceWeakRecord* record) : record_(record) {}
    void Call();

private:
    vorlin::VrRefCountablePtr<DeviceWeakRecord> record_;
};

// Hands a re-acquire to the render thread's call queue. Unset, the call runs at once.
using AcquirePoster = std::function<void(std::unique_ptr<InputDeviceAcquire>)>;

// A keyboard or pad behind the platform node.
class InputDevice : public vorlin::VrRefCountable<InputDevice, vorlin::VrAtomicInt> {
public:
    static constexpr int kKeyStateBytes = 256;

    InputDevice(std::u16string name, int playerIndex);
    ~InputDevice() override;

    // Reads the device and forms its bits.
    virtual void Poll() = 0;
    virtual void StartVibration(int /*pattern*/) {}
    virtual void StopVibration() {}
    virtual int Kind() const { return kInputDeviceNone; }
    virtual bool IsConnected() const = 0;
    // Called by a queued InputDeviceAcquire.
    virtual void Acquire() {}

    bool Acquired() const { return acquired_; }
    uint32_t Bits() const { return bits_; }
    int LastCode() const { return lastCode_; }
    int PlayerIndex() const { return playerIndex_; }
    void SetPlayerIndex(int index) { playerIndex_ = index; }
    const std::u16string& Name() const { return name_; }
    const uint8_t* KeyStates() const { return keyStates_.data(); }

protected:
    // Queues a re-acquire through the node's poster.
    void PostAcquire(const AcquirePoster& poster);

    bool acquired_ = false;
    uint32_t bits_ = 0;
    int lastCode_ = -1;
    int playerIndex_;
    std::u16string name_;
    shim::input::KeyStateBlock keyStates_ = {};
    vorlin::VrRefCountablePtr<DeviceWeakRecord> weak_;
};
using InputDeviceRef = vorlin::VrRefCountablePtr<InputDevice>;

// The platform node: two users over two keyboards (one system keyboard) and at most two pads.
class InputNodeImpl : public InputNode, public InputRootConstants {
public:
    static constexpr size_t kMaxPads = 2;

    InputNodeImpl(ControllerSettings& bindings, AcquirePoster poster);
    ~InputNodeImpl() override;

    int UserCount() const override { return 2; }
    uint32_t Buttons(int localIndex) const override;
    bool IsLocalUser(int) const override { return true; }
    void Vibrate(int32_t, int) override {}
    void StopVibration(int) override {}
    bool IsConnected(int localIndex) const override;
    int DeviceKind(int localIndex) const override;
    int LastInputCode(int localIndex, int kind) const override;
    const uint8_t* KeyStates(int localIndex, int kind) const override;

    void Poll();
    // Lists the attached devices and adds the new ones.
    void Enumerate();
    // Drops the devices that report not connected and renumbers the pads.
    void RemoveDisconnected();

    bool Ready() const { return ready_; }
    const std::vector<InputDeviceRef>& Pads() const { return pads_; }
    InputDevice* Keyboard(int which) const { return (which == 0 ? keyboard1_ : keyboard2_).Get(); }

private:
    InputDevice* Pad(int index) const;
    bool BothKeyboards() const { return keyboard1_ && keyboard2_; }
    void AddJoystickPad(const shim::input::DeviceEntry& entry);
    void AddControllerPads();
    // Puts a new pad into the first disconnected entry, or appends it while there is room.
    bool PlacePad(const std::function<InputDeviceRef(int playerIndex)>& make);

    ControllerSettings& bindings_;
    AcquirePoster poster_;
    bool ready_ = false;
    std::vector<InputDeviceRef> pads_;
    InputDeviceRef keyboard1_;
    InputDeviceRef keyboard2_;
};

// The platform root: state, node and coin mode.
class InputRootImpl : public InputRootBase {
public:
    explicit InputRootImpl(ControllerSettings& bindings = ControllerSettings::Instance(),
                           AcquirePoster poster = nullptr);
    ~InputRootImpl() override;

    int State() const override { return state_; }
    bool IsReady() const override { return state_ != kInputRootNotReady && node_; }
    InputNodeRef GetNode(int index) override;
    std::pair<int32_t, int32_t> GetCoinMode() const override { return coinMode_; }
    void SetCoinMode(int32_t first, int32_t second) override { coinMode_ = {first, second}; }
    void SetSeparateCoinSlot(bool) override {}
    void Poll() override;
    void OnDeviceArrival() override;
    void OnDeviceRemoval() override;

    InputNodeImpl* Node() const { return node_.Get(); }

private:
    ControllerSettings& bindings_;
    int state_ = kInputRootNotReady;
    vorlin::VrRefCountablePtr<InputNodeImpl> node_;
    std::pair<int32_t, int32_t> coinMode_ = {0, 0};
};

// Whether input devices arrived or left since the last call; the render loop raises its device
// arrival and removal events from the answer.
struct InputDeviceChanges {
    bool arrived = false;
    bool removed = false;
};
InputDeviceChanges TakeInputDeviceChanges();

}  // namespace application::platform
