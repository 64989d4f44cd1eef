// The synchronising input node: online, the input root's two custom users (device indices -2, the
// room's owner, and -3, the guest) answer the lockstep's agreed pair. Each frame, during input
// polling, it steps the lockstep with the local player's buttons and then polls its users.
// Vibration and the device questions of the local side go to the local player's own device.
//
// The word the lockstep sends is the local device bits (the low 24 bits) with the scenes' loading
// in the high byte: how many scenes this side has started since the lockstep began (7 bits,
// wrapping) and whether those not yet on screen have all their files. A played frame whose two
// words both count the scenes started so far and both have the files is the frame on which a
// starting scene may take its first frame: the same frame on both machines, however long each
// took to load.
#pragma once

#include <cstdint>

#include "core/input_root.h"

namespace application {

class OnlineSteamMatch;

class SyncInputNode final : public CustomInputNode {
public:
    // The local player's user, or null: the credit line's primary user by default.
    using LocalUserSource = InputUser* (*)();
    // The local scenes' loading: the scenes started so far and whether those not yet on screen
    // have their files; the scene graph's by default.
    struct SceneLoading {
        uint32_t started = 0;
        bool filesIn = true;
    };
    using SceneLoadingSource = SceneLoading (*)();

    explicit SyncInputNode(OnlineSteamMatch& match, LocalUserSource localUser = nullptr,
                           SceneLoadingSource sceneLoading = nullptr);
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

    // Once per frame from the input root: the lockstep's step with the local buttons and scene
    // loading, then the users' poll.
    void Update(InputRoot& root) override;

    // Outside a running lockstep, true; in one, whether this played frame's words agree that both
    // players' starting scenes have their files (never on a frame that waits for the peer).
    bool AreSceneFilesAgreed() const;

    // The high byte of a lockstep word: the scenes started (wrapping) and the files-in bit.
    static constexpr uint32_t kDeviceBitsMask = 0x00FFFFFFu;
    static constexpr int kSceneStartsShift = 24;
    static constexpr uint32_t kSceneStartsMask = 0x7Fu;
    static constexpr uint32_t kSceneFilesInBit = 0x80000000u;
    static uint32_t SceneLoadingBits(uint32_t scenesStarted, bool filesIn);

private:
    static constexpr int kUsers = 2;

    // The local side: user 0 on the owner, the other user on the guest.
    bool IsLocalSide(int localIndex) const;

    // The scenes started since the running lockstep began.
    uint32_t ScenesStartedInSync() const;

    OnlineSteamMatch& match_;
    LocalUserSource localUserSource_;
    SceneLoadingSource sceneLoadingSource_;
    InputUserRef localUser_;
    // The scene start count when the running lockstep wrote its first word.
    uint32_t sceneStartsAtSync_ = 0;
};

// Installs the game's node over the game's session in the input root, for the life of the process.
void InstallSyncInputNode();
// The installed node's answer (true while none is installed).
bool AreSceneFilesAgreed();

}  // namespace application
