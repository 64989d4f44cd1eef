// The battle camera: follows the two fighters across the stage within the view extent, zooms in
// on request, shakes the screen vertically or horizontally, and every frame writes the fighters'
// and the background's projections, a zoom matrix and a capture delta into the shader constant
// blocks that the scene configuration declares. It also tells fighter code how far a fighter may
// walk before the screen edge stops it. Render thread only.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/math_util.h"
#include "scene/shader_param.h"

namespace application {

// What the camera needs of whoever owns the fighters: where they stand, their controllers'
// vibration and whether the demonstration banner shows. The neutral answer has both fighters at
// the origin, vibrates nothing and shows no demonstration; the owner of the fighters installs the
// real one.
class BattleCameraSubjects {
public:
    virtual ~BattleCameraSubjects() = default;
    // The position of side 0's or side 1's fighter.
    virtual vorlin::Vec3 FighterPosition(int side) const;
    // Asks the side's controller to vibrate for a screen shake.
    virtual void VibrateForShake(int side);
    // While the demonstration banner shows, a shake vibrates no controller.
    virtual bool IsDemonstrationShown() const;

    static BattleCameraSubjects& Instance();
    // Null goes back to the neutral subjects; the object must outlive its use.
    static void Install(BattleCameraSubjects* subjects);
};

// One envelope of a shake: attack to the peak, sustain, then release to 0 once its frames are over.
struct ShakeEnvelope {
    float peak = 0;
    float sustain = 0;
    float attackGain = 0;
    float sustainGain = 0;
    float releaseGain = 0;
    float value = 0;
    float step = 0;
    int32_t framesLeft = 0;
    bool attacking = false;
    bool finished = true;

    // Starts from the current value towards the peak for the frames given.
    void Start(int32_t frames, float peakLevel, float sustainLevel, float attack, float sustainRate, float release);
    // One frame.
    void Step();
};

// One shake oscillator: the rate envelope drives the phase, the amplitude envelope the size.
struct CameraShaker {
    float phase = 0;  // within -1..1
    ShakeEnvelope rate;
    ShakeEnvelope amplitude;

    // One frame: both envelopes, then the phase.
    void Step();
    bool IsShaking() const { return !amplitude.finished; }
};

class BattleCamera {
public:
    // A point that follows a target with a velocity.
    struct Tracker {
        vorlin::Vec3 position{0, 0, 0};
        vorlin::Vec3 velocity{0, 0, 0};
    };
    // Whom a tracker follows: both fighters with margins, or one side alone.
    enum TrackMode : int32_t { kTrackBoth = 0, kTrackSide0 = 1, kTrackSide1 = 2 };
    enum class ShakeAxis { kVertical, kHorizontal };

    // The camera point stays within this extent.
    static constexpr float kViewLeft = -426;
    static constexpr float kViewRight = 426;
    static constexpr float kViewBottom = 0;
    static constexpr float kViewTop = 93;
    // How far either side of the camera a fighter may walk: the view half-width less a margin of 60.
    static constexpr float kWalkHalfWidth = 366;
    // The scales of the zoom levels 1 to 3 of a fighter's zoom request.
    static constexpr float kZoomLevelScales[] = {0.875f, 0.75f, 0.625f};

    // A screen shake that fighters' scripts ask for through an object method of this name.
    struct ShakeRequest {
        const char* method;
        ShakeAxis axis;
        float strength;
        float sustainGain;
        float rateOffset;
    };
    // The frames of a scripted shake whose argument is absent.
    static constexpr int32_t kDefaultShakeFrames = 30;
    // The shake of the object method, or null for another name.
    static const ShakeRequest* FindShakeRequest(std::string_view method);

    static BattleCamera& Instance();
    // A camera of its own (tests); the process-wide one is Instance(). Reset at the origin.
    BattleCamera();

    // Binds the fighter and background projection matrix blocks and writes the plain projections
    // into them. Both must be matrix blocks; without both the camera stays unbound and writes no
    // projection. Bound, the fighter block becomes the projection view of new objects.
    void BindProjectionConstants(ShaderParamPtr fighter, ShaderParamPtr background);
    // The zoom matrix block and the capture delta's four-float block, each optional; each replaces
    // (and releases) the one held before.
    void SetZoomProjection(ShaderParamPtr block);
    void SetCaptureDelta(ShaderParamPtr block);

    // Once per frame, frozen while the game is paused or an online match waits for the peer: a
    // frozen update keeps the views but still writes the constants.
    void Update(bool frozen);
    // Moves the camera to the point and ends tracking holds, shakes and the zoom.
    void Reset(float x, float y, float z);
    // Reset at the midpoint of the two fighters.
    void ResetToFighters();

