// Hit resolution: the aging timer's serials, the judgement table, the four hit passes and the
// step that turns one attack rectangle touching one target rectangle into both owners' results.
#include "fighter/hit_resolution.h"

#include <algorithm>
#include <cstdlib>

#include "fighter/collision_engine.h"
#include "fighter/collision_engine_local.h"
#include "fighter/player_port.h"
#include "script/script_number.h"

namespace application {
namespace {

using collision_detail::Overlaps;
using collision_detail::RectOf;

// Damage of any accepted hit that does damage at all, and of a chip hit, is at least this.
constexpr float kMinimumDamage = 4.0f;
// A chip hit of AttackConcept 2 deals this share of the attack.
constexpr float kChipDivisor = 6.0f;
// ComboLimitRate values from this one on mean "no limit" (mode 0).
constexpr int32_t kComboLimitModes = 4;
// A hit with RectHint 3 that is not guarded holds the struck side this much longer.
constexpr int32_t kHint3ExtraStop = 2;

// AttackConcept values.
constexpr int32_t kConceptNoDamage = 0;
constexpr int32_t kConceptUnblockable = 2;  // guarded: chip damage, except by RectHint 6 and 11
constexpr int32_t kConceptCannotKill = 3;

// Walks every pair of the two lists whose entries both have owners and whose rectangles overlap.
template <class Visit>
void ForEachTouchingPair(std::vector<CollisionContact>& first, std::vector<CollisionContact>& second, Visit visit) {
    for (CollisionContact& a : first) {
        if (!a.entry->owner) continue;
        for (CollisionContact& b : second) {
            if (b.entry->owner && Overlaps(RectOf(a), RectOf(b))) visit(a, b);
        }
    }
}

int32_t IntParam(const CollisionEngine& engine, const CollisionContact& c, RectParam code) {
    return ToIntegerPart(engine.GetRectParam(c.rect, code));
}

}  // namespace

// --- attack serials ---

AgingTimer::AgingTimer() { Renderer::Instance().AttachHook(*this, kAfterDraw); }

AgingTimer& AgingTimer::Instance() {
    static AgingTimer timer;
    return timer;
}

void AgingTimer::NewAttackSerial(int32_t& serial) { serial = Instance().count_ * 2; }

// --- judgements ---

Judgement CollisionEngine::Judge(const CollisionContact& x, const CollisionContact& y) const {
    int32_t typeX = IntParam(*this, x, RectParam::kRectType);
    const int32_t typeY = IntParam(*this, y, RectParam::kRectType);
    if (typeX == 0 || typeY == 0) return {};
    const auto lookup = [this, typeY](int32_t kind) {
        if (kind < 0 || static_cast<size_t>(kind) >= judgeTable_.size()) return Judgement{};
        const std::vector<Judgement>& row = judgeTable_[static_cast<size_t>(kind)];
        return static_cast<size_t>(typeY) < row.size() ? row[static_cast<size_t>(typeY)] : Judgement{};
    };
    Judgement judgement = lookup(typeX);
    if (judgement.reaction != 0 || !x.entry->autoGuard) return judgement;
    // An owner that guards by itself is judged once more with its guard's other stance.
    if (typeX == standingGuardKind_ && crouchingGuardKind_ != 0)
        typeX = crouchingGuardKind_;
    else if (typeX == crouchingGuardKind_ && standingGuardKind_ != 0)
        typeX = standingGuardKind_;
    else
        return judgement;
    return lookup(typeX);
}

// --- the hit passes ---

void CollisionEngine::JudgePass() {
    const auto pair = [this](CollisionContact& j, CollisionContact& t) { JudgePair(j, t); };
    ForEachTouchingPair(List(0, RectCategory::kJudge), List(1, RectCategory::kBody), pair);
    ForEachTouchingPair(List(1, RectCategory::kJudge), List(0, RectCategory::kBody), pair);
    ForEachTouchingPair(List(0, RectCategory::kJudge), List(1, RectCategory::kPush), pair);
    ForEachTouchingPair(List(1, RectCategory::kJudge), List(0, RectCategory::kPush), pair);
}

void CollisionEngine::ClashPass() {
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kAttack),
                        [this](CollisionContact& p, CollisionContact& q) { ClashPair(p, q); });
}

void CollisionEngine::GuardPass() {
    const auto pair = [this](CollisionContact& p, CollisionContact& t) { AttackPair(p, t); };
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kGuard), pair);
    ForEachTouchingPair(List(1, RectCategory::kAttack), List(0, RectCategory::kGuard), pair);
}

void CollisionEngine::BodyPass() {
    const auto pair = [this](CollisionContact& p, CollisionContact& t) { AttackPair(p, t); };
    ForEachTouchingPair(List(0, RectCategory::kAttack), List(1, RectCategory::kBody), pair);
    ForEachTouchingPair(List(1, RectCategory::kAttack), List(0, RectCategory::kBody), pair);
}

