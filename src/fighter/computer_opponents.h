// What the player side asks of the computer opponents, which stand above it: an opponent for a
// computer-driven side (a counted source of battle input words), the training dummy's settings
// and the trial demonstration as the menus set them, and the per-side words the battle writes
// for the opponents to read. The opponents' factory installs the real answers in the slot; until
// then no side has an opponent and no option is on. Render thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/installable.h"
#include "base/ref_countable.h"
#include "core/game_buttons.h"

namespace application {

// The sensor word's bits: set by the collision reactions during a battle frame, read by the
// opponents, cleared after every opponents' pass.
namespace ai_sensor {
inline constexpr uint32_t kStandGuard = 0x1;
inline constexpr uint32_t kCrouchGuard = 0x2;
inline constexpr uint32_t kBody = 0x4;
inline constexpr uint32_t kThrowable = 0x8;
inline constexpr uint32_t kAttackRect = 0x10;
inline constexpr uint32_t kGuardTouched = 0x20;
inline constexpr uint32_t kMissile = 0x80;
inline constexpr uint32_t kStickyMissile = 0x100;
inline constexpr uint32_t kJumpableMissile = 0x200;
inline constexpr uint32_t kRigidGuard = 0x400;
}  // namespace ai_sensor

// What the battle tells the opponents of one side.
struct AISideState {
    uint32_t sensorFlags = 0;     // ai_sensor bits of this battle frame
    int32_t lastJudgeEvent = 0;   // the id of the side's last judge event
    uint32_t latchedEvents = 0;   // the count the battle latches once per battle frame
    uint32_t eventCount = 0;      // this pass's copy of the latched count
    uint32_t previousEventCount = 0;
};
// Side 0 or 1.
AISideState& AISide(int side);
// Sets ai_sensor bits in the side's word of this battle frame (the fighter and projectile hooks).
inline void SetSensor(int side, uint32_t bits) { AISide(side).sensorFlags |= bits; }

// A counted source of battle input words, one per battle frame.
class AI : public vorlin::VrRefCountable<AI, vorlin::VrPlainInt> {
public:
    // Advances one battle frame, taking the next word.
    virtual void GetInput() = 0;
    // The word the last GetInput took (0 before the first).
    virtual BattleInputWord CurrentInput() const = 0;
};

// The training dummy's settings by (category, value) word pairs, and the key-record mode.
struct TrainingSettings {
    bool actionSet = false;  // ACTION is not "CPU"
    bool guardOneHitOrAll = false;
    bool counterHitOneAttack = false;
    bool guardCrash = false;
    bool passiveMove = false;
    bool guardCancelAttack = false;
    bool guardCancelShift = false;
    bool actionBackStep = false;
    bool actionDash = false;
    bool actionForward = false;
    bool actionBack = false;
    bool actionStand = false;
    bool actionCrouch = false;
    bool guardOn = false;
    int32_t selectedAction = 0;  // "COMMAND_LIST" 0, "FORWARD" 1, "JUMP" 2, "RESTART" 3
    bool actionPlayer = false;
    bool counterHitRandom = false;
    int32_t keyRecordMode = 0;  // none 0, "key_record" 1, "key_replay" 2, "key_replay_loop" 3
    bool selectActionArmed = false;
    bool trialDemoPlay = false;
};

// The computer opponents as the player side sees them.
class ComputerOpponents {
public:
    virtual ~ComputerOpponents() = default;

    // The opponent that drives the side; none leaves the side without words.
    virtual vorlin::VrRefCountablePtr<AI> CreateOpponent(int /*side*/) const { return {}; }

    // The training dummy's settings and the player controller's questions of them.
    virtual const TrainingSettings& Training() const;
    virtual int32_t TrainingKeyRecordMode() const { return 0; }
    virtual bool IsTrainingBackStep() const { return false; }
    virtual bool IsTrainingDash() const { return false; }
    virtual bool IsTrainingPlayerControl() const { return false; }
    virtual bool IsTrainingSelectActionArmed() const { return false; }
    virtual bool IsTrialDemoPlay() const { return false; }
    // "Battle".IsTrainingActionStand.
    virtual bool IsTrainingActionStand() const { return false; }

    // What the "Battle" library sets: a training option as a (category, value) pair, the
    // select-action arming, the key-record mode by name, the trial demonstration, the trial and
    // tutorial opponents' action ids and the mission difficulty.
    virtual void SetTrainingOption(std::string_view /*category*/, std::string_view /*value*/) {}
    virtual void SetTrainingSelectAction(bool /*armed*/) {}
    virtual void SetTrainingKeyRecord(std::string_view /*name*/) {}
    virtual void SetTrialDemoPlay(bool /*on*/) {}
    virtual void SetTrialActionId(int32_t /*id*/) {}
    virtual void SetTutorialActionId(int32_t /*id*/) {}
    virtual void SetMissionDifficulty(float /*difficulty*/) {}

    static vorlin::InstallSlot<ComputerOpponents>& Slot();
};

}  // namespace application
