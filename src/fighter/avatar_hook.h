// The fighter body's hook: the seam between a fighter's scripted animation object and its side's
// player controller. The body calls it at fixed moments (registration, each tick, each state
// transition, each collision rectangle, each draw) and the hook turns them into controller
// changes: command costs and gauges, scores and message banners, trial and tutorial progress,
// mission counts, landing and screen-edge events, AI situation bits and the shading of hits and
// flashes. It answers the body's property questions, carries out the numbered requests of the
// body's option methods, hands each child the body makes a projectile hook, and as the body's
// collision reactor registers its rectangles and takes the frame's result to hit handling.
// Render thread only.
#pragma once

#include <array>
#include <cstdint>

#include "fighter/collision_engine.h"
#include "fighter/commands/command_table.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_hook.h"
#include "fighter/objects/fighter_draw.h"

namespace application {

class PlayerController;

class AvatarHook final : public AnimObjHook, public CollisionReactor {
public:
    // Frames of a colour flash, and of the hit-effect shading a damaging result starts.
    static constexpr int32_t kFlashFrames = 36;
    static constexpr int32_t kResultEffectFrames = 60;
    static constexpr int32_t kLastEffectType = 8;
    // The width of the sensor that reports opposing projectiles.
    static constexpr float kProjectileSensorWidth = 200.0f;
    static constexpr int32_t kGuardActionSensor = 0;
    static constexpr int32_t kProjectileSensor = 1;

    // The special draw methods, in slot order.
    enum SpecialMethod {
        kNoDraw,
        kCCModeBase,
        kCCModeAlter,
        kFireDamage,
        kRedSkin,
        kExtraACover,
        kDarkSmokeClut,
        kDarkSmokeExtraA,
        kLightDark,
        kLightDarkToo,
        kSolidDark,
        kSolidDarkSfx,
        kSpecialMethodCount
    };

    explicit AvatarHook(PlayerController& controller);
    ~AvatarHook() override;

    PlayerController& Controller() const { return controller_; }
    int32_t FighterId() const { return fighterId_; }
    const FighterDrawSet& DrawSet() const { return drawSet_; }

    // AnimObjHook.
    void OnRegister(AnimObj& object) override;
    void OnUnregister(AnimObj& object) override;
    void OnBeforeEvents(AnimObj& object) override;
    void OnTransition(AnimObj& object, int32_t eventId) override;
    void OnTickBegin(AnimObj& object) override;
    void OnAfterStep(AnimObj& object) override;
    void OnBeforeDraw(AnimObj& object) override;
    void OnActionStart(AnimObj&) override { newAction_ = true; }
    DrawMethodPtr SelectDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, uint32_t textureFormat,
                                   int32_t& passCounter) override;
    AnimObjHookPtr GetChildHook(AnimObj& creator, int32_t kind) override;
    void OnRect(AnimObj& object, const AnimRect& rect) override;
    int32_t GetProperty(AnimObj& object, int32_t key) override;
    void SetJoint(AnimObj& object, int32_t joint, float x, float y) override;
    void OnOpt06(AnimObj&, int32_t n) override;
    void OnOpt13Family(AnimObj& object, int32_t amount, int32_t flag, int32_t kind) override;
    void OnOpt05(AnimObj&, int32_t n) override;
    void OnOpt17(AnimObj&, int32_t n) override;
    void OnOpt04(AnimObj& object, int32_t n) override;
    void OnStateOption(AnimObj& object, int32_t value) override;
    bool AllowConditionalOverride(AnimObj&, int32_t condition) override;
    void OnOpt23(AnimObj&, int32_t n) override;
    void OnOpt24(AnimObj&, int32_t n) override;
    void OnOpt25(AnimObj&) override;
    bool ShouldMirrorMove(AnimObj&) override;
    void OnOpt27(AnimObj&, int32_t n) override { SetOpponentCommandTimer(0, n); }
    void OnOpt28(AnimObj&, int32_t n) override { SetOpponentCommandTimer(1, n); }
    void OnOpt29(AnimObj&, int32_t n) override;
    void OnOpt30Family(AnimObj&, int32_t duration, int32_t type) override { StartHitEffect(duration, type); }
    void OnOpt36(AnimObj&, int32_t n) override;
    void PrepareDraw(AnimObj& object, vorlin::VrDevice& device, DrawMethod* method, int32_t pass) override;
    void OnOpt43(AnimObj&, int32_t n) override;
    void OnOpt48(AnimObj&, int32_t n) override;
    void OnOpt14FamilyEnd(AnimObj&, int32_t k) override;
    void OnAfterTransition(AnimObj& object) override;
    void OnOpt56(AnimObj&) override;
    void OnOpt67(AnimObj&) override;
    void OnOpt68(AnimObj&, int32_t n) override;

