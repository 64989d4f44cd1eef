// The credit and status line: the users that joined with their button states, the primary user
// who drives the menus and owns the saved data, each side's status code worked out every frame
// from its game state, the scene mode, free play and the coins and credits its user's device
// reports, the status texts sent to the UI movies, the credit text lines and the blinking
// demonstration and press-start lines, coin handling, and the mode switches the scripts and the
// storage code read (scene mode, auto-save, replay save, time-attack base time, pause menu).
// Render thread only, apart from the auto-save switch.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/credit_line_settings.h"
#include "battle/match/scene_mode.h"
#include "core/game_buttons.h"
#include "core/input_root.h"
#include "ui/gfx_text_drawer.h"

namespace application {

// What the credit line asks of the owner settings, the translator and the arcade statistics,
// which the layers above install. The neutral answers: no free play, a shared coin slot,
// language 0, the game's translator, and statistics that keep nothing.
class CreditLineServices {
public:
    virtual ~CreditLineServices() = default;
    static CreditLineServices& Instance();
    // Installs the services (null goes back to the neutral ones); they must outlive their use.
    static void Install(CreditLineServices* services);

    // Owner settings "FreePlay" or "FlgRallyMode" set.
    virtual bool IsFreePlay() const { return false; }
    // Owner setting "SeparateCoinSlot".
    virtual bool IsSeparateCoinSlot() const { return false; }
    // Owner setting "language".
    virtual int32_t Language() const { return 0; }
    // The game's translator has its translations.
    virtual bool IsTranslatorReady() const;
    // The translation of the message id by the game's translator (its protected form); the
    // empty text while it is not ready or has none.
    virtual std::string Translate(std::string_view id) const;
    // Arcade statistics: a play start of the side, coins of one counter (2 x side + chute), a
    // service coin.
    virtual void CountPlayStart(int /*side*/) {}
    virtual void CountCoins(int /*counter*/, int /*count*/) {}
    virtual void CountServiceCoin() {}
};

class CoinIndicator final : public InputHook, public ProfileUsers {
public:
    // Bits of the flags byte.
    static constexpr uint8_t kUsersBuilt = 0x01;       // user list and credit lines built
    static constexpr uint8_t kRebuildLines = 0x02;     // rebuild the credit lines next frame
    static constexpr uint8_t kPleaseWaitActive = 0x04;
    static constexpr uint8_t kBattleMode = 0x08;       // battle layout of the credit lines
    static constexpr uint8_t kResultSceneMode = 0x10;
    static constexpr uint8_t kFreePlay = 0x20;

    // Side status codes (ComputeSideState); 12 is never produced.
    enum SideState : int32_t {
        kStateNothing = 0,
        kStateNoCredit = 1,
        kStateCredits = 2,
        kStateCoins = 3,
        kStateFreePlay = 4,
        kStatePleaseWait = 5,
        kStateGameOver = 6,
        kStateSolo = 7,
        kStateChampion = 8,
        kStateChallenger = 9,
        kStateTimeAttack = 10,
        kStateSurvival = 11,
        kStatePractice = 13,
        kStatePracticeReplay = 14,
        kStateReplay = 15,
    };

    // One side's credit display.
    struct SideCredit {
        int32_t stateCode = kStateNothing;
        GFX_TextDrawer::PersistentTextRef creditText;
        uint32_t lastCredits = 0;
        uint32_t lastCoins = 0;
        bool visible = true;
        bool coinArrived = false;
        int32_t messagePhase = 0;
    };

    // Frames of one blink cycle of the status line; the lines show in its second half.
    static constexpr uint32_t kBlinkFrames = 120;
    static constexpr uint32_t kBlinkHalf = 60;
    // The device indices whose users join the line once the devices are known.
    static constexpr int kJoiningDevices = 4;

    static CoinIndicator& Instance();

    // Saved data is read and written as it changes; on at start. Any thread.
    bool IsAutoSave() const { return autoSave_.load(std::memory_order_relaxed); }
    void SetAutoSave(bool on) { autoSave_.store(on, std::memory_order_relaxed); }

    // Everything below is render thread only.

    // Once per frame after input polling: builds the user list once the devices are known, then
    // ticks; every user's buttons step either way.
    void OnInput(InputRoot& root) override;
    // (Re)builds the user list from the users of device indices 0 to 3, in that order, and the
    // credit lines; the next frames tick.
    void BuildUserList(const std::function<InputUser*(int device)>& userOfDevice);
    // One frame of the built line (the users' buttons aside): the credit lines once the drawer
    // has a font, the primary user and the restarts of continuing sides, the please-wait count,
    // both sides' status codes and texts, and the blink of the attract lines.
    void Tick();
    // A coin: the coin sound, and for side 0 or 1 the arcade statistics' coin counter.
    void OnCoinInserted(int root, int side, int chute, int count) override;
    // A service coin: the coin sound and the service-coin counter.
    void OnServiceCoin(int root, int value) override;

    // The user list.
    void JoinUser(InputUser* user);
    // Steps the primary user's binding, then every binding of the list, by one frame.
    void UpdateUsers();
    // Empties the list; the primary user is released.
    void ClearUsers();
    int UserCount() const { return static_cast<int>(users_.size()); }
    // The binding of the user at the index (0 to UserCount() - 1).
    const UserOperation& Binding(int index) const { return users_[static_cast<size_t>(index)]; }
    // A user of the list for an index of 0 or more (null out of range); for a negative index the
    // input root's user of that device index (-2 and -3 the online users).
    InputUser* GetUser(int index) const;
    // The user of list entry index (0 or more), as the battle profile binds it; null out of range.
    InputUser* ListUser(int index) const override;
    bool HasUser(int index) const { return GetUser(index) != nullptr; }
    // The coins and credits the user's device reports; 0 without a user.
    uint32_t GetUserCoins(int index) const;
    uint32_t GetUserCredits(int index) const;

