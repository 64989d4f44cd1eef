// The stage background root: loading the stage's files, running its configuration, the stage
// counters, the fighter preloads and the debug counts.
#include "battle/stage/bg_root_node.h"

#include <array>
#include <cstdio>
#include <string>

#include "base/debug_log.h"
#include "battle/stage/bg_object_local.h"
#include "battle/stage/bg_root_node_local.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "scene/scene_text.h"
#include "script/data_file_report.h"
#include "script/in_use_guard.h"
#include "script/interrupt_check.h"
#include "sound/wwise_integrator.h"

namespace application {
namespace {

using bg_node_detail::BgBlendMethods;
using bg_node_detail::DrawCounts;

constexpr const char* kStageFolder = "bg/";
constexpr const char* kConfigSuffix = "_conf.lua";
constexpr const char* kPanelSuffix = "_panel.pcs";
constexpr const char* kObjectSuffix = "_object";
constexpr const char* kFighterBankPrefix = "fighter/";
constexpr const char* kPanelCountLabel = "背景パネル画像数:";
constexpr const char* kObjectCountLabel = "背景オブジェクト数:";

bool IsSpecialStageName(std::string_view stage) {
    for (std::string_view special : BgRootNode::kSpecialStages)
        if (stage == special) return true;
    return false;
}

// Why the bank failed, as its pending load says (its file and why); its name when it says nothing.
std::string BankFailure(const BgObjectBank& bank, const std::string& name) {
    FilePollableSet probe;
    bank.CollectPendingLoad(probe);
    return probe.Failure().empty() ? name + ": the object bank failed to load" : probe.Failure();
}

// A label followed by the number right-aligned in 4 places.
std::string CountLine(const char* label, int32_t count) {
    std::array<char, 16> digits{};
    std::snprintf(digits.data(), digits.size(), "%4d", static_cast<int>(count));
    return std::string(label) + digits.data();
}

}  // namespace

// The loads of one stage, polled after drawing until the configuration has run. Its pseudo state
// stands for the whole stage: queued while loading, failed (with the first failed file and why)
// once any file failed or the configuration does not compile, ready once the container is gone.
class BgRootNode::ResourceContainer final : public RendererHook {
public:
    ResourceContainer(BgRootNode& root, const std::string& prefix)
        : root_(root),
          configPath_(prefix + kConfigSuffix),
          panelPath_(prefix + kPanelSuffix),
          objectBankName_(prefix + kObjectSuffix),
          config_(RequestFileLoad(std::make_unique<FileData::Loader>(), configPath_)),
          panel_(RequestFileLoad(std::make_unique<PCSFileData::DeferredTextureLoader>(), panelPath_)),
          objectBank_(BgStageServices::Instance().GetBank(objectBankName_, true)),
          commonEffectsBank_(BgStageServices::Instance().GetBank(kCommonEffectsBank, false)) {
        Renderer::Instance().AttachHook(*this, kAfterDraw);
    }

    // Every load of the stage and the stage's own state.
    void CollectPendingFiles(FilePollableSet& pending) const {
        pending.Add(config_);
        pending.Add(panel_);
        objectBank_->CollectPendingLoad(pending);
        commonEffectsBank_->CollectPendingLoad(pending);
        pending.Add(state_.GetFileLoadState());
    }

    LoadStatus GetStatus() const { return state_.GetFileLoadState().GetStatus(); }

