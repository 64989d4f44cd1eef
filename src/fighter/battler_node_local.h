// Insides of the battle scene node: the shadow draw and the walker that limits the objects made
// from the shared effect bank.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/platform/device_base.h"
#include "fighter/battler_node.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_list.h"
#include "scene/draw_order_table.h"
#include "scene/shader_param.h"

namespace application {

class BattlerNode::ShadowDraw final : public SceneDraw {
public:
    // Half a texel of a 1280-wide screen in clip units, for devices with the half-texel bit.
    static constexpr float kHalfTexelX = -1.0f / 1280.0f;
    // The quad reaches this far out on both axes in clip space.
    static constexpr float kQuadExtent = 1.125f;
    static constexpr const char* kMethodName = "fighter_shadow_composite";
    static constexpr const char* kFirstTarget = "battle_fshadow0";
    static constexpr const char* kSecondTarget = "battle_fshadow1";

    explicit ShadowDraw(vorlin::VrDevice& device);
    void Draw(vorlin::VrDevice& device) override;

private:
    vorlin::platform::TexturePtr first_;
    vorlin::platform::TexturePtr second_;
    ShaderParamPtr projection_;
    vorlin::platform::VertexBufferPtr quad_;
    ShadowSettings settings_;
};

namespace battler_detail {

// Counts a side's objects in list order: objects from the shared effect bank past the limit are
// marked for deletion, the rest are counted as the side's own. The walk only marks; the caller
// deletes afterwards, so a deletion (and whatever its hook deletes) never cuts the walk.
class EffectDeleter final : public AnimObjList::Traverser {
public:
    void Visit(AnimObj& object) override;
    // Deletes the marked objects that are still alive.
    void DeleteMarked();

    int32_t SharedCount() const { return shared_ < BattlerNode::kSharedEffectLimit ? shared_ : BattlerNode::kSharedEffectLimit; }
    // Other objects less the fighter body.
    int32_t OwnCount() const { return own_ > 1 ? own_ - 1 : 0; }

private:
    int32_t shared_ = 0;
    int32_t own_ = 0;
    std::vector<AnimObj::WeakProxyPtr> marked_;
};

}  // namespace battler_detail
}  // namespace application
