// One side's battle record: who operates the side (an input user or the computer), which fighter
// it fields with its command table, its gauges and health, its 4096-word input history, its
// combo, binding and style state, its training and replay key queues, and the names of its UI
// events. The player port owns one per side and drives its per-frame steps: the gauge step, the
// input step and the rules step, in that order.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/math_util.h"
#include "base/ref_countable.h"
#include "core/game_buttons.h"
#include "fighter/commands/command_table.h"
#include "fighter/commands/input_history.h"
#include "fighter/computer_opponents.h"
#include "fighter/gauges.h"
#include "fighter/objects/anim_delegate.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/rules_step.h"
#include "fighter/training_input.h"
#include "ui/gfx_dispatcher.h"

namespace application {

// One recorded controller frame: the battle input word and whether the side faced left.
struct ReplayKey {
    BattleInputWord word = 0;
    bool facingLeft = false;
};

// How a fighter is held to its opponent: kind and offset.
struct BindingRecord {
    static constexpr int32_t kHeld = 3;     // the holder's side of a kind-4 binding
    static constexpr int32_t kHolding = 4;  // follows the holder's kind-3 offset
    static constexpr int32_t kNone = 5;

    int32_t kind = kNone;
    vorlin::Vec3 offset{0, 0, 0};
};

// Attack and armour factors of one style level.
struct StyleCoefficients {
    float attack = 1;
    float armour = 1;
};

// The training key-record modes of the opponent settings.
enum class KeyRecordMode : int32_t { kNone = 0, kRecord = 1, kReplay = 2, kReplayLoop = 3 };

// The formats of a side's UI events; "%d" takes a player number (1 or 2).
namespace ui_event {
inline constexpr const char* kHpChanged = "eventP%dHpChanged";
inline constexpr const char* kGuardChanged = "eventP%dGuardChanged";
inline constexpr const char* kGuardGaugeRecovery = "eventP%dGuardGaugeRecovery";
inline constexpr const char* kPowerGauge = "eventP%dPowerGaugeAnimationChange";
inline constexpr const char* kCCGauge = "eventP%dCCGaugeAnimationChange";
inline constexpr const char* kCCMode = "eventP%dCCmodeAnimationChange";
inline constexpr const char* kPowerLid = "eventP%dPowerLidAnimationChange";
inline constexpr const char* kCCLid = "eventP%dCCLidAnimationChange";
inline constexpr const char* kSpecialItemVisible = "eventP%dSpecialItemVisibleChange";
inline constexpr const char* kSpecialItemNum = "eventP%dSpecialItemNumChange";
inline constexpr const char* kComboAnimation = "ChangePlayer%dComboAnimation";
inline constexpr const char* kComboFinish = "Player%dComboFinish";
inline constexpr const char* kTrainingScoreBoard = "eventTrainingScoreBoardSetScore";
inline constexpr const char* kAddKeyHistory = "AddKeyHistory";
inline constexpr const char* kVisibleKeyHistory = "VisibleKeyHistory";
inline constexpr const char* kNextTrial = "eventNextTrialEvent";
inline constexpr const char* kRestartTrial = "eventRestartTrialEvent";
inline constexpr const char* kReplayScoreBoard = "eventReplayScoreBoardSetScore";
}  // namespace ui_event

// The parts of a side's record that only hit handling writes; cleared by the round reset.
struct HitState {
    static constexpr uint32_t kAIStatusStruck = 0x20;