    // Fails the stage once a load failed; runs the configuration once everything is there (which
    // deletes this container), unless it does not compile.
    void OnRendererEvent(uint32_t) override {
        if (failed_) return;
        if (std::string failure = ReportFailures(); !failure.empty()) {
            // The stage's own files are ones the game cannot do without (the banks report theirs).
            if (config_.GetStatus() == kLoadFailed) ReportDataFileLoadFailed(configPath_, config_.GetFailure());
            if (panel_.GetStatus() == kLoadFailed) ReportDataFileLoadFailed(panelPath_, panel_.GetFailure());
            Fail(std::move(failure));
            return;
        }
        if (config_.GetStatus() != kLoadReady || panel_.GetStatus() != kLoadReady || !objectBank_->IsReady() ||
            !commonEffectsBank_->IsReady())
            return;
        vorlin::VrRefCountablePtr<FileData> config;
        vorlin::VrRefCountablePtr<PCSFileData> panel;
        TakeLoadedFile(config_, config);
        TakeLoadedFile(panel_, panel);
        const std::vector<uint8_t>& bytes = config->Bytes();
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The stage script may dispose the stage's scene: the root, and this container with it, go
        // once this call is over.
        InUseGuard inUse(InUse::kSceneRoots, "the stage's build");
        // Once configured, the root has deleted this container.
        const std::string error = root_.RunConfiguration(text, std::move(panel), objectBank_, commonEffectsBank_);
        if (error.empty()) return;
        const std::string failure = configPath_ + ": " + error;
        if (!FailuresUnsaid()) vorlin::DebugLog(vorlin::kLogAlways) << "bg load failed: " << failure << "\n";
        ReportDataFileFailed(configPath_, error);
        Fail(failure);
    }

private:
    // Logs every failed load with its file and why; answers the first such text, empty when none
    // failed.
    std::string ReportFailures() const {
        std::string first;
        auto report = [&](bool failed, const auto& why) {
            if (!failed) return;
            const std::string failure = why();
            if (!FailuresUnsaid()) vorlin::DebugLog(vorlin::kLogAlways) << "bg load failed: " << failure << "\n";
            if (first.empty()) first = failure;
        };
        report(config_.GetStatus() == kLoadFailed, [&] { return config_.GetFailure(); });
        report(panel_.GetStatus() == kLoadFailed, [&] { return panel_.GetFailure(); });
        report(objectBank_->HasFailed(), [&] { return BankFailure(*objectBank_, objectBankName_); });
        report(commonEffectsBank_->HasFailed(), [&] { return BankFailure(*commonEffectsBank_, kCommonEffectsBank); });
        return first;
    }

    void Fail(std::string failure) {
        failed_ = true;
        state_.Complete(kLoadFailed, std::move(failure));
    }

    BgRootNode& root_;
    std::string configPath_;
    std::string panelPath_;
    std::string objectBankName_;
    FileLoadState config_;
    FileLoadState panel_;
    BgObjectBankPtr objectBank_;
    BgObjectBankPtr commonEffectsBank_;
    PseudoFileLoadState state_;
    bool failed_ = false;
};

SceneNode* BgRootNode::Create(LuaStack& stack) {
    lua_State* L = stack.State();
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "SceneConfig");
    if (lua_istable(L, -1)) lua_getfield(L, -1, "BattleBG");
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    const std::string stage = name ? name : "";
    lua_settop(L, top);
    vorlin::DebugLog(vorlin::kLogGeneral) << "bg load start." << stage << "\n";
    return new BgRootNode(stage);
}

void BgRootNode::RegisterNodeType() { SceneManager::RegisterNodeConstructor(kTypeName, &BgRootNode::Create); }

BgRootNode::BgRootNode(std::string stage, Loading loading)
    : stage_(std::move(stage)),
      blendMethods_(vorlin::VrMakeRef<BgBlendMethods>(stage_ == kSpecialStages[0])),
      specialStage_(IsSpecialStageName(stage_)) {
    if (loading == Loading::kFiles) loader_ = std::make_unique<ResourceContainer>(*this, kStageFolder + stage_);
    WwiseIntegrator& sound = WwiseIntegrator::Instance();
    soundObject_ = sound.CreateGameObject();
    if (loading == Loading::kFiles) {
        stageSounds_ = sound.LoadBank(stage_.c_str());
        commonSounds_ = sound.LoadBank(kCommonSoundBank);
    }
    if (specialStage_) ++StageConditionCounter(kBossStage);
}

