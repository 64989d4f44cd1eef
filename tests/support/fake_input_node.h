// A fake device node for tests of what reads the players' devices: what each user's device
// reports (buttons, coins, credits, the test switch, a coin jam, the keys held) is set by the test,
// and the users asked whether they are local are kept.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/input_node.h"

namespace gravnor_test {

class FakeInputNode final : public application::InputNode {
public:
    struct UserDevice {
        uint32_t bits = 0;
        int coins = 0;
        int credits = 0;
        bool testSwitch = false;
        bool coinJam = false;
        std::array<uint8_t, 256> keys = {};
    };
    // The input code a joystick pad reports last.
    static constexpr int kPadInputCode = 7;

    explicit FakeInputNode(int users) : devices(static_cast<size_t>(users)) {}
    int UserCount() const override { return static_cast<int>(devices.size()); }
    uint32_t Buttons(int i) const override { return devices[static_cast<size_t>(i)].bits; }
    bool IsLocalUser(int i) const override {
        asked.push_back(i);
        return true;
    }
    int CoinCount(int i) const override { return devices[static_cast<size_t>(i)].coins; }
    int CreditCount(int i) const override { return devices[static_cast<size_t>(i)].credits; }
    int IsCoinJammed(int i) const override { return devices[static_cast<size_t>(i)].coinJam; }
    bool IsTestSwitchPressed(int i) const override { return devices[static_cast<size_t>(i)].testSwitch; }
    void Vibrate(int32_t, int) override {}
    void StopVibration(int) override {}
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int) const override { return application::kInputDeviceKeyboard; }
    int LastInputCode(int, int kind) const override { return kind == application::kInputDeviceJoystickPad ? kPadInputCode : -1; }
    const uint8_t* KeyStates(int i, int) const override { return devices[static_cast<size_t>(i)].keys.data(); }

    std::vector<UserDevice> devices;
    mutable std::vector<int> asked;
};

}  // namespace gravnor_test