    // CollisionReactor.
    void ReceiveResult(const CollisionResult& result) override;
    vorlin::Vec3 GetPosition() const override;
    bool IsMirrored() const override;
    bool IsAutoGuarding() const override;
    void OnSensorHit(int32_t sensorId) override;

    // The hit-effect shading of the type for the frames; type 0 ends it at once.
    void StartHitEffect(int32_t duration, int32_t type);
    // The standard draw method of a layer, shared with the body's projectiles; none for passes
    // after the first.
    DrawMethodPtr StandardDrawMethod(AnimObj& object, int32_t type, uint32_t imageKind, int32_t passCounter) const;

    // What the shading reads (tests and the debug view read it too).
    int32_t EffectTimer() const { return effectTimer_; }
    int32_t EffectElapsed() const { return effectElapsed_; }
    int32_t EffectType() const { return effectType_; }
    int32_t FlashCountdown() const { return flashCountdown_; }
    const Float4& FlashColour() const { return flashColour_; }
    int32_t FrameCounter() const { return frameCounter_; }
    bool IsNewAction() const { return newAction_; }
    // The result record of the last collision frame (the battle runner's trace reads it).
    const CollisionResult& LastResult() const { return lastResult_; }

private:
    PlayerController& Opponent() const;
    void Flash(const Float4& colour);
    void OnCommandTransition(const CommandEntryRecord& entry, int32_t eventId);
    int32_t MessageOfTransition(AnimObj& object, int32_t eventId, int32_t previousRank);
    void CountMissionTransition(int32_t eventId);
    void QueueRecovery(AnimObj& object);
    void SetOpponentCommandTimer(int which, int32_t n);
    // Gauge costs that would add are skipped for fighters 2 and 24 in a style.
    bool GaugesAffected() const;
    FighterDrawState DrawState() const;
    FighterShadingInput ShadingInput(DrawMethod* method) const;

    PlayerController& controller_;
    AnimObj::WeakProxyPtr body_;
    int32_t effectTimer_ = 0;
    int32_t effectElapsed_ = 0;
    int32_t effectType_ = 0;
    uint32_t seenStyleLevel_ = 0;
    int32_t styleAge_ = 0;
    int32_t seenStyleTimer_ = 0;
    int32_t seenLidCount_ = 0;
    int32_t lidAge_ = 0;
    int32_t flashCountdown_ = 0;
    int32_t frameCounter_ = 0;
    Float4 flashColour_{0, 0, 0, 0};
    int32_t fighterId_ = -1;
    int32_t side_ = kNoCollisionSide;
    int32_t stateEntryAction_ = 0;
    FighterDrawSet drawSet_;
    std::array<DrawMethodPtr, kSpecialMethodCount> specialMethods_;
    bool newAction_ = false;
    CollisionResult lastResult_;
};

using AvatarHookPtr = vorlin::VrRefCountablePtr<AvatarHook>;

// The hook of a child that the body makes (launch kind 1 a projectile, 0 an effect), with the
// body's side's current attack: a projectile's hook (MissileHook, which defines this).
AnimObjHookPtr MakeMissileHook(AvatarHook& parent, int32_t launchKind);

}  // namespace application