// A judge rectangle keeps the smallest reaction it meets.
void CollisionEngine::JudgePair(CollisionContact& judge, CollisionContact& target) {
    const int32_t v = Judge(judge, target).reaction;
    int32_t& reaction = judge.entry->result.reaction;
    if (v != 0 && (reaction == 0 || reaction > v)) reaction = v;
}

// Two attacks meet: the weaker (by magnitude) of a non-negative hardness is cancelled, then each
// hits the other.
void CollisionEngine::ClashPair(CollisionContact& p, CollisionContact& q) {
    const int32_t hP = IntParam(*this, p, RectParam::kAttackHard);
    const int32_t hQ = IntParam(*this, q, RectParam::kAttackHard);
    if (std::abs(hP) < std::abs(hQ) && hP >= 0) p.entry->attackSerial = CollisionEntry::kNoSerial;
    if (std::abs(hQ) < std::abs(hP) && hQ >= 0) q.entry->attackSerial = CollisionEntry::kNoSerial;
    ResolveHit(p, q);
    ResolveHit(q, p);
}

// Throw rectangles do not reach entries that refuse them.
void CollisionEngine::AttackPair(CollisionContact& attack, CollisionContact& target) {
    if ((target.entry->flags & entry_flag::kNoHint5) && GetRectHint(attack.rect) == 5) return;
    if ((target.entry->flags & entry_flag::kNoHint4Or5) && IsHint4Or5(attack.rect)) return;
    ResolveHit(attack, target);
}

