// Hit resolution: the aging timer's serials, the judgement table and the four hit passes.
#include "fighter/hit_resolution.h"

#include "fighter/collision_engine.h"

namespace application {

AgingTimer::AgingTimer() = default;

AgingTimer& AgingTimer::Instance() {
    static AgingTimer timer;
    return timer;
}

void AgingTimer::NewAttackSerial(int32_t& serial) { serial = Instance().count_ * 2; }

Judgement CollisionEngine::Judge(const CollisionContact&, const CollisionContact&) const { return {}; }
void CollisionEngine::JudgePass() {}
void CollisionEngine::ClashPass() {}
void CollisionEngine::GuardPass() {}
void CollisionEngine::BodyPass() {}
void CollisionEngine::ResolveHit(CollisionContact&, CollisionContact&) {}

}  // namespace application
