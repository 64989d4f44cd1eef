// The battle scene node: loads, fighter set-up, the battle frame and the shadow draw.
#include "fighter/battler_node.h"

#include <cstdio>
#include <cstring>

#include "base/debug_log.h"
#include "battle/match/scene_mode.h"
#include "battle/view/battle_bg_color_manager.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "debug/cheat_flags.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "fighter/avatar_hook.h"
#include "fighter/battler_node_local.h"
#include "fighter/collision_engine.h"
#include "fighter/game_params.h"
#include "fighter/objects/player_clut.h"
#include "fighter/objects/slow_motion.h"
#include "fighter/player_port.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "scene/scene_manager.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

// Clamp addressing with point filtering, as the shadow targets are sampled.
constexpr uint32_t kClampPoint = 0x22200;
// The developer switch that shows the object counts: byte 2 bit 2.
constexpr int kObjectCountsByte = 2;
constexpr int kObjectCountsBit = 2;
// Where and how large the object counts are written.
constexpr float kCountsX = 1272;
constexpr float kCountsY = 100;
constexpr float kCountsSize = 14;

// The objects of a list, oldest first, gathered (by their weak proxies) before any of them runs:
// an object that a hook deletes during the walk is skipped.
std::vector<AnimObj::WeakProxyPtr> ObjectsOf(AnimObjList& list) {
    std::vector<AnimObj::WeakProxyPtr> objects;
    for (AnimObj* object = list.Front(); object;) {
        objects.emplace_back(&object->Proxy());
        AnimObjLink* next = static_cast<AnimObjLink*>(object->Next());
        object = next->Object();
    }
    return objects;
}

// The side's fighter id for its bank name: an id from a replay or a peer outside 0 to 37 is
// refused (fighter 0 stands in) before it builds a file name.
int32_t BankFighterId(const PlayerController& controller) {
    const int32_t id = controller.FighterId();
    if (IsFighterId(id)) return id;
    vorlin::DebugLog(vorlin::kLogAlways) << "BattlerNode: side " << std::to_string(controller.Side())
                                         << " names fighter " << std::to_string(id)
                                         << ", which does not exist; fighter 0 stands in\n";
    return 0;
}

// A fighter id as its bank names write it: two lower-case hexadecimal digits.
std::string FighterIdText(int32_t fighterId) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02x", static_cast<unsigned>(fighterId) & 0xFFu);
    return text;
}

// The sound banks of a fighter's effect sounds and voices.
constexpr const char* kEffectSoundsKind = "_se";
constexpr const char* kVoiceSoundsKind = "_voice";

// The neutral colour source: no replay member, no peer edit, no choices.
const FighterColourSource kNeutralColours;
const FighterColourSource* colourSource = &kNeutralColours;

}  // namespace

void SetFighterColourSource(const FighterColourSource* source) { colourSource = source ? source : &kNeutralColours; }

const FighterColourSource& GetFighterColourSource() { return *colourSource; }

void RegisterBattlerNode() { SceneManager::RegisterNodeConstructor(BattlerNode::kFactoryName, &BattlerNode::Create); }

SceneNode* BattlerNode::Create(LuaStack&) { return new BattlerNode; }

std::string BattlerNode::FighterBankName(int32_t fighterId) { return "fighter/" + FighterIdText(fighterId); }

std::string BattlerNode::FighterSoundBankName(int32_t fighterId, const char* kind) {
    return "f_" + FighterIdText(fighterId) + kind;
}

BattlerNode::BattlerNode() {
    for (SideRecord& record : sides_) record.objects = vorlin::VrMakeRef<AnimObjList>();
    PlayerPort& port = PlayerPort::Instance();
    for (int side = 0; side < 2; ++side) {
        PlayerController& controller = port.Controller(side);
        if (controller.FighterId() < 0) controller.LoadCommandTable(0, -1, false);
    }
}

// The shared effects go first, then the fighters' objects (their hooks still reach the
// controllers), then the banks.
BattlerNode::~BattlerNode() {
    effects_.reset();
    for (SideRecord& side : sides_) side.objects = {};
    LeaveUIEvents();
}

// The common voices and the shared effect bank with a new shared-effect generator on it, then each
// side's effect sounds, voices and fighter bank, side 0 first.
void BattlerNode::CollectPendingFiles(FilePollableSet& pending) {
    PlayerPort& port = PlayerPort::Instance();
    WwiseIntegrator& sound = WwiseIntegrator::Instance();
    const AnimObjBankPtr sharedBank = AnimObjBank::GetDeferred(AnimObjBank::kSharedEffectBankName);
    commonVoices_ = sound.LoadBank(kCommonVoiceBank);
    pending.Add(commonVoices_->GetLoadState());
    sharedBank->CollectPendingLoad(pending);
    effects_ = std::make_unique<CommonEffectGenerator>(sharedBank);
    for (int side = 0; side < 2; ++side) {
        SideRecord& record = sides_[static_cast<size_t>(side)];
        const int32_t fighter = BankFighterId(port.Controller(side));
        record.effectSounds = sound.LoadBank(FighterSoundBankName(fighter, kEffectSoundsKind).c_str());
        record.voiceSounds = sound.LoadBank(FighterSoundBankName(fighter, kVoiceSoundsKind).c_str());
        pending.Add(record.effectSounds->GetLoadState());
        pending.Add(record.voiceSounds->GetLoadState());
        record.bank = AnimObjBank::GetDeferred(FighterBankName(fighter));
        record.bank->CollectPendingLoad(pending);
    }
}