    int32_t lastReaction = 0;         // the reaction last requested, for the computer opponent
    uint32_t aiStatus = 0;            // kAIStatusStruck: the computer's side was hit or guarded
    int32_t lastHitRectType = 0;      // of the ruling hit of the last result with a rect type
    int32_t lastHitAttribute = 0;
    int32_t lastHitKind = 0;
    uint32_t lastHitAttackClass = 0;  // of the last result with damage
    bool knockBackReversed = false;   // of the last result in which the side was struck
    int32_t lastDamage = 0;
    int32_t lastComboDamage = 0;
    int32_t lastPointValue = 0;       // debug text
    bool attackStartMark = false;     // statistics: an attack started and is not yet counted
    int32_t lastCountedAttack = -1;
};

class PlayerController;

// What a controller asks of the port that owns both sides' controllers: the other side, the
// port's user operation of a side, the opponent's offset, the advance lock and the controls'
// lock, and the side index and knock-out mark it keeps. The player port answers.
class ControllerPort {
public:
    virtual ~ControllerPort() = default;
    virtual PlayerController& Controller(int side) = 0;
    virtual UserOperation& UserOperations(int side) = 0;
    // The opponent's last copied position minus the position; zero for side 2.
    virtual vorlin::Vec3 GetOpponentOffset(int side, const vorlin::Vec3& position) = 0;
    virtual int32_t AdvanceLockCountdown() const = 0;
    virtual bool AreControlsLocked() const = 0;
    virtual void SetKOSeen(bool seen) = 0;
    virtual void SetSideIndex(int32_t side) = 0;
};

class PlayerController final : public CommandEventListener {
public:
    static constexpr uint32_t kComboFinishDelay = 30;
    static constexpr int32_t kIdle = -1;  // the combo-finish countdown at rest
    static constexpr int32_t kNoFighter = -1;
    static constexpr size_t kUIEventNameLimit = 256;
    // Lever mashing speeds a fighter up to this rate, one tenth per change over the last 60 words.
    static constexpr float kMashRateLimit = 4.0f;
    static constexpr int32_t kMashWindow = 60;
    static constexpr int kMashStateKind = 4;
    static constexpr int kNoMirrorStateKind = 5;

    // The side's controller in the port.
    PlayerController(int side, ControllerPort& port);
    ~PlayerController() override = default;
    PlayerController(const PlayerController&) = delete;
    PlayerController& operator=(const PlayerController&) = delete;

    int Side() const { return side_; }
    // The side's fighter, or null while none is set.
    AnimDelegateBase* Delegate() const { return delegate_; }
    void SetDelegate(AnimDelegateBase* delegate) { delegate_ = delegate; }

    // Set-up.

    // The user of a human side, and whether the computer drives the side (which drops its AI
    // until the next round start). A side set up without a user has none bound yet.
    void SetOperator(InputUser* user, bool computerDriven);
    // A computer-driven side's opponent in place of the factory's, until the next round start
    // (tools drive a side from a file of words this way); null leaves the side standing.
    void SetComputerAI(vorlin::VrRefCountablePtr<AI> ai) { ReleaseOpponent(std::exchange(ai_, std::move(ai))); }
    // The user alone, the operator kind kept; a side the rules bind to no user plays nothing.
    void SetInputUser(InputUser* user);
    InputUser* User() const { return operation_.User(); }
    bool IsComputerDriven() const { return computerDriven_; }
    // The fighter (0 to 37; any other id loads no command table), its colour (the side when
    // negative) and alternative flag: command table, near distances, hardiness maxima, style.
    void LoadCommandTable(int32_t fighterId, int32_t colour, bool alternative);
    int32_t FighterId() const { return fighterId_; }
    int32_t ColourSlot() const { return colourSlot_; }
    const vorlin::VrRefCountablePtr<CommandTable>& Commands() const { return commandTable_; }
    float NearDistance() const { return nearDistance_; }
    float NearDistanceD() const { return nearDistanceD_; }

    // Battle start: gauges and training settings from the game parameters; side 0 tells the
    // services that a battle starts.
    void InitializeGauges();
    // Round start: the battle order's limits, full health, the round state.
    void StartRound();
    // Round start and training restart: history, hardiness gauges, combo and round fields.
    void ResetRoundState();
    // Round-start place and facing, and the fighter's sound switch.
    void PlaceAvatarAtRoundStart();
    // Health full, less the versus handicap.
    void RestoreHealth();
    // Between battles: health regained by the share of the round time left.
    void RecoverHealthAfterBattle();

    // Per frame, from the port.
    void UpdateGauges();
    void UpdateInput();
    // The rules step: knock-out, hit stop, command matching, guard action, the training dummy's
    // actions, push-back and delayed events.
    void UpdateRules();
    // The event is requested on the fighter on the rules step `frames` + 1 from now.
    void QueueDelayedEvent(int32_t event, int32_t frames);

    // The fighter body's hook for a new body of this side.
    AnimObjHookPtr CreateAvatarHook();

