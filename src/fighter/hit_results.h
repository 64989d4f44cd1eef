// Hit results: what one frame's collision result does to a side. Each battle frame the fighter's
// avatar hook hands its result record to ApplyHitResult, which moves the fighter by its push,
// requests the reaction (turned to the guard that the lever holds, and the training counter-hit
// options), sets hit stop or slow motion and push-back, applies damage with combo scaling, guard
// and stun damage with guard crush and dizziness, gauge gains, combo counting and scores, and the
// statistics counters. After a knock-out no damage lands on either side.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/installable.h"

namespace application {

class PlayerController;
struct CollisionResult;

// The training dummy's options as hit handling reads them. The computer opponents' settings
// install the real answers; until then no option is on.
class TrainingDummySettings {
public:
    virtual ~TrainingDummySettings() = default;
    // The dummy has an action option selected.
    virtual bool IsActionOptionSet() const { return false; }
    // Its guard option: "ONE_HIT_GUARD", "ALL_GUARD", "CRASH", "GUARD_CANCEL_ATTACK",
    // "GUARD_CANCEL_SHIFT", ...
    virtual bool IsGuardOption(std::string_view /*name*/) const { return false; }
    // Its counter-hit option: "ONE_ATTACK" or "RANDOM".
    virtual bool IsCounterHitOption(std::string_view /*name*/) const { return false; }
    // The trial opponent's action id (2 = take counter hits).
    virtual int32_t TrialActionId() const { return 0; }
    // The key-record mode: none 0, recording 1, replay 2, replay in a loop 3.
    virtual int32_t KeyRecordMode() const { return 0; }

    static vorlin::InstallSlot<TrainingDummySettings>& Slot();
};

class HitResults {
public:
    // One frame's result record of the side's fighter.
    static void ApplyHitResult(PlayerController& side, const CollisionResult& result);
    // Damage with combo scaling by the mode (1 unscaled; 2 and 3 the second and third limit rate;
    // others the first), never after a knock-out; a negative amount heals a fighter still standing.
    static void ApplyDamage(PlayerController& side, int32_t damage, bool cannotKill, bool isHit, int32_t comboMode,
                            bool chip, int32_t comboOverride);
    // One more hit of the running combo (the count stops at 99).
    static void CountComboHit(PlayerController& side);
    // The training dummy's guard assistance, or the trial.
    static bool IsDummyGuardAssist(const PlayerController& side);

    // Statistics of the primary user's side.
    static void CountAttackStat(PlayerController& side, int32_t action, int32_t kind);
    static void MarkAttackStarted(PlayerController& side, int32_t action, int32_t attackId, bool keep);
    static void CountActionStat(PlayerController& side, int32_t kind);
};

}  // namespace application