void BattlerNode::BuildResource(vorlin::VrDevice& device) {
    shadow_ = vorlin::VrMakeRef<ShadowDraw>(device);
    CollisionEngine::Instance().SetHitEffectGenerator(effects_ ? effects_->WeakBlock() : nullptr);
    if (const AnimObjBankPtr sharedBank = effects_ ? effects_->GetBank() : AnimObjBankPtr())
        sharedTextures_ = sharedBank->GetTexTable();
    for (int side = 0; side < 2; ++side) {
        SideRecord& record = sides_[static_cast<size_t>(side)];
        if (record.bank) record.textures = record.bank->GetTexTable();
        CreateFighter(side, false);
    }
    BattleCamera::Instance().ResetToFighters();
    SlowMotion::Instance().Start(0, SlowMotion::Instance().Rate());
    JoinUIEvents();
    built_ = true;
}

bool BattlerNode::IsBusy() {
    if (!built_) return true;
    const auto loading = [](const vorlin::VrRefCountablePtr<PCSTextureSet>& textures) {
        return textures && textures->GetFillStatus() != pcsdata_detail::kFillDone;
    };
    return loading(sides_[0].textures) || loading(sides_[1].textures) || loading(sharedTextures_);
}

// The body gets the shared effect bank, the battle view, its palette, action 1 and the body mark.
void BattlerNode::CreateFighter(int side, bool restart) {
    SideRecord& record = sides_[static_cast<size_t>(side)];
    PlayerController& controller = PlayerPort::Instance().Controller(side);
    AnimObjHookPtr hook = controller.CreateAvatarHook();
    AnimObjListPtr made = record.bank ? record.bank->CreateObject(hook, "", true) : AnimObjListPtr();
    record.objects = made ? std::move(made) : vorlin::VrMakeRef<AnimObjList>();
    AnimObj* body = record.objects->Front();
    if (!body) return;
    if (effects_) body->SetEffectBank(effects_->GetBank().Get());
    body->SetView(BattleCamera::Instance().ProjectionView());
    if (vorlin::platform::TexturePtr palette = SidePalette(side, restart)) body->SetClutTexture(std::move(palette));
    body->ChangeAction(kBodyStartAction, false);
    body->SetFlagsB(kFighterBodyMark, true);
}

// Standard colours take the primary or the alternative palette (a replay's member decides the
// flag); colour-edit slots are customised from the replay's member, the online peer's edit or the
// owner's settings, in that order of precedence.
vorlin::platform::TexturePtr BattlerNode::SidePalette(int side, bool restart) const {
    PlayerController& controller = PlayerPort::Instance().Controller(side);
    const int32_t fighter = controller.FighterId(), colour = controller.ColourSlot();
    if (colour > kLastColourEdit) return {};
    const PlayerClut& clut = PlayerClut::Instance();
    const bool replay = !restart && IsSceneModeByName("replay");
    const std::optional<FighterColourSource::Colours> member =
        replay ? colourSource->ReplayMember(side, fighter, colour) : std::nullopt;
    if (colour < kFirstColourEdit) {
        if (member) controller.alternative = member->alternative;
        return controller.alternative ? clut.CreateAltPaletteTexture(colour, fighter)
                                      : clut.CreatePaletteTexture(colour, fighter);
    }
    const int32_t slot = colour - kFirstColourEdit;
    std::optional<FighterColourSource::Colours> edit = member;
    if (!edit && !restart) edit = colourSource->PeerColourEdit(side, fighter, slot);
    if (edit) controller.alternative = edit->alternative;
    const std::vector<int32_t> choices = edit ? edit->choices : colourSource->OwnerColourEdit(fighter, slot);
    return clut.CreateCustomPaletteTexture(fighter, choices, -1, 0, 0);
}

AnimObjList& BattlerNode::Objects(int side) { return *sides_[static_cast<size_t>(side & 1)].objects; }

template <typename Visit>
void BattlerNode::ForEachInTickOrder(int32_t sideIndex, Visit&& visit) {
    for (const int side : {1 - sideIndex, sideIndex}) {
        for (const AnimObj::WeakProxyPtr& proxy : ObjectsOf(Objects(side)))
            if (AnimObj* object = proxy->Object()) visit(*object);
    }
}

