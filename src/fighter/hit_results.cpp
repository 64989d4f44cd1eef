// Hit results: a side's state from one frame's collision result, damage with combo scaling,
// combo counting and the statistics counters.
#include "fighter/hit_results.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "battle/match/battle_audience_dispatcher.h"
#include "battle/match/battle_profile.h"
#include "battle/match/team_record.h"
#include "debug/cheat_flags.h"
#include "fighter/collision_engine.h"
#include "fighter/game_params.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_controller.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "script/game_random.h"
#include "script/named_event.h"
#include "script/script_tables.h"

namespace application {
namespace {

vorlin::InstallSlot<TrainingDummySettings> dummySettingsSlot;

// Scene roots and modes hit handling asks about.
constexpr const char* kTrainingScene = "training_scene";
constexpr const char* kReplayInfoScene = "replay_battle_info_scene";
constexpr const char* kTrialScene = "trial_battle_bg_scene";
constexpr const char* kTrialMode = "trial";

constexpr BattleInputWord kDownBits = 0xE0;  // any downward direction of a battle word
// A landed hit past this combo count is an exciting hit for the stage's audience.
constexpr uint32_t kExcitingComboCount = 2;
constexpr float kKnockBackThreshold = 0.125f;
constexpr float kCounterHitBonus = 1.25f;
constexpr int32_t kGuardCrushDamage = 100;
constexpr int32_t kTrainingGuardRecoveryDelay = 20;
constexpr int32_t kDelayOneFrame = 1;
constexpr int32_t kDizzyMessage = 6;
constexpr uint32_t kComboCountLimit = 99;
// The binding kind of a fighter held by its opponent.
constexpr int32_t kHeldBinding = BindingRecord::kHolding;
// The state kinds in which the lever does not turn a guard.
constexpr int kAttackStateKind = 1;
constexpr int kSpecialStateKind = 3;
constexpr int32_t kTrialCounterAction = 2;
// The battle profile's trophy counters that statistics count into: 0..4 by attack rank, 5..8 by
// action kind 0..3.
constexpr int32_t kAttackStatCounters = 5;
constexpr int32_t kActionStatBase = 5;
// Score-board rows.
constexpr double kRowLastDamage = 0, kRowComboDamage = 1, kRowCombo = 2, kRowBestCombo = 3, kRowStun = 4;

// Fighters whose style survives a real hit, and those whose style stops the gauge gains.
constexpr std::array<int32_t, 5> kStyleKeepers = {2, 14, 16, 24, 26};
constexpr std::array<int32_t, 2> kStyleGainBlockers = {2, 24};
constexpr int32_t kStunImmuneStyleFighter = 24;
constexpr int32_t kCountFilterFighter = 14;
constexpr int32_t kMarkFilterFighter = 12;

// Standing guard and its crouching partner.
constexpr std::array<std::pair<EngineEvent, EngineEvent>, 4> kGuardPairs = {{
    {EngineEvent::kSpecialGuard, EngineEvent::kCrouchSpecialGuard},
    {EngineEvent::kHeavyGuard, EngineEvent::kCrouchHeavyGuard},
    {EngineEvent::kLightGuard, EngineEvent::kCrouchLightGuard},
    {EngineEvent::kSmallLightGuard, EngineEvent::kCrouchSmallLightGuard},
}};

// A damage reaction and the counter-hit reaction the training option turns it into.
constexpr std::array<std::pair<EngineEvent, EngineEvent>, 13> kCounterHits = {{
    {EngineEvent::kHeadDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kFireHeadDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kGreenFireHeadDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kElectricHeadDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kBodyDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kFireBodyDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kGreenFireBodyDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kElectricBodyDamage, EngineEvent::kCounterDamage},
    {EngineEvent::kCrouchDamage, EngineEvent::kCrouchCounterDamage},
    {EngineEvent::kFireCrouchDamage, EngineEvent::kCrouchCounterDamage},
    {EngineEvent::kGreenFireCrouchDamage, EngineEvent::kCrouchCounterDamage},
    {EngineEvent::kElectricCrouchDamage, EngineEvent::kCrouchCounterDamage},
    {EngineEvent::kAirDamageNoRecovery, EngineEvent::kAirCounterDamageNoRecovery},
}};
constexpr std::array<EngineEvent, 4> kAirDamages = {EngineEvent::kAirDamage, EngineEvent::kFireAirDamage,
                                                     EngineEvent::kGreenFireAirDamage,
                                                     EngineEvent::kElectricAirDamage};

// The attacks a fighter's own moves that the statistics leave out.
constexpr std::array<EngineEvent, 13> kFilteredMoves = {
    EngineEvent::kGroundMove28, EngineEvent::kGroundMove29, EngineEvent::kGroundMove30, EngineEvent::kGroundMove31,
    EngineEvent::kGroundMove32, EngineEvent::kGroundMove33, EngineEvent::kGroundMove34, EngineEvent::kGroundMove35,
    EngineEvent::kGroundMove61, EngineEvent::kGroundMove62, EngineEvent::kGroundMove63, EngineEvent::kGroundMove64,
    EngineEvent::kGroundMove65};
// Engine events that never mark an attack start.
constexpr std::array<EngineEvent, 7> kNotAttackStarts = {
    EngineEvent::kStageEdgeHit, EngineEvent::kHit,      EngineEvent::kGuarded,        EngineEvent::kActionEnd,
    EngineEvent::kProjectileHit, EngineEvent::kProjectileGuard, EngineEvent::kLanding};

// The mission name of an attack kind that hit or was guarded (kind 0 counts at once).
constexpr std::array<const char*, 10> kMissionNames = {"attack",       "skill",           "ex_skill", "super_attack",
                                                       "ex_super_attack", nullptr,         "skill",    "ex_skill",
                                                       "super_attack", "ex_super_attack"};

// The modes in which action statistics count.
constexpr std::array<const char*, 4> kActionStatModes = {"arcade", "versus", "online", "online_arcade"};

PlayerSideServices& Services() { return PlayerSideServices::Instance(); }
const TrainingDummySettings& Dummy() { return TrainingDummySettings::Slot().Get(); }
bool IsTraining() { return Services().IsSceneRunning(kTrainingScene); }
bool NoKeyRecord() { return Dummy().KeyRecordMode() == 0; }
// An emptied hardiness gauge (it refills at its next update).
bool IsBroken(const HardinessGauge& gauge) { return std::floor(gauge.value) == 0; }

// Whether the event id is that of one of the engine events.
template <size_t N>
bool IsAnyOf(int32_t id, const std::array<EngineEvent, N>& events) {
    return std::any_of(events.begin(), events.end(), [id](EngineEvent e) { return EngineEventId(e) == id; });
}

// Whether the fighter id is in the list.
template <size_t N>
bool Contains(const std::array<int32_t, N>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Requests an engine event's action on the fighter, when there is one.
void Request(AnimDelegateBase* fighter, EngineEvent event) {
    if (fighter) fighter->PostEvent(EngineEventId(event));
}

// The other side's record.
PlayerController& Opponent(const PlayerController& side) { return PlayerPort::Instance().Controller(side.Side() ^ 1); }

// One row of the score board: the replay's board (for the opponent's side number) while the
// replay information runs, else the training board, which only side 1 writes.
void PostScoreRow(const PlayerController& side, double row, double value) {
    if (Services().IsSceneRunning(kReplayInfoScene)) {
        const GFX_Value values[] = {static_cast<double>(side.Side() ^ 1), row, value};
        side.PostUIEvent(ui_event::kReplayScoreBoard, values, 3);
    } else if (side.Side() == 1) {
        const GFX_Value values[] = {row, value};
        side.PostUIEvent(ui_event::kTrainingScoreBoard, values, 2);
    }
}

// The guard the lever holds: a standing guard while down is held crouches, and the reverse.
int32_t TurnGuard(int32_t reaction, bool crouching) {
    for (const auto& [standing, crouched] : kGuardPairs) {
        if (crouching && reaction == EngineEventId(standing)) return EngineEventId(crouched);
        if (!crouching && reaction == EngineEventId(crouched)) return EngineEventId(standing);
    }
    return reaction;
}

// The counter-hit reaction of a damage reaction; -1 when it has none.
int32_t CounterHitReaction(int32_t reaction) {
    for (const auto& [damage, counter] : kCounterHits) {
        if (reaction == EngineEventId(damage)) return EngineEventId(counter);
    }
    if (IsAnyOf(reaction, kAirDamages)) return EngineEventId(EngineEvent::kAirCounterDamage);
    return -1;
}

// Whether the training or trial counter-hit option turns this first hit into a counter hit.
bool TakesCounterHit(const PlayerController& side, const CollisionResult& r) {
    if (!side.IsComputerDriven() || side.comboCount != 0 || r.damage == 0 || (r.flags & hit_flag::kThrow) ||
        side.binding.kind == kHeldBinding)
        return false;
    const bool training = IsTraining() && Dummy().IsActionOptionSet();
    if ((training && Dummy().IsCounterHitOption("ONE_ATTACK") && NoKeyRecord()) ||
        (Services().IsSceneRunning(kTrialScene) && Dummy().TrialActionId() == kTrialCounterAction))
        return true;
    if (training && Dummy().IsCounterHitOption("RANDOM")) return (GameRandomA().Next() & 1) == 0;
    return false;
}

// Step: the reaction, turned by the lever and by the counter-hit option. Answers whether the
// counter hit applied.
bool RequestReaction(PlayerController& side, const CollisionResult& r) {
    AnimDelegateBase* fighter = side.Delegate();
    int32_t reaction = r.reaction;
    const int kind = fighter ? fighter->ActionCategory() : 0;
    if (kind == PlayerController::kMashStateKind) side.mashRecovery = false;
    if (!(side.IsComputerDriven() && HitResults::IsDummyGuardAssist(side)) && kind != kAttackStateKind &&
        kind != kSpecialStateKind) {
        const bool crouching = (side.history->WordAt(0) & kDownBits) != 0;
        const int32_t turned = TurnGuard(reaction, crouching);
        if (turned != reaction && fighter) fighter->PostGuardOverride();
        reaction = turned;
    }
    side.hit.lastReaction = reaction;
    if (fighter) fighter->PostEvent(reaction);
    if (!TakesCounterHit(side, r)) return false;
    const int32_t counter = CounterHitReaction(reaction);
    if (counter < 0) return false;
    if (fighter) fighter->PostEvent(counter);
    return true;
}

// Step: the training dummy's answers to being hit or guarding.
void DefenderExtras(PlayerController& side) {
    side.hit.aiStatus |= HitState::kAIStatusStruck;
    if (!IsTraining()) return;
    const bool armed = Dummy().IsActionOptionSet() && NoKeyRecord();
    if (armed && Dummy().IsGuardOption("CRASH") && !IsBroken(side.guardGauge)) {
        side.guardGauge.Damage(kGuardCrushDamage);
        side.PostUIEvent(ui_event::kGuardChanged);
        Request(side.Delegate(), EngineEvent::kGuardCrash);
        side.guardGauge.recoveryDelay = kTrainingGuardRecoveryDelay;
    }
    if (side.powerGauge.Shown() < 1.0f) return;
    if (armed && Dummy().IsGuardOption("GUARD_CANCEL_ATTACK"))
        side.delayedEvents.push_back({EngineEventId(EngineEvent::kGuardCancelAttack), kDelayOneFrame});
    if (armed && Dummy().IsGuardOption("GUARD_CANCEL_SHIFT"))
        side.delayedEvents.push_back({EngineEventId(EngineEvent::kGuardCancelRoll), kDelayOneFrame});
}

// Step: slow motion, or hit stop and the push-back hold.
void ApplyHitStop(PlayerController& side, const CollisionResult& r) {
    if (r.hitSlow != 0) {
        SlowMotion::Instance().RequestHalfSpeed(side.framesInHitStop + r.hitSlow);
        side.hitStopFrames = side.hitStopSubCounter = side.framesInHitStop = side.pushBackHold = 0;
        return;
    }
    if (r.hitStop != 0) {
        if (!(r.flags & hit_flag::kGuarded) || (r.flags & hit_flag::kGuardedHint6)) {
            side.hitStopFrames = std::max(side.hitStopFrames, r.hitStop);
            if (r.flags & hit_flag::kStruck) side.hitStopSubCounter = 1;
        } else {
            AnimDelegateBase* fighter = side.Delegate();
            if (fighter) fighter->SetHitStopFrames(r.hitStop);
            if (fighter && side.IsComputerDriven() && HitResults::IsDummyGuardAssist(side))
                fighter->PostGuardOverride();
        }
    }
    if (r.struckHitStop != 0) side.pushBackHold = std::max(side.pushBackHold, r.struckHitStop);
}

// Step: guard damage, and the guard crush when it empties the gauge.
void ApplyGuardCrash(PlayerController& side, const CollisionResult& r) {
    if (r.guardCrash == 0 || IsBroken(side.guardGauge) || side.guardPin || Services().IsSceneMode(kTrialMode)) return;
    side.guardGauge.Damage(r.guardCrash);
    side.PostUIEvent(ui_event::kGuardChanged);
    if (!IsBroken(side.guardGauge)) return;
    Request(side.Delegate(), EngineEvent::kGuardCrash);
    if (IsTraining()) side.guardGauge.recoveryDelay = kTrainingGuardRecoveryDelay;
}

// Step: stun damage (the score board first), and dizziness when it empties the gauge.
void ApplyStun(PlayerController& side, const CollisionResult& r, int32_t damage) {
    const PlayerController& opponent = Opponent(side);
    int32_t stun = r.stun;
    if (opponent.hdGauge.active || (opponent.FighterId() == kStunImmuneStyleFighter && opponent.styleLevel > 0) ||
        (IsTraining() && side.stunPin) || Services().IsSceneMode(kTrialMode) || (r.flags & hit_flag::kLastHitThrow))
        stun = 0;
    if (stun != 0 || damage != 0) PostScoreRow(side, kRowStun, stun);
    if (stun == 0 || IsBroken(side.stunGauge) || side.health.current < 0) return;
    side.stunGauge.Damage(stun);
    if (!IsBroken(side.stunGauge)) return;
    side.delayedEvents.push_back({EngineEventId(EngineEvent::kDizzy), kDelayOneFrame});
    side.PostMessageAnimation(kDizzyMessage);
    side.hitStopFrames = 0;
}

// Step: the HD and power gains of the attack total.
void ApplyGaugeGains(PlayerController& side, const CollisionResult& r, int32_t damage) {
    if ((r.flags & hit_flag::kNoGaugeGain) || side.hdGauge.active ||
        (side.styleLevel > 0 && Contains(kStyleGainBlockers, side.FighterId())))
        return;
    const PlayerParams& params = GamePlayerParams();
    const auto gain = [&side](float amount, float hd, float power) {
        side.hdGauge.Add(amount * hd);
        side.powerGauge.Add(amount * power);
    };
    const auto total = static_cast<float>(r.attackTotal);
    if (r.flags & hit_flag::kMetGuard)
        gain(total, params.ccPowerUpAttackGuarded, params.skillPowerUpAttackGuarded);
    else if (r.flags & hit_flag::kDealtDamage)
        gain(total, params.ccPowerUpAttackHit, params.skillPowerUpAttackHit);
    if (r.flags & hit_flag::kGuarded) {
        if (!(r.flags & (hit_flag::kGuardedHint6 | hit_flag::kGuardedHint11)))
            gain(total, params.ccPowerUpBodyGuarded, params.skillPowerUpBodyGuarded);
    } else if (damage != 0) {
        gain(total, params.ccPowerUpBodyHit, params.skillPowerUpBodyHit);
    }
}

// Step: the score of the hits dealt.
void ApplyScore(PlayerController& side, const CollisionResult& r) {
    if (r.score == 0 || (r.flags & hit_flag::kMetGuard)) return;
    side.hit.lastPointValue = r.score;
    const int32_t playing = PlayerSideServices::kGameStatePlaying;
    const auto amount = static_cast<uint32_t>(std::max(r.score, 0));
    if (Services().GameState(0) == playing && Services().GameState(1) == playing)
        Services().AddBattleScore(side.Side(), amount);
    else if (!side.IsComputerDriven())
        Services().AddScore(side.Side(), amount);
}

// The statistics kind of the attack that connected: its hit command rank, or its attack kind when
// the command has no hit rank.
int32_t ConnectedAttackKind(const PlayerController& side) {
    const int32_t hitRank = side.currentAttackIds[0];
    return hitRank != 0 ? hitRank : side.currentAttackKind;
}

// Step: the attack that connected advances the trial and the tutorial as a hit of the fighter's
// current action.
void CheckPracticeHit(PlayerController& side, const AnimDelegateBase* fighter, const CollisionResult& r) {
    if (!fighter) return;
    const int32_t action = fighter->CurrentEvent();
    const bool extra = (r.flags & hit_flag::kLastHitThrow) != 0;
    side.CheckTrialStep(action, true, extra, false);
    side.CheckTutorialStep(action, true, extra);
}

// Step: the damage dealt earns the opponent's fighter at the front of its team as many online
// points; a team with no fighter at the front earns none, nor does a heal.
void CountAvatarDamage(const PlayerController& side, int32_t damage) {
    if (damage <= 0) return;
    BattleProfile& profile = BattleProfile::Instance();
    const int attacker = side.Side() ^ 1;
    if (!profile.Side(attacker).team.HasFrontMember()) return;
    profile.FrontAvatarPoint(attacker).AddPoints(static_cast<uint32_t>(damage));
}

// Step: the mission counting of an attack that hit or was guarded.
void CountMissions(PlayerController& side, const CollisionResult& r) {
    const int32_t kind = side.currentAttackKind;
    if ((r.flags & (hit_flag::kDealtDamage | hit_flag::kMetGuard)) && kind >= 0 &&
        static_cast<size_t>(kind) < kMissionNames.size() && kMissionNames[static_cast<size_t>(kind)]) {
        if (kind == 0)
            PlayerPort::Instance().CountMissionAction(side.Side(), kMissionNames[0]);
        else
            side.pendingMissionName = kMissionNames[static_cast<size_t>(kind)];
    }
    if (kind != 1) return;
    if (!side.IsComputerDriven() && Opponent(side).IsComputerDriven())
        ScriptTables::IncrementAIGameMissionResult(side.pendingMissionName.c_str());
    side.pendingMissionName.clear();
}

}  // namespace

vorlin::InstallSlot<TrainingDummySettings>& TrainingDummySettings::Slot() { return dummySettingsSlot; }

void HitResults::ApplyHitResult(PlayerController& side, const CollisionResult& r) {
    AnimDelegateBase* fighter = side.Delegate();
    if (fighter && r.push != 0) {
        vorlin::Vec3 position = fighter->Position();
        position.x += r.push;
        fighter->SetPosition(position);
    }
    if (r.damage != 0) side.hit.lastHitAttackClass = r.attackClass;
    const bool counterHit = r.reaction != 0 && RequestReaction(side, r);
    if ((r.flags & (hit_flag::kChip | hit_flag::kGuarded)) && side.IsComputerDriven()) DefenderExtras(side);
    ApplyHitStop(side, r);
    if (std::fabs(r.knockBack) > kKnockBackThreshold) {
        side.pushBackVelocity = r.knockBack;
        side.groundedPush = r.grounded;
    }
    if (r.rectType != 0) {
        side.hit.lastHitRectType = r.rectType;
        side.hit.lastHitAttribute = r.attackAttribute;
        side.hit.lastHitKind = r.attackKind;
    }
    if (r.flags & hit_flag::kThrow) side.framesInHitStop = side.hitStopSubCounter = side.hitStopFrames = side.pushBackHold = 0;

    // Damage, with the training counter-hit bonus; a throw of this side's own deals it none.
    int32_t damage = r.damage;
    if (counterHit && side.IsComputerDriven() && IsTraining() && Dummy().IsActionOptionSet() &&
        Dummy().IsCounterHitOption("ONE_ATTACK") && NoKeyRecord() && side.comboCount == 0 &&
        !(r.flags & hit_flag::kThrow))
        damage = static_cast<int32_t>(std::trunc(static_cast<float>(damage) * kCounterHitBonus));
    if (r.flags & hit_flag::kLastHitThrow) {
        side.pushBackVelocity = 0;
        damage = 0;
        side.pushBackHold = 0;
    }
    if (side.frameCounter > 0) {
        side.pushBackVelocity = 0;
        side.pushBackHold = 0;
    }
    const bool chip = (r.flags & hit_flag::kChip) != 0;
    if (r.flags & hit_flag::kStruck)
        ApplyDamage(side, damage, (r.flags & hit_flag::kCannotKill) != 0, !chip && damage != 0, r.comboLimit, chip,
                    r.attackNumber);
    if (!(r.flags & (hit_flag::kGuarded | hit_flag::kChip)) && (damage != 0 || (r.flags & hit_flag::kComboHit)) &&
        r.reaction != EngineEventId(EngineEvent::kReflect))
        CountComboHit(side);

    // This side's own attack connected.
    int32_t connectLevel = 0;
    if (r.flags & hit_flag::kConnected) {
        PlayerPort::Instance().SetSideIndex(side.Side());
        if (r.flags & hit_flag::kMetGuard) {
            Request(fighter, EngineEvent::kGuarded);
            connectLevel = 1;
        } else {
            Request(fighter, EngineEvent::kHit);
            connectLevel = 2;
            CheckPracticeHit(side, fighter, r);
        }
        CountAttackStat(side, -1, ConnectedAttackKind(side));
    }
    if (fighter) fighter->RaiseAttackResult(connectLevel);

    ApplyGuardCrash(side, r);
    ApplyStun(side, r, damage);
    ApplyGaugeGains(side, r, damage);
    ApplyScore(side, r);
    CountAvatarDamage(side, damage);
    if ((r.flags & hit_flag::kFreeze) && fighter) fighter->SetHoldImmune(true);
    if (r.flags & hit_flag::kStruck) side.hit.knockBackReversed = r.knockBackReversed;
    CountMissions(side, r);
    // The crowd cheers a landed hit of a long combo.
    if (r.attackClass != 0 && side.comboCount > kExcitingComboCount)
        BattleAudienceDispatcher::Broadcast(BattleAudienceDispatcher::kExcitingHit);
}

void HitResults::ApplyDamage(PlayerController& side, int32_t damage, bool cannotKill, bool isHit, int32_t comboMode,
                             bool chip, int32_t comboOverride) {
    int32_t scaled = 0;
    if (damage != 0) {
        if (isHit && !Contains(kStyleKeepers, side.FighterId())) {
            side.styleLevel = 0;
            side.styleTimer = 0;
        }
        side.chipKO = chip;
        cannotKill = cannotKill || CheatFlags::Instance().Test(0, 2) || IsTraining() || Services().IsSceneMode(kTrialMode);
        uint32_t combo = side.comboCount;
        if (combo > 0 && comboOverride >= 0) combo = static_cast<uint32_t>(comboOverride);
        const PlayerParams& params = GamePlayerParams();
        const ComboDamageRates rates{params.comboDamageAdjustRate, params.comboDamageLimitRate,
                                     params.comboDamageLimitRate2, params.comboDamageLimitRate3};
        scaled = ScaleComboDamage(damage, combo, comboMode, rates);
        if (!PlayerPort::Instance().IsKOSeen()) {
            const int32_t dealt = cannotKill ? std::min(scaled, std::max(side.health.current, 0)) : scaled;
            if (dealt >= 0)
                side.health.Damage(dealt);
            else if (side.health.current >= 0)
                side.health.current = std::max(0, static_cast<int32_t>(std::min<int64_t>(
                                                      int64_t{side.health.current} - dealt, side.health.maximum)));
            side.PostUIEvent(ui_event::kHpChanged);
        }
    }
    side.hit.lastDamage = scaled;
    if (side.comboCount == 0) {
        side.stunGauge.accumulatedDamage = 0;
        side.hit.lastComboDamage = scaled;
    } else {
        side.hit.lastComboDamage += scaled;
    }
    if (damage == 0) return;
    if (side.hit.lastDamage != 0) PostScoreRow(side, kRowLastDamage, side.hit.lastDamage);
    PostScoreRow(side, kRowComboDamage, side.hit.lastComboDamage);
}

void HitResults::CountComboHit(PlayerController& side) {
    side.comboCount = std::min(side.comboCount + 1, kComboCountLimit);
    side.shownComboCount = side.comboCount;
    if (side.comboCount >= 2) side.comboFinishCountdown = PlayerController::kIdle;
    const PlayerController& opponent = Opponent(side);
    if (!opponent.IsComputerDriven() && side.IsComputerDriven())
        ScriptTables::UpdateAIGameMissionCombo(static_cast<int>(side.comboCount));
    const GFX_Value values[] = {std::string(opponent.hdGauge.active ? "CCcombo" : "combo"),
                                static_cast<double>(side.comboCount)};
    side.PostUIEvent(ui_event::kComboAnimation, values, 2);
    if (!Services().IsSceneRunning(kReplayInfoScene) && side.Side() != 1) return;
    PostScoreRow(side, kRowCombo, side.comboCount);
    side.bestCombo = std::max(side.bestCombo, side.comboCount);
    PostScoreRow(side, kRowBestCombo, side.bestCombo);
}

bool HitResults::IsDummyGuardAssist(const PlayerController&) {
    const bool guarding = Dummy().IsGuardOption("ONE_HIT_GUARD") || Dummy().IsGuardOption("ALL_GUARD");
    return (IsTraining() && Dummy().IsActionOptionSet() && guarding && NoKeyRecord()) ||
           Services().IsSceneRunning(kTrialScene);
}

void HitResults::CountAttackStat(PlayerController& side, int32_t action, int32_t kind) {
    if (!side.IsPrimaryUserSide()) return;
    HitState& hit = side.hit;
    if (action == -1) {
        if (!hit.attackStartMark) return;
    } else {
        if (action == hit.lastCountedAttack) return;
        const AnimDelegateBase* fighter = side.Delegate();
        const bool current = fighter && action == fighter->CurrentEvent();
        const bool filtered = side.FighterId() == kCountFilterFighter && IsAnyOf(action, kFilteredMoves);
        if (!hit.attackStartMark && (current || filtered)) return;
    }
    // Kinds 1..5 and their drive-cancel forms 6..10 count into counters 0..4.
    if (kind >= 1 && kind <= 2 * kAttackStatCounters)
        ++BattleProfile::Instance().trophyCounters[static_cast<size_t>((kind - 1) % kAttackStatCounters)];
    hit.attackStartMark = false;
    if (action != -1) hit.lastCountedAttack = action;
}

void HitResults::MarkAttackStarted(PlayerController& side, int32_t action, int32_t attackId, bool keep) {
    if (IsAnyOf(action, kNotAttackStarts)) return;
    const int32_t fighterId = side.FighterId();
    if (fighterId == kMarkFilterFighter &&
        IsAnyOf(action, std::array{EngineEvent::kGroundMove51, EngineEvent::kGroundMove52}))
        return;
    if (fighterId == kCountFilterFighter &&
        (IsAnyOf(action, kFilteredMoves) || action == EngineEventId(EngineEvent::kThrowHit)))
        return;
    side.hit.attackStartMark = true;
    if (!keep)
        side.hit.lastCountedAttack = -1;
    else if (attackId != -1)
        side.hit.lastCountedAttack = attackId;
}

void HitResults::CountActionStat(PlayerController& side, int32_t kind) {
    if (!side.IsPrimaryUserSide() || kind < 0 || kind > 3) return;
    const bool counted = std::any_of(kActionStatModes.begin(), kActionStatModes.end(),
                                     [](const char* mode) { return Services().IsSceneMode(mode); });
    if (counted) ++BattleProfile::Instance().trophyCounters[static_cast<size_t>(kActionStatBase + kind)];
}

}  // namespace application
