// A fake device node for the credit line's tests: its users' coins and credits are set by the
// test, and the users the line asks about are kept.
#pragma once

#include <vector>

#include "core/input_tree.h"

namespace battle_test {

// Users of one device node; each user's coins and credits are set by the test.
class CoinNode final : public application::InputNode {
public:
    struct Device {
        int coins = 0;
        int credits = 0;
    };
    explicit CoinNode(int users) : devices(static_cast<size_t>(users)) {}
    int UserCount() const override { return static_cast<int>(devices.size()); }
    uint32_t Buttons(int) const override { return 0; }
    // The credit line asks this when a user starts: the asked users are kept.
    bool IsLocalUser(int i) const override {
        asked.push_back(i);
        return true;
    }
    int CoinCount(int i) const override { return devices[static_cast<size_t>(i)].coins; }
    int CreditCount(int i) const override { return devices[static_cast<size_t>(i)].credits; }
    void Vibrate(int32_t, int) override {}
    void StopVibration(int) override {}
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int) const override { return application::kInputDeviceKeyboard; }
    int LastInputCode(int, int) const override { return -1; }
    const uint8_t* KeyStates(int, int) const override { return nullptr; }
    std::vector<Device> devices;
    mutable std::vector<int> asked;
};

}  // namespace battle_test
