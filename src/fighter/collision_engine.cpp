// The collision engine: the table, registration, the stage and push passes, delivery, sensors,
// the debug display and the end of the frame.
#include "fighter/collision_engine.h"

namespace application {

CollisionReactor::CollisionReactor() : entry_(vorlin::VrMakeRef<CollisionEntry>()) { entry_->owner = this; }
CollisionReactor::~CollisionReactor() { entry_->owner = nullptr; }

HitEffectGenerator::HitEffectGenerator() : block_(new vorlin::VrWeakBlock<HitEffectGenerator>(this)) {}
HitEffectGenerator::~HitEffectGenerator() {
    block_->Clear();
    block_->Release();
}

class CollisionEngine::Cleaner {};

CollisionEngine& CollisionEngine::Instance() {
    static CollisionEngine engine;
    return engine;
}

CollisionEngine::CollisionEngine() = default;
CollisionEngine::~CollisionEngine() = default;

bool CollisionEngine::StartLoading() { return false; }
void CollisionEngine::Attach(vorlin::VrRefCountablePtr<LuaState> state) { state_ = std::move(state); }
bool CollisionEngine::BuildFromText(std::string_view) { return false; }
int32_t CollisionEngine::BankTableIndex(std::string_view) const { return 0; }
const CollisionBankRecord* CollisionEngine::FindRect(const CollisionRectRef&, uint32_t*) const { return nullptr; }
int32_t CollisionEngine::GetRectHint(const CollisionRectRef&) const { return -1; }
RectCategory CollisionEngine::GetRectCategory(const CollisionRectRef&) const { return RectCategory::kNone; }
float CollisionEngine::GetRectParam(const CollisionRectRef&, int32_t) const { return 0; }
bool CollisionEngine::IsHint0(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsHint1(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsGuardHint(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsHint3Or9(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsHint4Or5(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsHint6(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsHint11(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsCrouchGuardType(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsPushType(const CollisionRectRef&) const { return false; }
bool CollisionEngine::IsDownPushType(const CollisionRectRef&) const { return false; }
void CollisionEngine::AddRect(CollisionReactor&, float, float, float, float, const CollisionRectRef&, int32_t, uint32_t,
                              uint32_t, float, float, int32_t) {}
void CollisionEngine::SetAttackRate(int, float) {}
void CollisionEngine::SetDefenceRate(int, float) {}
float CollisionEngine::ClampToStage(float&) { return 0; }
float CollisionEngine::ClampPairToStage(float&, float&) { return 0; }
void CollisionEngine::SetHitEffectGenerator(vorlin::VrWeakBlock<HitEffectGenerator>*) {}
void CollisionEngine::BoundsPass() {}
void CollisionEngine::PushPass() {}
void CollisionEngine::DeliverResults() {}
void CollisionEngine::SensorPass() {}
void CollisionEngine::FeedDebugDisplay() {}
void CollisionEngine::EndFrame() {}
void CollisionEngine::RunPasses() {}
const std::vector<CollisionContact>& CollisionEngine::Contacts(int side, RectCategory category) const {
    return contacts_[static_cast<size_t>(side & 1)][static_cast<size_t>(category)];
}

}  // namespace application