    // Queries.
    bool IsInputMirrored() const;
    StyleCoefficients GetStyleCoefficients() const;
    // Whether the side's user is on a local port (0 to 3) that the primary user holds.
    bool IsPrimaryUserSide() const;
    // Vibration pattern 2 on the side's user's device, when the settings allow it and no
    // demonstration shows.
    void Vibrate() const;
    void RaiseStyleLevel(int32_t duration);
    void LowerStyleLevel();

    // Setters of the script libraries, the debug keys and training.
    void SetFullHealth();
    void SetQuarterHealth();
    void DrainHealth();
    // Health -1 (knocked out) and the change announced.
    void Kill();
    void FillPowerGauge();
    void SetHDGaugePercent(int32_t percent) { SetHDGaugePercentF(static_cast<float>(percent)); }
    void SetHDGaugePercentF(float percent);
    void SetGuardGaugePercent(int32_t percent);
    void SetStunValue(int32_t value);
    void ResetTrainingGauges();
    void SetGaugeLidCount(int32_t frames);

    // UI events.
    // Binds the format, expanded with the argument, under the format.
    void BindUIEvent(const char* format, int argument);
    // Broadcasts the bound name with the arguments; an unbound format sends nothing.
    void PostUIEvent(const char* format, const GFX_Value* values = nullptr, int count = 0) const;
    // The bound name of a format, empty when unbound.
    std::string BoundUIEvent(const char* format) const;
    // A message banner: this side's own for messages 3 to 7, the other side's for the rest.
    void PostMessageAnimation(int32_t message) const;

    // Practice modes.
    // The key-replay queue starts over with a copy of the recorded keys.
    void RestartKeyReplay();
    // Adds an accepted action to trial step index; false for an index outside the list's limit.
    bool AddTrialEntry(int32_t action, bool hit, int32_t index, bool extra);
    // A hit (start clear) or a started action (start set) of the fighter, for the trial.
    void CheckTrialStep(int32_t action, bool hit, bool extra, bool start);
    // Back to the trial's first step when forced or not yet complete, announced to the screen.
    void RestartTrial(bool force);
    // Adds an accepted action to tutorial step index; false for an index outside the list's limit.
    bool AddTutorialCommand(int32_t index, int32_t action, int32_t condition, bool kind);
    // A connected hit (hit set) or a started action of the fighter, for the tutorial.
    void CheckTutorialStep(int32_t action, bool hit, bool kind);
    // Shows the bits of the word newly pressed since the history's previous word.
    void PostKeyHistory(BattleInputWord word);

    // A command matched this frame: performed when its conditions, costs and filters allow.
    void OnCommand(const CommandEntryRecord& entry) override;
    // The side's debug lines while the fighter debug-text switch is on (nothing draws them; the
    // battle node asks every frame); cleared while the switch is off.
    void DrawDebugText();
    const std::string& DebugText() const { return debugText_; }
    // A cancel command: rank above 5, the fighter in state kind 3 with no category change pending.
    bool IsDriveCancel(int32_t rank) const;
    // Whether the attacking opponent is near enough for a guard action; while the opponent does
    // not attack, the guard-action flag. The input step and the opponents' library ask it.
    bool IsInGuardActionRange() const;
    // The advance lock counts down and the current attack is of kind 10 (a top-level super move),
    // as the opponents' library asks it.
    bool IsInAdvanceLockWindow() const;

    // The record that other steps and libraries read and write.
    HealthGauge health;
    HardinessGauge guardGauge;
    HardinessGauge stunGauge;
    HDGauge hdGauge;
    PowerGauge powerGauge;
    vorlin::VrRefCountablePtr<InputHistory> history;
    BindingRecord binding;
    vorlin::Vec3 position{0, 0, 0};
    bool facingLeft = false;
    bool bound = false;

    uint32_t comboFinishDelay = kComboFinishDelay;
    uint32_t comboCount = 0;
    uint32_t shownComboCount = 0;
    int32_t comboFinishCountdown = kIdle;
    uint32_t bestCombo = 0;
    uint32_t comboEndHitCount = 0;
    int32_t comboMark = -1;
    bool comboHold = false;
    std::string pendingMissionName;

