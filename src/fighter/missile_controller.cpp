// The projectile's collision reactor: events, reflection, practice progress, statistics, score,
// gauges and the attack-kind name of one frame's result.
#include "fighter/missile_controller.h"

#include <algorithm>
#include <iterator>

#include "fighter/game_params.h"
#include "fighter/hit_results.h"
#include "fighter/player_controller.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "script/named_event.h"

namespace application {
namespace {

// The mission names of the attack kinds that name one; other kinds keep the name.
struct KindName {
    int32_t kind;
    const char* name;
};
constexpr KindName kKindNames[] = {{1, "skill"},           {6, "skill"},          {2, "ex_skill"},
                                   {7, "ex_skill"},        {3, "super_attack"},   {8, "super_attack"},
                                   {4, "ex_super_attack"}, {9, "ex_super_attack"}};

bool IsPlayerSide(int32_t side) { return side == 0 || side == 1; }

PlayerSideServices& Services() { return PlayerSideServices::Instance(); }

bool IsPlaying(int side) { return Services().GameState(side) == PlayerSideServices::kGameStatePlaying; }

}  // namespace

// The reaction first; a reflected projectile changes side and facing and is done with the result.
void MissileController::ReceiveResult(const CollisionResult& result) {
    AnimDelegateBase& child = Delegate();
    if (result.reaction != 0) child.PostEvent(result.reaction);
    if (attack_.launchKind == kProjectile && result.reaction != 0 &&
        result.reaction == EngineEventId(EngineEvent::kReflect)) {
        child.SwapCollisionGroup();
        child.SetMirrored(!child.IsMirrored());
        return;
    }
    if (result.flags & hit_flag::kConnected) OnContact(result);
    if (result.flags & (hit_flag::kDealtDamage | hit_flag::kMetGuard)) {
        const auto* found = std::find_if(std::begin(kKindNames), std::end(kKindNames),
                                         [this](const KindName& k) { return k.kind == attack_.attackKind; });
        if (found != std::end(kKindNames)) attackKindName_ = found->name;
    }
    AddGauges(result);
}

void MissileController::OnContact(const CollisionResult& result) {
    AnimDelegateBase& child = Delegate();
    const int32_t side = Side();
    if (result.flags & hit_flag::kMetGuard) {
        child.PostEvent(EngineEventId(EngineEvent::kGuarded));
        child.PostEventToParent(EngineEventId(EngineEvent::kProjectileGuard));
    } else {
        if (result.flags & hit_flag::kDealtDamage) child.PostEvent(EngineEventId(EngineEvent::kHit));
        if (reportToBody_) child.PostEventToParent(EngineEventId(EngineEvent::kProjectileHit));
        if (IsPlayerSide(side)) {
            PlayerController& owner = PlayerPort::Instance().Controller(side);
            if (Services().IsSceneMode("trial")) owner.CheckTrialStep(attack_.eventId, true, false, true);
            if (Services().IsSceneMode("tutorial")) owner.CheckTutorialStep(attack_.eventId, true, false);
        }
    }
    if (!IsPlayerSide(side)) return;
    PlayerController& owner = PlayerPort::Instance().Controller(side);
    if (!counted_ && (result.flags & hit_flag::kHitFighterBody)) {
        HitResults::CountAttackStat(owner, attack_.eventId,
                                    attack_.hitAttackKind != 0 ? attack_.hitAttackKind : attack_.attackKind);
        counted_ = true;
    }
    owner.hit.lastPointValue = result.score;
    const auto points = static_cast<uint32_t>(std::max(result.score, 0));
    if (IsPlaying(0) && IsPlaying(1))
        Services().AddBattleScore(side, points);
    else if (IsPlaying(side))
        Services().AddScore(side, points);
}

// A connected attack of the owning side fills its HD and power gauges, unless the gauge
// parameters of the hit forbid it, the HD gauge runs, or the fighter's style keeps its gauges.
void MissileController::AddGauges(const CollisionResult& result) const {
    const int32_t side = Side();
    const int32_t total = result.attackTotal;
    if (!IsPlayerSide(side) || !(result.flags & hit_flag::kConnected) || total <= 0 ||
        (result.flags & hit_flag::kNoGaugeGain))
        return;
    PlayerController& owner = PlayerPort::Instance().Controller(side);
    const int32_t fighter = owner.FighterId();
    if ((owner.styleLevel != 0 && (fighter == 2 || fighter == 24)) || owner.hdGauge.active) return;
    const PlayerParams& params = GamePlayerParams();
    const auto g = static_cast<float>(total);
    if (result.flags & hit_flag::kMetGuard) {
        owner.hdGauge.Add(g * params.ccPowerUpAttackGuarded);
        owner.powerGauge.Add(g * params.skillPowerUpAttackGuarded);
    }
    if (result.flags & hit_flag::kDealtDamage) {
        owner.hdGauge.Add(g * params.ccPowerUpAttackHit);
        owner.powerGauge.Add(g * params.skillPowerUpAttackHit);
    }
}

}  // namespace application