BgRootNode::~BgRootNode() {
    DeleteChildren();
    if (specialStage_) --StageConditionCounter(kBossStage);
    if (countersRaised_ && hasForeground_) --StageConditionCounter(kNeedBattleFg);
    if (countersRaised_ && hasCaptureScreen_) --StageConditionCounter(kNeedBattleCapture);
}

// The sound banks first, then the stage's files while they load.
void BgRootNode::CollectPendingFiles(FilePollableSet& pending) {
    for (const WwiseBankPtr& bank : {stageSounds_, commonSounds_})
        if (bank) pending.Add(bank->GetLoadState());
    if (loader_) loader_->CollectPendingFiles(pending);
}

LoadStatus BgRootNode::GetLoadStatus() const {
    if (loader_) return loader_->GetStatus();
    return configured_ ? kLoadReady : kLoadQueued;
}

void BgRootNode::BuildResource(vorlin::VrDevice&) {
    for (const BgObjectBankPtr& bank : {objectBank_, commonEffectsBank_})
        if (bank) bank->AcquireTextures();
    LinkAudience();
}

bool BgRootNode::IsBusy() {
    for (const BgObjectBankPtr& bank : {objectBank_, commonEffectsBank_})
        if (bank && !bank->AreTexturesReady()) return true;
    return false;
}

void BgRootNode::OnRendererEvent(uint32_t) {
    bg_node_detail::BgDrawCounts& counts = DrawCounts();
    if (CheatFlags::Instance().Test(kCountsCheatByte, kCountsCheatBit) && !GamePause::Instance().IsFrozen()) {
        SceneText& text = SceneText::Instance();
        text.DrawLabel(CountLine(kPanelCountLabel, counts.panels) + "\n" + CountLine(kObjectCountLabel, counts.objects),
                       kCountsX, kCountsY, kCountsTextSize);
    }
    counts = {};
}

void BgRootNode::Notify(int32_t code) {
    if (code != BattleAudienceDispatcher::kCacheSide0 && code != BattleAudienceDispatcher::kCacheSide1) return;
    BgStageServices& services = BgStageServices::Instance();
    const int32_t fighter = services.FighterOfSide(code == BattleAudienceDispatcher::kCacheSide0 ? 0 : 1);
    if (fighter < 0) return;
    std::array<char, 16> id{};
    std::snprintf(id.data(), id.size(), "%02x", static_cast<unsigned>(fighter));
    cachedFighterBank_ = services.GetBank(kFighterBankPrefix + std::string(id.data()), false);
    if (cachedFighterBank_) cachedFighterBank_->AcquireTextures();
}

std::string BgRootNode::RunConfiguration(std::string_view text, vorlin::VrRefCountablePtr<PCSFileData> panel,
                                  BgObjectBankPtr objects, BgObjectBankPtr commonEffects) {
    commonEffectsBank_ = std::move(commonEffects);
    panelContents_ = std::move(panel);
    objectBank_ = std::move(objects);
    if (objectBank_ && objectBank_->LuaMain()) RegisterStageRandom(objectBank_->LuaMain());
    if (std::string error = bg_node_detail::RunStageLanguage(*this, text, kConfigChunkName); !error.empty())
        return error;
    if (hasForeground_) ++StageConditionCounter(kNeedBattleFg);
    if (hasCaptureScreen_) ++StageConditionCounter(kNeedBattleCapture);
    countersRaised_ = true;
    configured_ = true;
    loader_.reset();
    Renderer::Instance().AttachHook(*this, kAfterGameUpdate);
    return {};
}

bool BgRootNode::TakePanelTurn(int32_t renderMethod) {
    const bool build = renderMethod == 0 ? !firstPanelSeen_ : firstPanelSeen_;
    firstPanelSeen_ = true;
    return build;
}

}  // namespace application
