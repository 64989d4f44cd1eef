// The shared hit effects: hit sparks and similar effects that belong to no fighter come from the
// one shared bank "fighter/common_fx". The generator is the collision engine's hit-effect
// generator: it makes one effect object for each hit that names an effect, at the point and facing
// the engine gives, then ticks, turns and draws the live effects every frame and keeps at most
// eight of them. The battle node makes it and hands the engine its weak block, so the engine never
// calls a deleted generator.
#pragma once

#include <cstdint>

#include "fighter/collision_engine.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_list.h"
#include "fighter/objects/fighter_draw.h"

namespace application {

class DrawOrderTable;

class CommonEffectGenerator final : public HitEffectGenerator {
public:
    // Live effects beyond this lose their oldest, one per frame.
    static constexpr size_t kLiveEffectLimit = 8;

    // The bank may be null: then no effect is ever made.
    explicit CommonEffectGenerator(AnimObjBankPtr bank);
    ~CommonEffectGenerator() override;
    CommonEffectGenerator(const CommonEffectGenerator&) = delete;
    CommonEffectGenerator& operator=(const CommonEffectGenerator&) = delete;

    // The shared effect bank, counted (null when none).
    AnimObjBankPtr GetBank() const { return bank_; }
    // One effect object in action effectId at (x, y), facing left when mirrored, hold-immune too
    // when bit 0 of the flag is set; nothing without a bank or when the bank makes no object.
    void Spawn(const int32_t& effectId, float x, float y, bool mirrored, int32_t flag) override;
    // The frame's step, also while the battle is stopped: tick, facing, draw, the live limit and
    // the developer's effect count.
    void UpdateSceneContents(DrawOrderTable& table);
    size_t LiveCount() const { return effects_->Count(); }
    AnimObjList& Effects() const { return *effects_; }

private:
    class CommonEffectHook;

    AnimObjBankPtr bank_;
    vorlin::VrRefCountablePtr<CommonEffectHook> hook_;
    AnimObjListPtr effects_;
};

}  // namespace application
