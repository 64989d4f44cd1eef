// The credit and status line: the users that joined with their button states, the primary user
// who drives the menus and owns the saved data, the per-side credit displays, the status texts,
// its mode flags, the scene mode and the auto-save and replay-save switches. As an input hook it
// takes the input root's users once the devices are known and steps their bindings every frame;
// the primary-user choice, coin handling and drawing come with the battle rules.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/game_buttons.h"
#include "core/input_tree.h"

namespace application {

class CoinIndicator final : public InputHook {
public:
    // Bits of the flags byte.
    static constexpr uint8_t kCoinDisplayForced = 0x01;
    static constexpr uint8_t kBattleMode = 0x08;
    static constexpr uint8_t kResultSceneMode = 0x10;
    static constexpr uint8_t kFreePlay = 0x20;

    // One side's credit display.
    struct SideCredit {
        bool visible = false;
        uint8_t blink = 0;
        std::array<uint32_t, 2> blinkWords = {};
    };

    static CoinIndicator& Instance();

    // Saved data is read and written as it changes; on at start.
    bool IsAutoSave() const { return autoSave_.load(std::memory_order_relaxed); }
    void SetAutoSave(bool on) { autoSave_.store(on, std::memory_order_relaxed); }

    // Everything below is render thread only.

    // Once per frame after input polling: the first time the devices are known, the users of
    // device indices 0 to 3 join in that order; then every binding steps by one frame.
    void OnInput(InputRoot& root) override;

    // Adds a user to the list with its button-state binding.
    void JoinUser(InputUser* user);
    // Empties the list; the primary user is released.
    void ClearUsers();
    // Steps every binding, the primary one included.
    void UpdateUsers();
    int UserCount() const { return static_cast<int>(users_.size()); }
    // The binding of the user at the index (0 to UserCount() - 1).
    const UserOperation& Binding(int index) const { return users_[static_cast<size_t>(index)]; }
    // A user of the list for an index of 0 or more (null out of range); for a negative index the
    // input root's user of that device index (-2 and -3 the online users).
    InputUser* GetUser(int index) const;

    // The primary user's index (-1 none) and binding.
    int PrimaryUserIndex() const { return primaryIndex_; }
    const UserOperation& PrimaryBinding() const { return primary_; }
    // Makes user n the primary user; ignored unless n is a user of the list.
    void SetPrimaryUserID(int n);
    // No primary user; the default (empty) user's buttons are bound.
    void PrimaryUserRelease();

    // The side's credit display, as the line draws it.
    SideCredit& Side(int side) { return sides_[side & 1]; }

    // Frames the line still shows its wait message.
    uint32_t WaitCounter() const { return waitCounter_; }
    // A wait of frames: 0 ends the wait, otherwise the wait counter rises to frames.
    void PleaseWait(uint32_t frames);

    // The flags byte (kCoinDisplayForced, kBattleMode, kResultSceneMode, kFreePlay).
    uint8_t Flags() const { return flags_; }
    // The credits show whatever the sides' displays say, until they are shown or hidden.
    void ForceCoinDisplay();
    // Shows or hides both sides' credits, or one side's; the forced display ends.
    void ShowCredits(bool visible);
    void ShowCredit(int side, bool visible);
    // Both sides' credit displays start their blinking anew.
    void ResetIndicateTiming();
    // The battle mode ends the result-scene mode; each may be switched off alone.
    void SetBattleMode(bool on);
    void SetResultSceneMode(bool on);
    void SetFreePlay(bool on);

    bool IsCoinVisibleMode() const { return coinVisibleMode_; }
    void SetCoinVisibleMode(bool on) { coinVisibleMode_ = on; }
    bool IsDemonstrationShown() const { return demonstrationShown_; }
    void DemonstrationIndicate(bool show) { demonstrationShown_ = show; }
    bool IsPressStartShown() const { return pressStartShown_; }
    void PressStartIndicate(bool show) { pressStartShown_ = show; }

    bool IsPauseMenuOpen() const { return pauseMenu_; }
    void SetPauseMenuOpen(bool open) { pauseMenu_ = open; }
    bool IsReplaySave() const { return replaySave_; }
    void SetReplaySave(bool on) { replaySave_ = on; }
    // The game mode that runs (see scene_mode.h for the modes by name).
    int32_t SceneMode() const { return sceneMode_; }
    void SetSceneMode(int32_t mode) { sceneMode_ = mode; }

    // The automatic start of the side.
    void AutoGameStart(int side) { started_[side & 1] = true; }
    // Starts the side with the value; answers whether it started.
    bool TryStartSide(int side, int value);
    bool IsSideStarted(int side) const { return started_[side & 1]; }

private:
    CoinIndicator();

    std::atomic<bool> autoSave_{true};
    std::vector<UserOperation> users_;
    bool usersBuilt_ = false;
    int primaryIndex_ = -1;
    UserOperation primary_;
    std::array<SideCredit, 2> sides_{};
    uint32_t waitCounter_ = 0;
    uint8_t flags_ = 0;
    bool coinVisibleMode_ = false;
    bool demonstrationShown_ = false;
    bool pressStartShown_ = false;
    std::array<bool, 2> started_{};
    bool pauseMenu_ = false;
    bool replaySave_ = false;
    int32_t sceneMode_ = 0;
};

}  // namespace application