    // The primary user's index (-1 none) and binding.
    int PrimaryUserIndex() const { return primaryIndex_; }
    const UserOperation& PrimaryBinding() const { return primary_; }
    // Makes user n the primary user; ignored unless n is a user of the list.
    void SetPrimaryUserID(int n);
    // No primary user; the default (empty) user's buttons are bound.
    void PrimaryUserRelease();
    // Whether the primary user (and its guest) signed in; always on this platform.
    bool PrimaryUserIsLogin() const { return true; }
    bool PrimaryGuestUserIsLogin() const { return true; }

    // The side's status code for this frame (see SideState).
    int32_t ComputeSideState(int side) const;
    // On the title screen the first start or ok press makes list entry 0 the primary user; in
    // arcade and online arcade a continuing side whose user holds start plays again.
    void UpdatePrimaryUserAndStarts();
    // Starts the side with the user of list entry userIndex: the user's node hears of it, the
    // statistics count a play start and the credit lines are rebuilt next frame. False for a side
    // other than 0 and 1, without such a user, or when the side's status does not allow a start.
    bool TryStartSide(int side, int userIndex);
    // TryStartSide with the list entry of the side's own index.
    bool AutoGameStart(int side) { return TryStartSide(side, side); }

    // The record of side 0 or 1 (the lowest bit of the argument).
    SideCredit& Side(int side) { return sides_[static_cast<size_t>(side & 1)]; }
    const SideCredit& Side(int side) const { return sides_[static_cast<size_t>(side & 1)]; }

    uint32_t WaitCounter() const { return waitCounter_; }
    // A wait of frames: 0 ends the wait, otherwise the wait counter rises to frames.
    void PleaseWait(uint32_t frames);

    // The flags byte (the k... bits above).
    uint8_t Flags() const { return flags_; }
    // Shows or hides both sides' status, or one side's (refused for a side other than 0 and 1);
    // the next frame rebuilds the user list and the credit lines.
    void ShowCredits(bool visible);
    bool ShowCredit(int side, bool visible);
    // Both sides' status messages start their alternation anew.
    void ResetIndicateTiming();
    // The battle mode ends the result-scene mode; each may be switched off alone.
    void SetBattleMode(bool on);
    void SetResultSceneMode(bool on);
    void SetFreePlay(bool on);
    // The credit lines are rebuilt next frame (a new font).
    void RequestCreditLineRebuild();

    bool IsCoinVisibleMode() const { return coinVisibleMode_; }
    void SetCoinVisibleMode(bool on) { coinVisibleMode_ = on; }

    // The demonstration banner and the press-start prompt: shown (made anew) or removed.
    void DemonstrationIndicate(bool show);
    void PressStartIndicate(bool show);
    // Whether the line is asked for (its text may not exist while the drawer has no font).
    bool IsDemonstrationShown() const { return demonstrationShown_; }
    bool IsPressStartShown() const { return pressStartShown_; }
    uikit::PaintedText* DemonstrationText() const { return demoText_ ? &demoText_->Text() : nullptr; }
    uikit::PaintedText* PressStartText() const { return pressStartText_ ? &pressStartText_->Text() : nullptr; }

    // Status-line texts.
    // Sends the side's status to the UI movies as its status code asks; codes 0 to 6 send
    // nothing.
    void SendSideStateText(int side);
    // The score form of the status: the total score and, after wins, the win count.
    void SendScoreStateText(int side);
    // (Re)makes both sides' credit text lines. They stand empty: the status goes to the UI movies
    // as events, never onto these lines.
    void BuildCreditTextLines();
    // Both sides share one credit line: both codes at most 3 and one coin slot.
    bool IsSharedCreditLine() const;
    // Where the side's credit line stands on the 1280 x 720 screen.
    uikit::RectF GetCreditTextRect(int side) const;

    bool IsPauseMenuOpen() const { return pauseMenu_; }
    void SetPauseMenuOpen(bool open) { pauseMenu_ = open; }
    bool IsReplaySave() const { return replaySave_; }
    void SetReplaySave(bool on) { replaySave_ = on; }
    // The game mode that runs (see scene_mode.h for the modes by name).
    int32_t SceneMode() const { return application::SceneMode(); }
    void SetSceneMode(int32_t mode) { application::SetSceneMode(mode); }
    // Time-attack time of the rounds before this one, in milliseconds (the scripts' setting).
    int32_t TimeAttackBaseMs() const { return CreditLineSettings::TimeAttackBaseMs(); }
    void SetTimeAttackBaseMs(int32_t ms) { CreditLineSettings::SetTimeAttackBaseMs(ms); }
    uint32_t BlinkCounter() const { return blinkCounter_; }

private:
    CoinIndicator();
    // The blink of the attract lines for this value of the blink counter.
    void UpdateBlink();
    // The side's status message alternation for this frame.
    void AdvanceMessagePhase(SideCredit& side, uint32_t coins, uint32_t credits) const;

    std::atomic<bool> autoSave_{true};
    std::vector<UserOperation> users_;
    std::array<SideCredit, 2> sides_{};
    GFX_TextDrawer::PersistentTextRef demoText_;
    GFX_TextDrawer::PersistentTextRef pressStartText_;
    bool demonstrationShown_ = false;
    bool pressStartShown_ = false;
    int primaryIndex_ = -1;
    uint32_t blinkCounter_ = 0;
    uint32_t waitCounter_ = 0;
    uint8_t flags_ = 0;
    bool coinVisibleMode_ = false;
    UserOperation primary_;
    bool pauseMenu_ = false;
    bool replaySave_ = true;
};

}  // namespace application