    // A zoom asked for by side bits (1 side 0, 2 side 1): reaches the target scale over ramp
    // frames, holds for the duration and eases back over its last release frames. A duration of
    // 0 ends any zoom; requests from both sides within one frame stop the zoom where it is.
    void RequestZoom(int sideBits, uint32_t rampFrames, uint32_t durationFrames, float targetScale,
                     uint32_t releaseFrames);
    // The scale of a zoom level; 1 for a level outside 1..3.
    static float ZoomLevelScale(int level);
    void ResetZoom();
    // A shake of strength a for the frames given, sustained with gain b, its rate raised by c.
    void StartShake(ShakeAxis axis, int32_t frames, float strength, float sustainGain, float rateOffset);
    // 0 clears the tracking hold; otherwise the trackers stand still for at least that many frames.
    void HoldTracking(int32_t frames);

    // Limits the fighter's x to the walking range around the camera; answers the limited x less the
    // x passed in. Nothing is limited (answer 0) while a zoom runs.
    float PushLimit(float& x) const;
    // Whether the square of half-size r around the point lies beyond the screen edge in the last
    // fighter projection written; false while no projection is bound.
    bool ClassifyScreenEdge(const vorlin::Vec3& point, float halfSize) const;

    const ShaderParamPtr& FighterProjection() const { return fighterConstant_; }
    const ShaderParamPtr& BackgroundProjection() const { return backgroundConstant_; }
    const ShaderParamPtr& ZoomProjection() const { return zoomConstant_; }
    const ShaderParamPtr& CaptureDelta() const { return captureDeltaConstant_; }

    // The camera point of the last step, shaken.
    const vorlin::Vec3& Point() const { return point_; }
    const Tracker& MainTracker() const { return main_; }
    const vorlin::Vec3& ViewOffset() const { return viewOffset_; }
    float ZoomScale() const { return zoomScale_; }
    uint32_t ZoomFramesRemaining() const { return zoomFramesRemaining_; }
    const CameraShaker& Shaker(ShakeAxis axis) const {
        return axis == ShakeAxis::kVertical ? verticalShaker_ : horizontalShaker_;
    }
    const vorlin::Matrix4& FighterView() const { return fighterView_; }
    const vorlin::Matrix4& BackgroundView() const { return backgroundView_; }

    // The view whose matrix places battle objects on screen; new objects take it. Once the
    // projections are bound it is the fighter projection block itself, so objects follow the
    // camera every frame; before that, the identity.
    const vorlin::VrRefCountablePtr<SceneShaderMatrix>& ProjectionView() const { return projectionView_; }

private:
    // Reset's work, without its log line (the camera made at the origin says nothing).
    void MoveTo(float x, float y, float z);
    void Step();
    void Track(TrackMode mode, Tracker& tracker, float gain, float follow) const;
    void StepZoomScale();
    void WriteZoomMatrix();
    void WriteProjections() const;
    void WriteCaptureDelta(float dx, float dy, bool frozen) const;

    ShaderParamPtr fighterConstant_;
    ShaderParamPtr backgroundConstant_;
    ShaderParamPtr zoomConstant_;
    ShaderParamPtr captureDeltaConstant_;
    Tracker main_;
    Tracker zoom_;
    vorlin::Vec3 viewOffset_{0, 0, 0};
    vorlin::Vec3 point_{0, 0, 0};
    vorlin::Matrix4 fighterProjection_;
    vorlin::Matrix4 backgroundProjection_;
    vorlin::Matrix4 fighterView_;
    vorlin::Matrix4 backgroundView_;
    TrackMode zoomAnchor_ = kTrackBoth;
    int32_t zoomRequestBits_ = 0;
    float zoomScale_ = 1;
    float zoomSpeed_ = 0;
    float zoomTarget_ = 1;
    float anchorBlend_ = 0;
    float anchorBlendStep_ = 0;
    uint32_t zoomFramesRemaining_ = 0;
    uint32_t zoomReleaseFrames_ = 1;
    int32_t trackingHoldFrames_ = 0;
    bool projectionsBound_ = false;
    CameraShaker verticalShaker_;
    CameraShaker horizontalShaker_;
    // The fighter projection block once bound, else the identity.
    vorlin::VrRefCountablePtr<SceneShaderMatrix> projectionView_ =
        vorlin::VrMakeRef<SceneShaderMatrix>(kIdentityMatrix);
};

}  // namespace application
