// The battle scene node: it owns both fighters' object lists with their banks, textures and sound
// banks, the common voices, the shared effect bank and the fighters' shadow draw. Every frame it
// advances both sides' objects (the side that did not connect last first), turns them, runs the
// collision passes, lets the player port resolve bindings, limits the objects made from the shared
// effect bank and draws everything. While the battle is stopped (paused, or the online lockstep
// waits for the peer) it only draws. The shared hit effects (the collision engine's hit-effect
// generator) tick and draw after the fighters, also while stopped. Each fighter body draws with its
// side's palette. The UI event "TrainingModeReStart" rebuilds both fighters.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fighter/common_effect_generator.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/objects/anim_obj_list.h"
#include "scene/draw_order_table.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"
#include "sound/wwise_bank.h"
#include "ui/gfx_dispatcher.h"

namespace application {

// Where the battle finds a fighter's colour choices beyond its standard palettes: the members of
// the replay that plays, the colour edits the online peer sent, and the owner settings' colour-edit
// slots. The layers that own the replays, the online match and the saved data install it; the
// neutral answers are no replay member, no peer edit and no choices (the fighter's colour 0).
class FighterColourSource {
public:
    // One team member's colours: its alternative-palette flag and its colour choices, one per part.
    struct Colours {
        bool alternative = false;
        std::vector<int32_t> choices;
    };

    virtual ~FighterColourSource() = default;
    // The first member of the side's team in the playing replay with the fighter and the colour.
    virtual std::optional<Colours> ReplayMember(int32_t /*side*/, int32_t /*fighter*/, int32_t /*colour*/) const {
        return std::nullopt;
    }
    // The peer's colour edit of the fighter's slot (0 to 4) when the side is played through the
    // online lockstep.
    virtual std::optional<Colours> PeerColourEdit(int32_t /*side*/, int32_t /*fighter*/, int32_t /*slot*/) const {
        return std::nullopt;
    }
    // The owner settings' colour choices of the fighter's slot (0 to 4).
    virtual std::vector<int32_t> OwnerColourEdit(int32_t /*fighter*/, int32_t /*slot*/) const { return {}; }
};

// Installs the source (null: the neutral one).
void SetFighterColourSource(const FighterColourSource* source);
// The installed source (the neutral one when none is).
const FighterColourSource& GetFighterColourSource();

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
    // Colours below this are standard palettes; up to kLastColourEdit the colour-edit slots;
    // higher ones keep the body's palette.
    static constexpr int32_t kFirstColourEdit = 10;
    static constexpr int32_t kLastColourEdit = 14;

    // The shadow of both fighters: the two shadow render targets composed over the stage.
    class ShadowDraw;

    // The factory: no parameters.
    static SceneNode* Create(LuaStack& stack);
    // The bank name of a fighter: "fighter/" and the id in two lower-case hexadecimal digits.
    static std::string FighterBankName(int32_t fighterId);
    // The sound banks every battle and each fighter load: "f_", the id as in its bank name, then
    // "_se" (effect sounds) or "_voice".
    static constexpr const char* kCommonVoiceBank = "common_voice";
    static std::string FighterSoundBankName(int32_t fighterId, const char* kind);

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
    // The shared hit effects; null before CollectPendingFiles.
    CommonEffectGenerator* SharedEffects() const { return effects_.get(); }

private:
    struct SideRecord {
        AnimObjListPtr objects;
        AnimObjBankPtr bank;
        vorlin::VrRefCountablePtr<PCSTextureSet> textures;
        WwiseBankPtr effectSounds;
        WwiseBankPtr voiceSounds;
        int32_t sharedCount = 0;
        int32_t ownCount = 0;
    };

    // A new fighter body for the side from its bank, set up as a battle fighter; a restart takes
    // the side's current alternative flag and the owner's colour edits, never a replay's.
    void CreateFighter(int side, bool restart);
    // The palette texture of the side's fighter in its colour; null to keep the body's palette.
    vorlin::platform::TexturePtr SidePalette(int side, bool restart) const;
    // Deletes each side's shared-bank objects beyond the limit and counts both kinds.
    void LimitSharedEffects();
    void QueueDebugCounts() const;
    // Calls `visit` for every object of side 1 - s, then of side s.
    template <typename Visit>
    void ForEachInTickOrder(int32_t sideIndex, Visit&& visit);

    SceneDrawPtr shadow_;
    WwiseBankPtr commonVoices_;
    std::array<SideRecord, 2> sides_;
    vorlin::VrRefCountablePtr<PCSTextureSet> sharedTextures_;
    std::unique_ptr<CommonEffectGenerator> effects_;
    bool built_ = false;
    bool advanced_ = false;
};

// Registers the node's factory with the scene manager.
void RegisterBattlerNode();

}  // namespace application