void CollisionEngine::ResolveHit(CollisionContact& a, CollisionContact& d) {
    CollisionEntry& ea = *a.entry;
    CollisionEntry& ed = *d.entry;
    if (ea.attackSerial & 1) return;
    if (!(ed.lastHitSerial & 1) && ed.lastHitSerial >= ea.attackSerial) return;
    CollisionResult& ra = ea.result;
    CollisionResult& rd = ed.result;

    const int32_t j = Judge(a, d).reaction;
    if (j != 0 && (ra.reaction == 0 || ra.reaction > j)) ra.reaction = j;
    const collision_detail::Rect meet = collision_detail::RectIntersection(RectOf(a), RectOf(d));
    const vorlin::Vec3 hitPoint{meet.x + meet.width / 2, meet.y + meet.height / 2, 0};
    const Judgement k = Judge(d, a);
    if (k.reaction == 0) return;

    // The hit is accepted.
    ed.lastHitSerial = ea.attackSerial;
    rd.attackClass = std::max(rd.attackClass, a.attackClass);
    ra.flags |= hit_flag::kConnected;
    const int32_t gaugeParam = IntParam(*this, a, RectParam::kGaugeParam);
    if (gaugeParam == 1 || gaugeParam == 3) ra.flags |= hit_flag::kNoGaugeGain;
    if (gaugeParam == 2 || gaugeParam == 3) rd.flags |= hit_flag::kNoGaugeGain;
    ra.score += IntParam(*this, a, RectParam::kScore);
    rd.flags |= hit_flag::kStruck;
    if (ea.flags & entry_flag::kFighterBody) rd.flags |= hit_flag::kByFighterBody;
    if (ed.flags & entry_flag::kFighterBody) ra.flags |= hit_flag::kHitFighterBody;

    // Damage.
    const float attack = GetRectParam(a.rect, RectParam::kAttack);
    const float base = attack >= 1 ? attack : 0;
    const float coreParam = GetRectParam(d.rect, RectParam::kAttackCore);
    const float core = coreParam > 0 ? coreParam : 0;
    const float scale = a.attackRate * core * d.defenceRate;
    ra.attackTotal += ToIntegerPart(base);
    rd.attackTotal += ToIntegerPart(base);
    PlayerPort& port = PlayerPort::Instance();
    float damage = port.AttackRate(a.side) * port.DefenceRate(d.side) * (base * scale);
    if (base > 0 && scale > 0) damage = std::max(kMinimumDamage, damage);
    const bool guard = IsGuardHint(d.rect);
    const bool g6 = IsHint6(d.rect);
    const bool g11 = IsHint11(d.rect);
    const int32_t attackConcept = IntParam(*this, a, RectParam::kAttackConcept);
    if (attackConcept == kConceptNoDamage) {
        damage = 0;
    } else if (attackConcept == 1 || attackConcept == kConceptCannotKill) {
        if (guard) damage = 0;
    } else if (attackConcept == kConceptUnblockable) {
        if (g6 || g11)
            damage = 0;
        else if (guard)
            damage = std::max(kMinimumDamage, base / kChipDivisor);
    }
    if (damage > 0) {
        ra.flags |= hit_flag::kDealtDamage;
        if (guard) {
            rd.flags |= hit_flag::kChip;
            ra.flags |= hit_flag::kMetGuard;
        }
        if (attackConcept == kConceptCannotKill) rd.flags |= hit_flag::kCannotKill;
    } else if (guard) {
        rd.flags |= hit_flag::kGuarded;
        ra.flags |= hit_flag::kMetGuard;
        if (g6)
            rd.flags |= hit_flag::kGuardedHint6;
        else if (g11)
            rd.flags |= hit_flag::kGuardedHint11;
    }
    rd.damage += ToIntegerPart(damage);

    const int32_t attackHint = GetRectHint(a.rect);
    const bool isThrow = IsHint4Or5(a.rect);
    if (!isThrow && (IsHint1(d.rect) || IsHint0(d.rect)) && attackHint != 9) rd.flags |= hit_flag::kComboHit;
    rd.attackNumber = std::max(rd.attackNumber, a.attackNumber);
    if (guard && !g6 && !g11)
        rd.guardCrash = std::max(rd.guardCrash, IntParam(*this, a, RectParam::kGuardCrash));
    if (!guard && damage > 0) rd.stun = std::max(rd.stun, IntParam(*this, a, RectParam::kStun));
    const int32_t comboLimit = IntParam(*this, a, RectParam::kComboLimitRate);
    rd.comboLimit = comboLimit < kComboLimitModes ? comboLimit : 0;

    // Hit stop, or slow motion.
    const int32_t stop = ToIntegerPart(std::max(GetRectParam(a.rect, RectParam::kHitStop), 0.0f) *
                                       std::max(GetRectParam(d.rect, RectParam::kHitStopCore), 0.0f));
    const int32_t slow = ToIntegerPart(std::max(GetRectParam(a.rect, RectParam::kHitSlow), 0.0f));
    if (slow != 0 && !guard) {
        ra.hitSlow = slow;
        rd.hitSlow = slow;
    } else if (stop != 0) {
        int32_t own = stop;
        int32_t struck = stop;
        if (attackHint == 3 && !guard)
            struck = stop + kHint3ExtraStop;
        else if (g6)
            own = stop + 1;
        if ((g6 || g11) && !(ea.flags & entry_flag::kFighterBody)) own = struck = 0;
        ra.hitStop += own;
        rd.hitStop += struck;
        ra.struckHitStop += struck;
        rd.struckHitStop += struck;
    }
    if (isThrow) {
        rd.flags |= hit_flag::kThrow;
        ra.flags |= hit_flag::kThrow | hit_flag::kLastHitThrow;
    } else {
        ra.flags &= ~hit_flag::kLastHitThrow;
    }

    // Knock-back.
    rd.grounded = false;
    const bool alike = ea.mirrored == ed.mirrored;
    float knockBack = 0;
    if (g6 || g11) {
        rd.knockBackReversed = alike;
    } else {
        knockBack = GetRectParam(a.rect, RectParam::kHitBack);
        if (guard) {
            const int32_t pattern = IntParam(*this, a, RectParam::kHitBackPattern);
            if (pattern == 1 || pattern == 2) knockBack *= HitBackCoefficient(pattern);
        }
        if (knockBack == 0)
            rd.knockBackReversed = alike;
        else
            rd.knockBackReversed = knockBack * (alike ? -1.0f : 1.0f) < 0;
    }
    if (ea.mirrored) knockBack = -knockBack;
    rd.knockBack += knockBack;
    if (ea.position.y <= 0 && ed.position.y <= 0 && (rd.flags & hit_flag::kByFighterBody)) rd.grounded = true;
    if (ea.flags & entry_flag::kFreezes) rd.flags |= hit_flag::kFreeze;

    // The ruling hit: the smallest reaction decides the type and the effect.
    if (rd.reaction != 0 && k.reaction >= rd.reaction) return;
    rd.reaction = k.reaction;
    const int32_t rectType = IntParam(*this, a, RectParam::kRectType);
    if (rd.rectType == 0 || rectType < rd.rectType) {
        rd.rectType = rectType;
        rd.attackAttribute = IntParam(*this, a, RectParam::kAttackAttribute);
        rd.attackKind = IntParam(*this, a, RectParam::kAttackKind);
    }
    const int32_t effect = IntParam(*this, a, RectParam::kEffect);
    if ((ra.flags & hit_flag::kConnected) && !(ra.flags & hit_flag::kMetGuard) && effect != 0) {
        ed.hitEffectId = effect;
        ed.hitEffectPosition = hitPoint;
    } else if (k.effect != 0) {
        ed.hitEffectId = k.effect;
        ed.hitEffectPosition = k.placement == 1 ? ed.position : hitPoint;
    }
}

}  // namespace application