    float pushBackVelocity = 0;
    int32_t hitStopFrames = 0;
    int32_t hitStopSubCounter = 0;
    int32_t framesInHitStop = 0;
    int32_t pushBackHold = 0;
    uint32_t longestHitStop = 0;
    bool groundedPush = false;
    bool guardAction = false;
    bool chipKO = false;
    bool mashRecovery = false;
    bool alternative = false;
    int32_t frameCounter = 0;
    std::array<int32_t, 2> throwProtection{};
    std::array<int32_t, 2> commandTimers{};
    int32_t hitActionRepeat = 0;
    int32_t secondHitActionCounter = 0;
    int32_t gaugeLidCount = 0;
    int32_t currentAttackKind = 0;
    int32_t currentSkillGroup = 0;
    // The lever value the command conditions read: below 0 back, above 0 forward (screen terms).
    float leverValue = 0;
    std::array<int32_t, 3> currentAttackIds{};

    float shownPower = 0;
    float shownHDRatio = 0;
    bool shownCCMode = false;

    uint32_t styleLevel = 0;
    int32_t styleTimer = 0;
    std::vector<StyleCoefficients> styleCoefficients;

    bool powerPin = false;
    bool hdPin = false;
    bool guardPin = false;
    bool stunPin = false;
    float trainingPower = 0;    // -1 full, 0 empty, else the amount
    float trainingHDRatio = 0;  // 0..1
    int32_t tutorialPosition = 0;
    bool trialHalt = false;
    bool leverGrab = false;
    TrialProgress trial;
    TutorialProgress tutorial;
    int32_t versusHandicap = 0;  // -2 to 2

    std::deque<ReplayKey> keyReplayQueue;
    std::deque<ReplayKey> recordedKeys;
    // Outside training a replay recording keeps at most this many pairs in each queue (one
    // round of a replay), and counts every pair it was given.
    static constexpr size_t kReplayPairLimit = 9120;
    size_t replayPairCount = 0;
    // Both key queues empty and the replay pair count back to 0.
    void ClearReplayQueues();

    // The trial waits for its restart (set by the opponents' scripts, on side 0).
    bool trialRestartWait = false;

    // The computer opponent of a computer-driven side from its round start on; null otherwise.
    const vorlin::VrRefCountablePtr<AI>& ComputerAI() const { return ai_; }

    // Hit handling's own fields, and the actions it queues for the rules step.
    HitState hit;
    std::vector<DelayedEvent> delayedEvents;

private:
    void BuildStyleCoefficients();
    // The word of a human side: its user's battle word; 0 when the rules bound it to no user;
    // else, while none is bound yet, that of the port's user of the side.
    BattleInputWord UserWord() const;
    // The front replay key's word, mirrored when its facing differs from the input mirroring now.
    BattleInputWord TakeReplayKey();
    // Appends the pair to both key queues: the training recording up to its limit, a replay
    // recording up to kReplayPairLimit (counting every pair).
    void RecordKey(BattleInputWord word, bool training);
    void ScoreComboEnd();
    // Pieces of the rules step.
    bool IsTrainingDummy() const;
    void KnockOut();
    bool StepHitStop();
    void StepControls();
    void StepPushBack();
    bool MeetsCondition(const CommandEntryRecord& entry) const;
    bool PassesTrainingFilters(int32_t event) const;
    void TransferCornerPush();
    void PostPowerAndHD();

    int side_;
    ControllerPort& port_;
    AnimDelegateBase* delegate_ = nullptr;
    UserOperation operation_;
    // The rules bound the side to its user (none included) since it was set up.
    bool userBound_ = false;
    bool computerDriven_ = false;
    vorlin::VrRefCountablePtr<CommandTable> commandTable_;
    // Lets go of an opponent the side no longer has (in_use_guard.h: not under its own turn).
    static void ReleaseOpponent(vorlin::VrRefCountablePtr<AI> ai);
    vorlin::VrRefCountablePtr<AI> ai_;
    int32_t fighterId_ = kNoFighter;
    int32_t colourSlot_ = 0;
    float nearDistance_ = 0;
    float nearDistanceD_ = 0;
    std::map<std::string, std::string, std::less<>> uiEvents_;
    std::string debugText_;
};

}  // namespace application
