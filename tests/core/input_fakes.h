// Stand-in nodes and roots for input tests: bits and kinds are set by the test.
#pragma once

#include <array>
#include <utility>

#include "core/input_root.h"

namespace application::test {

// FakeNode reports device state from public fields that a test writes, and FakePlatform puts one
// such node behind the platform root interface. Polling the platform counts the call and has the
// node refresh its users. The other counters and the vibrated pair record which calls arrived.
class FakeNode : public CustomInputNode {
public:
    // The flag may be null; otherwise it must outlive the node, whose destructor writes to it.
    explicit FakeNode(int users = 2, bool* destroyed = nullptr) : users_(users), destroyed_(destroyed) {}
    ~FakeNode() override {
        if (destroyed_) *destroyed_ = true;
    }
    int UserCount() const override { return users_; }
    uint32_t Buttons(int i) const override { return bits[i]; }
    bool IsLocalUser(int) const override { return true; }
    void Vibrate(int32_t pattern, int i) override { vibrated = {pattern, i}; }
    void StopVibration(int) override {}
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int i) const override { return kinds[i]; }
    int LastInputCode(int, int) const override { return -1; }
    const uint8_t* KeyStates(int, int) const override { return nullptr; }
    // A negative override passes the asked index through; 0 or above replaces it.
    int ResolveDeviceIndex(int, int deviceIndex) const override { return resolved < 0 ? deviceIndex : resolved; }
    void Update(InputRoot&) override { ++updates; }

    // There are four entries and no range check, so a node may have at most four users.
    std::array<uint32_t, 4> bits = {};
    std::array<int, 4> kinds = {kInputDeviceKeyboard, kInputDeviceKeyboard, kInputDeviceKeyboard, kInputDeviceKeyboard};
    int resolved = -1;
    int updates = 0;
    std::pair<int32_t, int> vibrated = {-1, -1};

private:
    int users_;
    bool* destroyed_;
};

// A platform root over one fake node whose state the test sets.
class FakePlatform : public InputRootBase {
public:
    // Takes over the reference the node was created with, so the caller must not release it. Null
    // gives a platform without a node.
    explicit FakePlatform(FakeNode* node) : node_(node, vorlin::kAdoptRef) {}
    int State() const override { return state; }
    // Without a node this is false in every state.
    bool IsReady() const override { return state != kInputRootNotReady && node_; }
    InputNodeRef GetNode(int index) override { return index == 0 ? InputNodeRef(node_.Get()) : InputNodeRef(); }
    std::pair<int32_t, int32_t> GetCoinMode() const override { return {0, 0}; }
    void SetCoinMode(int32_t, int32_t) override {}
    void SetSeparateCoinSlot(bool) override {}
    void Poll() override {
        ++polls;
        if (node_) node_->PollUsers();
    }
    void OnDeviceArrival() override { ++arrivals; }
    void OnDeviceRemoval() override { ++removals; }

    int state = kInputRootReady;
    int polls = 0, arrivals = 0, removals = 0;

private:
    vorlin::VrRefCountablePtr<FakeNode> node_;
};

}  // namespace application::test
