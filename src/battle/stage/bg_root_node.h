// The stage background of a battle: the scene node that turns a stage name into a tree of
// background nodes. It loads the stage's files ("bg/" + N + "_conf.lua", "_panel.pcs" and the
// object bank "_object") and its sound banks (N itself and "common_se"), runs the configuration
// script in a throw-away Lua state whose globals are the stage language (BattleField, Scrolls,
// Scroll, Panel, Image, Objects, Object), counts the stage conditions that the full-screen copy
// passes read, preloads the fighters that the scripts name through the audience codes, and shows
// the debug counts of what the stage drew. A failed file, or a configuration that does not compile,
// keeps the battle scene from ever activating; the stage's load state then names the file and why.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "assets/file_loaders.h"
#include "assets/pcs_file_data.h"
#include "battle/stage/bg_audience.h"
#include "battle/stage/bg_object.h"
#include "core/renderer.h"
#include "scene/scene_graph.h"
#include "sound/wwise_bank.h"

namespace application {

class WwiseGameObject;

namespace bg_node_detail {
class BgBlendMethods;
}

class BgRootNode final : public SceneNode, public RendererHook, public BattleAudienceDispatcher::Listener {
public:
    static constexpr const char* kTypeName = "BgRootNode";
    static constexpr const char* kCommonEffectsBank = "fighter/common_fx";
    // The sound bank every stage loads beside its own, which carries the stage's name.
    static constexpr const char* kCommonSoundBank = "common_se";
    static constexpr const char* kConfigChunkName = "BattleFieldConfig";
    // The stage names whose roots count as special stages; the first also draws its foreground
    // objects' layer blend with the special method.
    static constexpr std::string_view kSpecialStages[] = {"bg90", "bg91"};
    // Where the debug counts are drawn, and how large.
    static constexpr float kCountsX = 1272;
    static constexpr float kCountsY = 180;
    static constexpr float kCountsTextSize = 14;
    // The cheat switch that shows the debug counts (byte, bit).
    static constexpr int kCountsCheatByte = 2;
    static constexpr int kCountsCheatBit = 2;

    // How a root gets its stage: by loading the files and sound banks, or from the caller
    // (RunConfiguration).
    enum class Loading { kFiles, kByCaller };

    // The scene-node factory: the stage named by SceneConfig.BattleBG.
    static SceneNode* Create(LuaStack& stack);
    // Registers the factory under kTypeName (parked until the library exists).
    static void RegisterNodeType();

    explicit BgRootNode(std::string stage, Loading loading = Loading::kFiles);
    ~BgRootNode() override;

    void CollectPendingFiles(FilePollableSet& pending) override;
    void BuildResource(vorlin::VrDevice& device) override;
    bool IsBusy() override;
    void UpdateSceneContents(DrawOrderTable&) override {}
    // The debug counts (after the game update).
    void OnRendererEvent(uint32_t event) override;
    // Codes 6 and 7 preload side 0's or side 1's fighter.
    void Notify(int32_t code) override;

    // Builds the stage tree from the configuration text with the stage's panel contents and object
    // banks (either may be null). Script errors are logged; what was attached before stays. A text
    // that does not load as a chunk configures nothing: its message is the answer (empty when the
    // stage was configured).
    std::string RunConfiguration(std::string_view text, vorlin::VrRefCountablePtr<PCSFileData> panel,
                          BgObjectBankPtr objects, BgObjectBankPtr commonEffects);

    const std::string& Stage() const { return stage_; }
    // The load state of the stage as the scene root polls it: queued, ready or failed.
    LoadStatus GetLoadStatus() const;
    bool IsConfigured() const { return configured_; }
    bool HasForeground() const { return hasForeground_; }
    bool IsSpecialStage() const { return specialStage_; }
    const BgObjectBankPtr& CachedFighterBank() const { return cachedFighterBank_; }

    // --- for the configuration language ---
    const vorlin::VrRefCountablePtr<PCSFileData>& PanelContents() const { return panelContents_; }
    const BgObjectBankPtr& ObjectBank() const { return objectBank_; }
    const vorlin::VrRefCountablePtr<bg_node_detail::BgBlendMethods>& BlendMethods() const { return blendMethods_; }
    void SetHasForeground() { hasForeground_ = true; }
    void SetHasCaptureScreen() { hasCaptureScreen_ = true; }
    // The panel selection: whether this "Panel" call builds its panel.
    bool TakePanelTurn(int32_t renderMethod);

private:
    class ResourceContainer;

    std::string stage_;
    std::unique_ptr<ResourceContainer> loader_;
    vorlin::VrRefCountablePtr<PCSFileData> panelContents_;
    BgObjectBankPtr objectBank_;
    BgObjectBankPtr commonEffectsBank_;
    BgObjectBankPtr cachedFighterBank_;
    vorlin::VrRefCountablePtr<bg_node_detail::BgBlendMethods> blendMethods_;
    std::unique_ptr<WwiseGameObject> soundObject_;
    WwiseBankPtr stageSounds_;
    WwiseBankPtr commonSounds_;
    bool hasForeground_ = false;
    bool hasCaptureScreen_ = false;
    bool specialStage_ = false;
    bool firstPanelSeen_ = false;
    bool configured_ = false;
    bool countersRaised_ = false;
};

}  // namespace application
