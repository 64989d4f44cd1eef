// Hit results: a side's state from one frame's collision result, damage with combo scaling,
// combo counting and the statistics counters.
#include "fighter/hit_results.h"

#include "fighter/collision_engine.h"
#include "fighter/player_controller.h"

namespace application {

void HitResults::ApplyHitResult(PlayerController&, const CollisionResult&) {}
void HitResults::ApplyDamage(PlayerController&, int32_t, bool, bool, int32_t, bool, int32_t) {}
void HitResults::CountComboHit(PlayerController&) {}
bool HitResults::IsDummyGuardAssist(const PlayerController&) { return false; }
void HitResults::CountAttackStat(PlayerController&, int32_t, int32_t) {}
void HitResults::MarkAttackStarted(PlayerController&, int32_t, int32_t, bool) {}
void HitResults::CountActionStat(PlayerController&, int32_t) {}

}  // namespace application
