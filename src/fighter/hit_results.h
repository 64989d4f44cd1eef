// Hit results: what one frame's collision result does to a side. Each battle frame the fighter's
// avatar hook hands its result record to ApplyHitResult, which moves the fighter by its push,
// requests the reaction (turned to the guard that the lever holds, and the training counter-hit
// options), sets hit stop or slow motion and push-back, applies damage with combo scaling, guard
// and stun damage with guard crush and dizziness, gauge gains, combo counting and scores, trial and
// tutorial progress and the statistics counters. A knock-out ends all further damage.
#pragma once

#include <cstdint>

namespace application {

class PlayerController;
struct CollisionResult;

// The parts of a side's record that only hit handling writes; cleared by the round reset.
struct HitState {
    int32_t lastReaction = 0;         // the reaction last requested, for the computer opponent
    uint32_t aiStatus = 0;            // kAIStatusStruck when the computer's side was hit or guarded
    int32_t lastHitRectType = 0;      // of the ruling hit of the last result with a rect type
    int32_t lastHitAttribute = 0;
    int32_t lastHitKind = 0;
    uint32_t lastHitAttackClass = 0;  // of the last result with damage
    bool knockBackReversed = false;
    bool counterApplied = false;      // the training counter-hit option replaced the reaction
    int32_t lastDamage = 0;
    int32_t lastComboDamage = 0;
    int32_t lastPointValue = 0;       // debug
    int32_t attackStartMark = 0;      // statistics: an attack started and is not yet counted
    int32_t lastCountedAttack = -1;

    static constexpr uint32_t kAIStatusStruck = 0x20;
};

// The statistics counters the battle profile keeps for trophies.
enum class AttackStat : int32_t { kSkill = 0, kExSkill, kSuper, kExSuper, kApexar, kActionBase };

class HitResults {
public:
    // One frame's result record of the side's fighter.
    static void ApplyHitResult(PlayerController& side, const CollisionResult& result);
    // Damage with combo scaling by the mode (1 unscaled; 2 and 3 the second and third limit rate;
    // others the first), never after a knock-out; a negative amount heals.
    static void ApplyDamage(PlayerController& side, int32_t damage, bool cannotKill, bool isHit, int32_t comboMode,
                            bool chip, int32_t comboOverride);
    // One more hit of the running combo (at most 99).
    static void CountComboHit(PlayerController& side);
    // The training dummy's guard assistance, or the trial.
    static bool IsDummyGuardAssist(const PlayerController& side);

    // Statistics of the primary user's side.
    static void CountAttackStat(PlayerController& side, int32_t action, int32_t kind);
    static void MarkAttackStarted(PlayerController& side, int32_t action, int32_t attackId, bool keep);
    static void CountActionStat(PlayerController& side, int32_t kind);
};

}  // namespace application
