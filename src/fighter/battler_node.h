// The battle scene node: it owns both fighters' object lists with their banks and textures, the
// shared effect bank and the fighters' shadow draw. Every frame it advances both sides' objects
// (the side that did not connect last first), turns them, runs the collision passes, lets the
// player port resolve bindings, limits the objects made from the shared effect bank and draws
// everything. While the battle is stopped (paused, or the online lockstep waits for the peer) it
// only draws. The UI event "TrainingModeReStart" rebuilds both fighters.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fighter/anim_obj.h"
#include "fighter/anim_obj_bank.h"
#include "fighter/anim_obj_list.h"
#include "scene/draw_order_table.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"
#include "ui/gfx_dispatcher.h"

namespace application {

class BattlerNode final : public GFX_dispatcherHook, public SceneNode {
public:
    // The factory name the scene configuration declares the node by.
    static constexpr const char* kFactoryName = "BattlerNode";
    // The UI event that rebuilds both fighters.
    static constexpr const char* kRestartEvent = "TrainingModeReStart";
    // Objects made from the shared effect bank that a side may keep; newer ones are deleted.
    static constexpr int32_t kSharedEffectLimit = 12;
    // The first action of a fighter body.
    static constexpr int32_t kBodyStartAction = 1;
    // The second flag byte's mark of a fighter body.
    static constexpr uint8_t kFighterBodyMark = 0x04;

    // The shadow of both fighters: the two shadow render targets composed over the stage.
    class ShadowDraw;

    // The factory: no parameters.
    static SceneNode* Create(LuaStack& stack);
    // The bank name of a fighter: "fighter/" and the id in two lower-case hexadecimal digits.
    static std::string FighterBankName(int32_t fighterId);

    // Both sides name a fighter afterwards (fighter 0 in the side's colour for a side without one).
    BattlerNode();
    ~BattlerNode() override;

    void CollectPendingFiles(FilePollableSet& pending) override;
    void BuildResource(vorlin::VrDevice& device) override;
    // True until the textures of both fighters' banks and of the shared effect bank are made;
    // true before BuildResource. A bank without sprites has nothing to wait for.
    bool IsBusy() override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    void Dispatch(const char* name, const GFX_Value* values, int count) override;
    // Rebuilds both fighters from the banks held (an empty side while a bank is still loading)
    // and resets their round state, the camera and the pause state's hold.
    void Restart();

    // The side's live objects (0 or 1); an empty list before BuildResource or without a fighter.
    AnimObjList& Objects(int side);
    // Objects of the side from the shared effect bank after the last limit (at most 12), and its
    // other objects less the fighter body.
    int32_t SharedCount(int side) const { return sides_[static_cast<size_t>(side & 1)].sharedCount; }
    int32_t OwnCount(int side) const { return sides_[static_cast<size_t>(side & 1)].ownCount; }
    // Whether the last frame advanced the battle (it was not stopped).
    bool AdvancedLastFrame() const { return advanced_; }

private:
    struct SideRecord {
        AnimObjListPtr objects;
        AnimObjBankPtr bank;
        vorlin::VrRefCountablePtr<PCSTextureSet> textures;
        int32_t sharedCount = 0;
        int32_t ownCount = 0;
    };

    // A new fighter body for the side from its bank, set up as a battle fighter.
    void CreateFighter(int side);
    // Deletes each side's shared-bank objects beyond the limit and counts both kinds.
    void LimitSharedEffects();
    void QueueDebugCounts() const;
    // Calls `visit` for every object of side 1 - s, then of side s.
    template <typename Visit>
    void ForEachInTickOrder(int32_t sideIndex, Visit&& visit);

    SceneDrawPtr shadow_;
    std::array<SideRecord, 2> sides_;
    vorlin::VrRefCountablePtr<PCSTextureSet> sharedTextures_;
    AnimObjBankPtr sharedBank_;
    bool built_ = false;
    bool advanced_ = false;
};

// Registers the node's factory with the scene manager.
void RegisterBattlerNode();

}  // namespace application