// See the file comment of battler_node.h for the frame; the stopped frame only draws. A script
// error of an object's tick stops only that object's tick: it is reported and the battle goes on.
void BattlerNode::UpdateSceneContents(DrawOrderTable& table) {
    if (shadow_ && shadow_->Method()) table.Insert(shadow_, 0, false);
    PlayerPort& port = PlayerPort::Instance();
    const int32_t s = port.SideIndex();
    advanced_ = !PlayerPort::IsStopped();
    if (advanced_) {
        AnimScriptErrors errors;
        Objects(1 - s).Update(errors);
        Objects(s).Update(errors);
        for (const AnimScriptError& error : errors) error.Report();
        Objects(1 - s).UpdateFacing();
        Objects(s).UpdateFacing();
        CollisionEngine::Instance().RunPasses();
        port.ResolveBindings();
        LimitSharedEffects();
        QueueDebugCounts();
        ForEachInTickOrder(s, [](AnimObj& object) {
            if (!(object.FlagsA() & (kAnimSleeping | kAnimAttached))) object.Hook().OnBeforeDraw(object);
        });
    }
    ForEachInTickOrder(s, [&table](AnimObj& object) { object.Draw(table); });
    if (effects_) effects_->UpdateSceneContents(table);
    if (advanced_) AnimObjList::ShakeoutCollisionGroup(Objects(1), Objects(0));
    port.Controller(0).DrawDebugText();
    port.Controller(1).DrawDebugText();
}

void BattlerNode::LimitSharedEffects() {
    for (SideRecord& record : sides_) {
        const AnimObjListPtr hold = record.objects;
        battler_detail::EffectDeleter deleter;
        hold->Traverse(deleter);
        deleter.DeleteMarked();
        record.sharedCount = deleter.SharedCount();
        record.ownCount = deleter.OwnCount();
    }
}

void BattlerNode::QueueDebugCounts() const {
    if (!CheatFlags::Instance().Test(kObjectCountsByte, kObjectCountsBit)) return;
    GFX_TextDrawer::Entity& drawer = GFX_TextDrawer::Entity::Instance();
    if (!drawer.HasFont() || GamePause::Instance().IsFrozen()) return;
    char text[160];
    std::snprintf(text, sizeof(text), "ファイター共通生成物数:%4d\nファイター固有生成物数:%4d\n",
                  sides_[0].sharedCount + sides_[1].sharedCount, sides_[0].ownCount + sides_[1].ownCount);
    drawer.DrawText(text, kCountsX, kCountsY, kCountsSize, GFX_TextDrawer::kAlignRight, false);
}

void BattlerNode::Dispatch(const char* name, const GFX_Value*, int) {
    if (name && std::strcmp(name, kRestartEvent) == 0) Restart();
}

void BattlerNode::Restart() {
    BattleBGColorManager::Instance().Reset();
    PlayerPort& port = PlayerPort::Instance();
    for (int side = 0; side < 2; ++side) {
        CreateFighter(side, true);
        port.Controller(side).ResetRoundState();
    }
    BattleCamera::Instance().Reset(0, 0, 0);
    GamePause::Instance().SetHoldFrames(0);
}

// ---- ShadowDraw ----

BattlerNode::ShadowDraw::ShadowDraw(vorlin::VrDevice& device)
    : SceneDraw(DrawMethodFactory::Instance().GetDrawMethod(kMethodName)) {
    NamedRTFactory& targets = NamedRTFactory::Instance();
    first_ = targets.GetTexture(kFirstTarget, kClampPoint);
    second_ = targets.GetTexture(kSecondTarget, kClampPoint);
    projection_ = BattleCamera::Instance().BackgroundProjection();
    SceneManager::Instance().ReadShadowSettings(settings_);
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform) return;
    quad_ = vorlin::CreateQuadVertexBuffer(*platform);
    const bool halfTexel = (platform->GetCapsFlags() & NamedRTFactory::kHalfTexelCapability) != 0;
    const float x0 = halfTexel ? kHalfTexelX : 0.0f;
    const float e = kQuadExtent;
    const float quad[16] = {x0 - e, e, 0, 0, x0 + e, e, 1, 0, x0 - e, -e, 0, 1, x0 + e, -e, 1, 1};
    vorlin::FillVertexBuffer(quad_, quad, sizeof(quad));
}

void BattlerNode::ShadowDraw::Draw(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !quad_) return;
    if (first_) platform->BindTexture(0, *first_);
    if (second_) platform->BindTexture(1, *second_);
    platform->BindVertexBuffer(*quad_, 16);
    if (projection_) projection_->SetVertexShaderConstants(*platform, 0);
    const float thin[4] = {0, 0, 0, settings_.thinRate};
    platform->SetPixelShaderVectors(0, thin, 1);
    for (const ShadowDrop& drop : settings_.drops) {
        platform->SetVertexShaderVectors(4, drop.offset.data(), 1);
        platform->SetVertexShaderVectors(5, drop.colour.data(), 1);
        platform->DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
    }
}

// ---- EffectDeleter ----

namespace battler_detail {

void EffectDeleter::Visit(AnimObj& object) {
    if (!(object.FlagsB() & kAnimSharedEffect)) {
        ++own_;
        return;
    }
    if (++shared_ > BattlerNode::kSharedEffectLimit) marked_.emplace_back(&object.Proxy());
}

void EffectDeleter::DeleteMarked() {
    for (const AnimObj::WeakProxyPtr& proxy : marked_) delete proxy->Object();
    marked_.clear();
}

}  // namespace battler_detail
}  // namespace application
