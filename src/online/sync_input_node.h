// The synchronising input node: online, the input root's two custom users (device indices -2, the
// room's owner, and -3, the guest) answer the lockstep's agreed pair. Each frame, during input
// polling, it steps the lockstep with the local player's buttons and then polls its users.
// Vibration and the device questions of the local side go to the local player's own device.
#pragma once

#include <cstdint>

#include "core/input_tree.h"

namespace application {

class OnlineSteamMatch;

class SyncInputNode final : public CustomInputNode {
public:
    // The local player's user, or null: the credit line's primary user by default.
    using LocalUserSource = InputUser* (*)();

    explicit SyncInputNode(OnlineSteamMatch& match, LocalUserSource localUser = nullptr);
    ~SyncInputNode() override;

    int UserCount() const override { return kUsers; }
    // The agreed word of player 0 (the owner) or 1 (the guest).
    uint32_t Buttons(int localIndex) const override;
    bool IsLocalUser(int) const override { return false; }
    void Vibrate(int32_t pattern, int localIndex) override;
    void StopVibration(int localIndex) override;
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int) const override { return kInputDeviceNone; }
    int LastInputCode(int, int) const override { return 0; }
    const uint8_t* KeyStates(int, int) const override { return nullptr; }
    int ResolveDeviceIndex(int localIndex, int deviceIndex) const override;

    // Once per frame from the input root: the lockstep's step with the local buttons, then the
    // users' poll.
    void Update(InputRoot& root) override;

private:
    static constexpr int kUsers = 2;

    // The local side: user 0 on the owner, the other user on the guest.
    bool IsLocalSide(int localIndex) const;

    OnlineSteamMatch& match_;
    LocalUserSource localUserSource_;
    InputUserRef localUser_;
};

// Installs the game's node over the game's session in the input root, for the life of the process.
void InstallSyncInputNode();

}  // namespace application
