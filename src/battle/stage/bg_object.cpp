// Background objects: the neutral stage services, the blend draw methods, the objects' hooks and
// the object sets with their crowd reactions.
#include <cmath>

#include "battle/stage/bg_object_local.h"
#include "core/game_pause.h"
#include "scene/named_render_target.h"
#include "script/named_event.h"

namespace application {
namespace {

// Runs the stage's objects from setup to drawing, with a replaceable service object supplying
// their banks and sets. A node first takes matrix, side, blend and rounds from its parent layer,
// then advances and draws its set on each update in a round it appears in. The hook attached to
// each object reports when it leaves the stage and picks its draw method from a lazily filled
// cache. Audience codes arrive through Notify, which wakes objects for the round, posts animation
// events and speeds up the crowd for a limited number of frames.
BgStageServices*& InstalledServices() {
    static BgStageServices* services = nullptr;
    return services;
}

}  // namespace

BgStageServices& BgStageServices::Instance() {
    static BgStageServices neutral;
    BgStageServices* installed = InstalledServices();
    return installed ? *installed : neutral;
}

// Only the pointer is kept, so the services must stay alive while installed. Installing null
// brings back the neutral ones.
void BgStageServices::Install(BgStageServices* services) { InstalledServices() = services; }

BgObjectBankPtr BgStageServices::GetBank(std::string_view, bool) { return vorlin::VrMakeRef<BgObjectBank>(); }

BgObjectSetPtr BgStageServices::NewObjectSet() { return vorlin::VrMakeRef<BgObjectSet>(); }

namespace bg_node_detail {
namespace {

// Method names of a group, in the order layer, add, sub, mul.
using MethodNames = std::array<const char*, 4>;
// The positions must agree with SlotOf, which uses the blend values 1 to 3 directly as indices and
// sends the rest to 0.
constexpr MethodNames kOwnTargetNames = {"bg_object_blend_layer", "bg_object_blend_add", "bg_object_blend_sub",
                                         "bg_object_blend_mul"};
// Sub and mul have the same names as in the plain group, so a hue shift selects a different method
// name only for layer and add.
constexpr MethodNames kColourModifyNames = {"bg_object_blend_layer_modify_hsv", "bg_object_blend_add_modify_hsv",
                                            "bg_object_blend_sub", "bg_object_blend_mul"};

// The slot of a blend index in a group: 1 add, 2 sub, 3 mul, anything else layer.
int SlotOf(int32_t blend) { return blend >= kBlendAdd && blend <= kBlendMul ? blend : 0; }

// One round of excitement: which audience code starts which animation event.
struct CrowdEvent {
    int32_t code;
    EngineEvent event;
};
// kExcitingHit has no entry: it raises the animation rate in Notify but posts no event.
constexpr std::array<CrowdEvent, 5> kCrowdEvents = {{
    {BattleAudienceDispatcher::kRoundStart, EngineEvent::kBgRoundStart},
    {BattleAudienceDispatcher::kFightCall, EngineEvent::kBgRoundCall},
    {BattleAudienceDispatcher::kKOCall, EngineEvent::kBgKOCall},
    {BattleAudienceDispatcher::kWinnerCall, EngineEvent::kBgWinnerCall},
    {BattleAudienceDispatcher::kQuake, EngineEvent::kBgAudienceQuake},
}};

}  // namespace

// --- blend draw methods ---

BgBlendMethods::BgBlendMethods(bool specialForeground) {
    for (int slot = 0; slot < 4; ++slot) {
        names_[kOwnTarget][slot] = kOwnTargetNames[slot];
        names_[kForeground][slot] = kOwnTargetNames[slot];
        names_[kColourModify][slot] = kColourModifyNames[slot];
    }
    // Only the layer slot is replaced, which normal, layer and undefined blends share; add, sub
    // and mul keep their names.
    if (specialForeground) names_[kForeground][0] = kSpecialForegroundMethod;
}

DrawMethodPtr BgBlendMethods::Get(Group group, int32_t blend) {
    const int slot = SlotOf(blend);
    DrawMethodPtr& method = methods_[group][slot];
    if (!method) {
        DrawMethodFactory& factory = DrawMethodFactory::Instance();
        const std::string& name = names_[group][slot];
        // Foreground methods have the same names as the plain group apart from the special one,
        // but are bound to the foreground target. Separate cache rows keep the two apart.
        method = group == kForeground
                     ? factory.GetDrawMethodForTarget(name, NamedRTFactory::Instance().FindIndex(kForegroundTarget))
                     : factory.GetDrawMethod(name);
    }
    return method;
}

// --- the objects' hook ---

void AudienceHook::OnBeforeDraw(BgObject& object) {
    const vorlin::Vec3 position = object.Position();
    const vorlin::Vec3 velocity = object.Velocity();
    // Velocity is relative to the facing, so the sign turns it into a stage direction: 3 with a
    // sign of -1 is a move to the left.
    const float vx = velocity.x * object.FacingSign();
    // Position alone is not enough: an object beyond an edge but moving back in, or standing
    // still, does not count as outside.
    const bool outside = (position.x < kStageLeft && vx < 0) || (position.x > kStageRight && vx > 0) ||
                         (position.y < kStageBottom && velocity.y < 0) || (position.y > kStageTop && velocity.y > 0);
    if (outside && !object.IsDead() && !object.IsSleeping()) object.PostEvent(EngineEventId(EngineEvent::kBgOutOfStage));
}

DrawMethodPtr AudienceHook::SelectDrawMethod(BgObject& object) {
    BgBlendMethods::Group group = BgBlendMethods::kOwnTarget;
    // The side is tested before the hue, so a foreground object gets the foreground method even
    // with a large hue shift.
    if (blend_->side == kSideForeground)
        group = BgBlendMethods::kForeground;
    else if (std::fabs(object.HueShift()) > kHueShiftThreshold)
        group = BgBlendMethods::kColourModify;
    return methods_->Get(group, blend_->blend);
}

void AudienceHook::OnWorldMatrix(BgObject&, const vorlin::Matrix4& matrix, DrawOrderTable& table) {
    // Counted before the capture test, so objects without a capture are included.
    ++DrawCounts().objects;
    if (!capture_) return;
    capture_->projection = projection_;
    capture_->drawn = vorlin::MatrixMultiply(capture_->Placement(), matrix);
    capture_->Queue(table);
}

// --- the object set ---

BgObjectsNode::BgObjectsNode(BgObjectSetPtr objects, BgBlendMethodsPtr methods)
    : objects_(std::move(objects)), methods_(std::move(methods)) {
    LinkAudience();
}

void BgObjectsNode::BuildResource(vorlin::VrDevice&) {
    // Without a background node as parent, the node keeps its own matrix, side, blend and rounds.
    if (BgNodeBase* layer = ParentNode()) {
        layerMatrix_ = layer->LayerMatrix();
        side_ = layer->Side();
        blend_ = layer->Blend();
        // Own rounds 0b0110 within a layer's 0b0011 leave 0b0010, the second round. Running this
        // again with the same layer gives the same mask.
        roundMask_ = CombineRoundMasks(roundMask_, layer->RoundMask());
    }
    defaultBlend_->side = side_;
    defaultBlend_->blend = blend_;
    objects_->ForEach([&](BgObject& object) {
        object.SetProjection(layerMatrix_);
        // The cast is unchecked: objects in this set must have an AudienceHook as their callbacks.
        static_cast<AudienceHook&>(object.Callbacks()).SetProjection(layerMatrix_);
    });
    // Must follow the mask combination above, because sleeping is decided from the node's final
    // rounds.
    SetRoundSleeping();
}

void BgObjectsNode::UpdateSceneContents(DrawOrderTable& table) {
    if (!IsRoundShown(roundMask_)) return;
    // The first test keeps a finished counter from being decremented. A count of 3 gives two
    // updates at the excited rate; the third restores the calm rate before the objects advance.
    // Rounds in which the node is hidden do not use up the count.
    if (excitementFrames_ != 0 && --excitementFrames_ == 0) SetActionStepScale(kCalmRate);
    objects_->Update();
    objects_->UpdateFacing();
    objects_->Draw(table);
}

void BgObjectsNode::Notify(int32_t code) {
    if (code == BattleAudienceDispatcher::kRoundStart) {
        // Done before the round-start event is posted, so objects woken for this round receive it
        // and those put to sleep do not.
        SetRoundSleeping();
        excitementFrames_ = 0;
        SetActionStepScale(kCalmRate);
    }
    for (const CrowdEvent& entry : kCrowdEvents)
        if (entry.code == code) SetAnimEvent(EngineEventId(entry.event));
    if (code == BattleAudienceDispatcher::kFightCall) Excite(kFightCallFrames);
    if (code == BattleAudienceDispatcher::kKOCall) Excite(kKOCallFrames);
    if (code == BattleAudienceDispatcher::kExcitingHit) Excite(kExcitingHitFrames);
}

void BgObjectsNode::SetRoundSleeping() {
    objects_->ForEach([&](BgObject& object) {
        const int32_t flags = static_cast<AudienceHook&>(object.Callbacks()).Flags();
        // Flags and node rounds that are both non-zero but share no round combine to kNoRoundMask,
        // which keeps the object asleep in whichever round is current.
        object.SetSleeping(!IsRoundShown(CombineRoundMasks(flags, roundMask_)));
    });
}

void BgObjectsNode::SetAnimEvent(int32_t eventId) {
    objects_->ForEach([&](BgObject& object) {
        if (!object.IsDead() && !object.IsSleeping()) object.PostEvent(eventId);
    });
}

void BgObjectsNode::SetActionStepScale(float scale) {
    // The rate is fixed point with 16 fraction bits: 1.0 becomes 65536 and 1.5 becomes 98304.
    const auto rate = static_cast<int32_t>(scale * 65536.0f);
    objects_->ForEach([&](BgObject& object) {
        // Negative flags mean the block-rapid bit is set; such an object is passed over for both
        // the excited and the calm rate.
        if (static_cast<AudienceHook&>(object.Callbacks()).Flags() >= 0) object.SetRate(rate);
    });
}

void BgObjectsNode::Excite(uint32_t frames) {
    // A shorter or equal request never cuts a running one: with 30 frames left, asking for 20
    // changes nothing, while 40 replaces the count rather than adding to it.
    if (excitementFrames_ >= frames) return;
    excitementFrames_ = frames;
    SetActionStepScale(kExcitedRate);
}

}  // namespace bg_node_detail
}  // namespace application
