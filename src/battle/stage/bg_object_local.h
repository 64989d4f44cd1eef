// Background objects: the sets of animated objects of a stage (spectators, vehicles, flags), their
// blend draw methods, and their reactions to the audience codes: named animation events for the
// calls and quakes, and crowd excitement in which they animate three times faster.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "battle/stage/bg_audience.h"
#include "battle/stage/bg_node_local.h"
#include "battle/stage/bg_object.h"
#include "battle/stage/bg_scroll_local.h"

namespace application::bg_node_detail {

// The group and blend an object draws with: its own, or its set's default.
class BgObjectBlend : public vorlin::VrRefCountable<BgObjectBlend, vorlin::VrPlainInt> {
public:
    BgObjectBlend(int32_t side, int32_t blend) : side(side), blend(blend) {}
    int32_t side;
    int32_t blend;  // 0..4
};
using BgObjectBlendPtr = vorlin::VrRefCountablePtr<BgObjectBlend>;

// The stage's object draw methods: three groups of four, each in the order layer, add, sub, mul.
class BgBlendMethods : public vorlin::VrRefCountable<BgBlendMethods, vorlin::VrPlainInt> {
public:
    enum Group : int { kOwnTarget = 0, kForeground = 1, kColourModify = 2 };
    // The foreground layer method of the special stage that asks for it.
    static constexpr const char* kSpecialForegroundMethod = "bg_object_special_fg_hack";

    // Method names of the stage; `specialForeground` swaps the foreground layer method.
    explicit BgBlendMethods(bool specialForeground);

    // The method of a group for a blend index: 1 add, 2 sub, 3 mul, anything else layer. Fetched
    // on first use (and again while the factory cannot make it yet).
    DrawMethodPtr Get(Group group, int32_t blend);
    const std::string& Name(Group group, int32_t slot) const { return names_[group][slot]; }

private:
    std::array<std::array<std::string, 4>, 3> names_;
    std::array<std::array<DrawMethodPtr, 4>, 3> methods_;
};
using BgBlendMethodsPtr = vorlin::VrRefCountablePtr<BgBlendMethods>;

// The stage's callbacks of one object.
class AudienceHook final : public BgObjectCallbacks {
public:
    // The stage edges beyond which an object moving outwards has left the stage.
    static constexpr float kStageLeft = -1330;
    static constexpr float kStageRight = 1330;
    static constexpr float kStageBottom = -126;
    static constexpr float kStageTop = 834;
    // A hue shift beyond this (degrees) selects the colour-modify methods.
    static constexpr float kHueShiftThreshold = 1;

    AudienceHook(BgBlendMethodsPtr methods, BgObjectBlendPtr blend, int32_t flags)
        : methods_(std::move(methods)), blend_(std::move(blend)), flags_(flags) {}

    void OnRegister(BgObject&) override {}
    // The out-of-stage test: an awake object beyond an edge and moving outwards gets "BG-ステージ外".
    void OnBeforeDraw(BgObject& object) override;
    DrawMethodPtr SelectDrawMethod(BgObject& object) override;
    // Counts the object; a capture screen follows the object's matrix.
    void OnWorldMatrix(BgObject& object, const vorlin::Matrix4& matrix, DrawOrderTable& table) override;

    int32_t Flags() const { return flags_; }
    const BgObjectBlend& Blend() const { return *blend_; }
    void SetCaptureDraw(vorlin::VrRefCountablePtr<BgBattleCaptureScreenDraw> capture) { capture_ = std::move(capture); }
    BgBattleCaptureScreenDraw* CaptureDraw() const { return capture_.Get(); }
    void SetProjection(LayerMatrixPtr projection) { projection_ = std::move(projection); }

private:
    BgBlendMethodsPtr methods_;
    BgObjectBlendPtr blend_;
    vorlin::VrRefCountablePtr<BgBattleCaptureScreenDraw> capture_;
    LayerMatrixPtr projection_;
    int32_t flags_;
};

class BgObjectsNode final : public BgNodeBase, public BattleAudienceDispatcher::Listener {
public:
    // Animation rates: calm and excited.
    static constexpr float kCalmRate = 1.0f;
    static constexpr float kExcitedRate = 3.0f;
    // Excitement lengths in frames.
    static constexpr uint32_t kFightCallFrames = 180;
    static constexpr uint32_t kKOCallFrames = 65535;
    static constexpr uint32_t kExcitingHitFrames = 120;

    BgObjectsNode(BgObjectSetPtr objects, BgBlendMethodsPtr methods);

    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    void Notify(int32_t code) override;

    // Objects of rounds other than the current one sleep.
    void SetRoundSleeping();
    // Every object neither dead nor asleep gets the event.
    void SetAnimEvent(int32_t eventId);
    // Every object without the block-rapid flag animates at the rate.
    void SetActionStepScale(float scale);

    BgObjectSet& Objects() const { return *objects_; }
    const BgObjectBlendPtr& DefaultBlend() const { return defaultBlend_; }
    const BgBlendMethodsPtr& Methods() const { return methods_; }
    uint32_t ExcitementFrames() const { return excitementFrames_; }

private:
    // Raises the excitement to the frames (never shortens it) and speeds the crowd up.
    void Excite(uint32_t frames);

    BgObjectSetPtr objects_;
    BgObjectBlendPtr defaultBlend_ = vorlin::VrMakeRef<BgObjectBlend>(kSideBackground, kBlendNormal);
    BgBlendMethodsPtr methods_;
    uint32_t excitementFrames_ = 0;
};

}  // namespace application::bg_node_detail
