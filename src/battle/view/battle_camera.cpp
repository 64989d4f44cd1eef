// The battle camera: tracking, zoom, shakes, the walking limit and the matrices it writes.
#include "battle/view/battle_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "base/debug_log.h"
#include "base/installable.h"
#include "battle/view/shader_blocks.h"

namespace application {

namespace {

using battle_detail::Float4Block;
using battle_detail::KeptFloat4Block;
using battle_detail::KeptMatrixBlock;
using battle_detail::MatrixBlock;
using battle_detail::ReadMatrix;
using battle_detail::WriteMatrix;

constinit vorlin::InstallSlot<BattleCameraSubjects> installedSubjects;

using vorlin::Matrix4;
using vorlin::Vec3;

// The view boxes of the two projections, in world units: left, right, bottom, top.
constexpr float kFighterBox[4] = {-480, 480, -81, 459};
constexpr float kBackgroundBox[4] = {-640, 640, -76, 644};
constexpr float kDepthNear = -1;
constexpr float kDepthFar = 1;
// The half-pixel correction applied before either projection.
constexpr Vec3 kHalfPixel = {-0.5f, 0.5f, 1.0f};
// The background moves this much faster than the fighters.
constexpr float kBackgroundParallax = 1.5f;
// The capture delta is in screen halves: 960 x 540 world units.
constexpr float kCaptureWidth = 960;
constexpr float kCaptureHeight = 540;

// Tracking: the margins around the main tracker within which the fighters may move freely, and
// the gains of the two trackers. A target step shorter than 8 units is taken at once.
constexpr float kMarginRight = 213;
constexpr float kMarginLeft = -213;
constexpr float kMarginTop = 286;
constexpr float kMarginBottom = 143;
constexpr float kMainGain = 0.25f;
constexpr float kMainFollow = 0.25f;
constexpr float kZoomGain = 0.5f;
constexpr float kZoomFollow = 0.5f;
constexpr float kSnapDistanceSquared = 64;

// The zoom matrix's offset towards the zoom anchor, and its lift as the scale shrinks.
constexpr float kZoomShiftX = 3.0f / 1280;
constexpr float kZoomShiftY = 3.0f / 720;
constexpr float kZoomLift = 0.31666666666666665f;
constexpr uint32_t kZoomReleaseAfterReset = 4;

// Shake envelopes: the amplitude rises to 16a, settles at 12a; the rate rises to 0.625 and settles
// at 0.875 + c.
constexpr float kAmplitudePeakPerStrength = 16;
constexpr float kAmplitudeSustainPerStrength = 12;
constexpr float kAmplitudeAttackGain = 0.5f;
constexpr float kAmplitudeSustainGain = 0.0625f;
constexpr float kRatePeak = 0.625f;
constexpr float kRateSustain = 0.875f;
constexpr float kRateAttackGain = 1;
constexpr float kRateReleaseGain = 0.015625f;

// The shakes of fighters' object methods: vertical ones sustain with gain 1/4, horizontal ones
// with 1/8 and a faster rate. "Opt_09" also makes the crowd quake.
constexpr BattleCamera::ShakeRequest kShakeRequests[] = {
    {"Opt_44", BattleCamera::ShakeAxis::kVertical, 0.5f, 0.25f, 0},
    {"Opt_09", BattleCamera::ShakeAxis::kVertical, 1.0f, 0.25f, 0},
    {"Opt_45", BattleCamera::ShakeAxis::kVertical, 1.5f, 0.25f, 0},
    {"Opt_18", BattleCamera::ShakeAxis::kHorizontal, 0.5f, 0.125f, 0.03125f},
    {"Opt_19", BattleCamera::ShakeAxis::kHorizontal, 1.0f, 0.125f, 0.03125f},
    {"Opt_20", BattleCamera::ShakeAxis::kHorizontal, 1.5f, 0.125f, 0.03125f},
};

// A square beyond this clip-space coordinate lies past the screen edge.
constexpr float kScreenEdge = 0.889f;

float Clamp01(float x) { return vorlin::Clamp(x, 0, 1); }

// The half-pixel correction followed by the orthographic view of the box.
Matrix4 Projection(const float (&box)[4]) {
    return vorlin::MatrixMultiply(vorlin::MatrixTranslation(kHalfPixel.x, kHalfPixel.y, kHalfPixel.z),
                                  vorlin::MatrixOrthoOffCenterRH(box[0], box[1], box[2], box[3], kDepthNear, kDepthFar));
}

// The identity whose translation row holds (x, y, 0).
Matrix4 ViewAt(float x, float y) { return vorlin::MatrixTranslation(x, y, 0); }

// The tracker's position floored and held within the view extent (z = 0).
Vec3 ClampView(const Vec3& position) {
    return {vorlin::Clamp(vorlin::FloorF(position.x), BattleCamera::kViewLeft, BattleCamera::kViewRight),
            vorlin::Clamp(vorlin::FloorF(position.y), BattleCamera::kViewBottom, BattleCamera::kViewTop), 0};
}

// One axis of a shake: the base point moves away from a near limit by the amplitude, and the
// shaken coordinate stays within the limits.
float Shake(float coordinate, const CameraShaker& shaker, float low, float high) {
    const float amplitude = shaker.amplitude.value;
    float base = coordinate;
    if (coordinate - amplitude < low)
        base = coordinate + amplitude;
    else if (coordinate + amplitude > high)
        base = coordinate - amplitude;
    return vorlin::Clamp(std::cos(std::numbers::pi_v<float> * shaker.phase) * amplitude + base, low, high);
}

// Whether the value has reached the level in the direction of the step.
bool Reached(float value, float level, float step) { return step > 0 ? value >= level : value <= level; }

}  // namespace

Vec3 BattleCameraSubjects::FighterPosition(int) const { return {0, 0, 0}; }

void BattleCameraSubjects::VibrateForShake(int) {}

bool BattleCameraSubjects::IsDemonstrationShown() const { return false; }

BattleCameraSubjects& BattleCameraSubjects::Instance() { return installedSubjects.Get(); }

void BattleCameraSubjects::Install(BattleCameraSubjects* subjects) { installedSubjects.Install(subjects); }

void ShakeEnvelope::Start(int32_t frames, float peakLevel, float sustainLevel, float attack, float sustainRate,
                          float release) {
    peak = peakLevel;
    sustain = sustainLevel;
    attackGain = attack;
    sustainGain = sustainRate;
    releaseGain = release;
    framesLeft = frames;
    attacking = true;
    finished = false;
    step = (peak - value) * attackGain;
}

void ShakeEnvelope::Step() {
    value += step;
    if (framesLeft == 0) {
        if (Reached(value, 0, step)) {
            value = 0;
            step = 0;
            finished = true;
        }
        return;
    }
    if (--framesLeft == 0) {
        attacking = false;
        step = -value * releaseGain;
    } else if (attacking) {
        if (Reached(value, peak, step)) {
            attacking = false;
            value = peak;
            step = (sustain - peak) * sustainGain;
        }
    } else if (Reached(value, sustain, step)) {
        value = sustain;
    }
}

void CameraShaker::Step() {
    amplitude.Step();
    rate.Step();
    phase += rate.value;
    if (phase > 1)
        phase -= 2;
    else if (phase < -1)
        phase += 2;
}

BattleCamera& BattleCamera::Instance() {
    static BattleCamera instance;
    return instance;
}

BattleCamera::BattleCamera()
    : fighterProjection_(Projection(kFighterBox)), backgroundProjection_(Projection(kBackgroundBox)) {
    MoveTo(0, 0, 0);
}

void BattleCamera::BindProjectionConstants(ShaderParamPtr fighter, ShaderParamPtr background) {
    SceneShaderMatrix* fighterBlock = MatrixBlock(fighter);
    SceneShaderMatrix* backgroundBlock = MatrixBlock(background);
    projectionsBound_ = fighterBlock && backgroundBlock;
    fighterConstant_ = projectionsBound_ ? std::move(fighter) : ShaderParamPtr();
    backgroundConstant_ = projectionsBound_ ? std::move(background) : ShaderParamPtr();
    projectionView_ = projectionsBound_ ? vorlin::VrRefCountablePtr<SceneShaderMatrix>(fighterBlock)
                                        : vorlin::VrMakeRef<SceneShaderMatrix>(kIdentityMatrix);
    if (!projectionsBound_) return;
    WriteMatrix(*fighterBlock, fighterProjection_);
    WriteMatrix(*backgroundBlock, backgroundProjection_);
}

void BattleCamera::SetZoomProjection(ShaderParamPtr block) {
    zoomConstant_ = MatrixBlock(block) ? std::move(block) : ShaderParamPtr();
}

void BattleCamera::SetCaptureDelta(ShaderParamPtr block) {
    captureDeltaConstant_ = Float4Block(block) ? std::move(block) : ShaderParamPtr();
}

// The views move only when not frozen; the constants are written either way.
void BattleCamera::Update(bool frozen) {
    const float tx = fighterView_.m[3][0];
    const float ty = fighterView_.m[3][1];
    if (!frozen) Step();
    WriteProjections();
    WriteCaptureDelta(fighterView_.m[3][0] - tx, fighterView_.m[3][1] - ty, frozen);
}

// Shakers, trackers, the zoom, then the camera point and the views. The zoom matrix and the view
// offset take the point before the shake, the views after it.
void BattleCamera::Step() {
    zoomRequestBits_ = 0;
    verticalShaker_.Step();
    horizontalShaker_.Step();
    if (trackingHoldFrames_ != 0) {
        --trackingHoldFrames_;
        main_.velocity = zoom_.velocity = {0, 0, 0};
    } else {
        Track(kTrackBoth, main_, kMainGain, kMainFollow);
        if (zoomFramesRemaining_ != 0)
            Track(zoomAnchor_, zoom_, kZoomGain, kZoomFollow);
        else
            zoom_ = main_;
    }
    if (zoomFramesRemaining_ != 0) --zoomFramesRemaining_;
    StepZoomScale();

    point_ = vorlin::Vec3Add(vorlin::Vec3Scaled(ClampView(main_.position), 1 - anchorBlend_),
                             vorlin::Vec3Scaled(ClampView(zoom_.position), anchorBlend_));
    viewOffset_ = {-vorlin::FloorF(point_.x), -vorlin::FloorF(point_.y), 0};
    WriteZoomMatrix();

    if (verticalShaker_.IsShaking()) point_.y = Shake(point_.y, verticalShaker_, kViewBottom, kViewTop);
    if (horizontalShaker_.IsShaking()) point_.x = Shake(point_.x, horizontalShaker_, kViewLeft, kViewRight);
    fighterView_ = ViewAt(-vorlin::FloorF(point_.x), -vorlin::FloorF(point_.y));
    backgroundView_ =
        ViewAt(-vorlin::FloorF(kBackgroundParallax * point_.x), -vorlin::FloorF(kBackgroundParallax * point_.y));
}

// Moves the tracker towards keeping the fighters within the margins (none when one side alone is
// followed).
void BattleCamera::Track(TrackMode mode, Tracker& tracker, float gain, float follow) const {
    const BattleCameraSubjects& subjects = BattleCameraSubjects::Instance();
    Vec3 u = vorlin::Vec3Sub(subjects.FighterPosition(0), tracker.position);
    Vec3 w = vorlin::Vec3Sub(subjects.FighterPosition(1), tracker.position);
    if (mode == kTrackSide0) w = u;
    if (mode == kTrackSide1) u = w;
    const bool margins = mode == kTrackBoth;
    const float dx = std::max(std::max(u.x, w.x) - (margins ? kMarginRight : 0), 0.0f) +
                     std::min(std::min(u.x, w.x) - (margins ? kMarginLeft : 0), 0.0f);
    const float dy = std::max(std::max(u.y, w.y) - (margins ? kMarginTop : 0), 0.0f) +
                     std::min(std::min(u.y, w.y) - (margins ? kMarginBottom : 0), 0.0f);
    const Vec3 target = {dx * gain, dy * gain, 0};
    if (target.x * target.x + target.y * target.y + target.z * target.z < kSnapDistanceSquared)
        tracker.velocity = target;
    else
        tracker.velocity = vorlin::Vec3Add(tracker.velocity,
                                           vorlin::Vec3Scaled(vorlin::Vec3Sub(target, tracker.velocity), follow));
    tracker.position = vorlin::Vec3Add(tracker.position, tracker.velocity);
}

// The scale moves by its speed up to the target, and eases back to 1 over the release frames.
void BattleCamera::StepZoomScale() {
    float scale = zoomScale_ + zoomSpeed_;
    if ((zoomSpeed_ > 0 && scale >= zoomTarget_) || (zoomSpeed_ < 0 && scale <= zoomTarget_)) {
        zoomSpeed_ = 0;
        scale = zoomTarget_;
    }
    const uint32_t release = std::max<uint32_t>(zoomReleaseFrames_, 1);
    const float r = static_cast<float>(std::min(zoomFramesRemaining_, release)) / static_cast<float>(release);
    anchorBlend_ = std::min(anchorBlend_ + anchorBlendStep_, r);
    const float floorScale = 1 - r + zoomTarget_ * r;
    if (scale < floorScale) {
        zoomSpeed_ = 0;
        scale = floorScale;
    }
    zoomScale_ = scale;
}

// Scaling by the zoom scale, shifted towards the zoom anchor within 1 - scale.
void BattleCamera::WriteZoomMatrix() {
    SceneShaderMatrix* block = KeptMatrixBlock(zoomConstant_);
    if (!block) return;
    const float limit = 1 - zoomScale_;
    float hx = (point_.x - zoom_.position.x) * anchorBlend_ * kZoomShiftX;
    float hy = (point_.y - zoom_.position.y) * anchorBlend_ * kZoomShiftY - (1 - 1 / zoomScale_) * kZoomLift;
    hx = std::min(std::max(hx, -limit), limit);
    hy = std::min(std::max(hy, -limit), limit);
    Matrix4 zoom = vorlin::MatrixScaling(zoomScale_, zoomScale_, 0);
    zoom.m[3][0] = -hx;
    zoom.m[3][1] = -hy;
    WriteMatrix(*block, zoom);
}

void BattleCamera::WriteProjections() const {
    if (!projectionsBound_) return;
    WriteMatrix(*KeptMatrixBlock(fighterConstant_), vorlin::MatrixMultiply(fighterView_, fighterProjection_));
    WriteMatrix(*KeptMatrixBlock(backgroundConstant_), vorlin::MatrixMultiply(backgroundView_, backgroundProjection_));
}

// How far the fighter view moved this frame in screen halves, and whether it could move at all.
void BattleCamera::WriteCaptureDelta(float dx, float dy, bool frozen) const {
    SceneShaderFloat4* block = KeptFloat4Block(captureDeltaConstant_);
    if (!block) return;
    block->value = {-dx / kCaptureWidth, dy / kCaptureHeight, frozen ? 0.0f : 1.0f, 0};
}

void BattleCamera::Reset(float x, float y, float z) {
    vorlin::DebugLog(vorlin::kLogWarning) << "BattleCamera: reset";
    vorlin::DebugLog(vorlin::kLogWarning).WriteFloat(x).WriteFloat(y) << "\n";
    MoveTo(x, y, z);
}

void BattleCamera::MoveTo(float x, float y, float z) {
    verticalShaker_ = {};
    horizontalShaker_ = {};
    main_ = {{x, y, z}, {0, 0, 0}};
    trackingHoldFrames_ = 0;
    ResetZoom();
    point_ = ClampView(main_.position);
    viewOffset_ = {-point_.x, -point_.y, 0};
}

void BattleCamera::ResetToFighters() {
    const BattleCameraSubjects& subjects = BattleCameraSubjects::Instance();
    const Vec3 middle = vorlin::Vec3Scaled(vorlin::Vec3Add(subjects.FighterPosition(0), subjects.FighterPosition(1)), 0.5f);
    Reset(middle.x, middle.y, middle.z);
}

void BattleCamera::ResetZoom() {
    zoom_ = main_;
    zoomScale_ = zoomTarget_ = 1;
    zoomAnchor_ = kTrackBoth;
    zoomRequestBits_ = 0;
    zoomSpeed_ = 0;
    anchorBlend_ = anchorBlendStep_ = 0;
    zoomFramesRemaining_ = 0;
    zoomReleaseFrames_ = kZoomReleaseAfterReset;
}

void BattleCamera::RequestZoom(int sideBits, uint32_t rampFrames, uint32_t durationFrames, float targetScale,
                               uint32_t releaseFrames) {
    if (durationFrames == 0) {
        ResetZoom();
        return;
    }
    const uint32_t ramp = std::max<uint32_t>(rampFrames, 1);
    const uint32_t release = std::max<uint32_t>(releaseFrames, 1);
    zoomRequestBits_ |= sideBits & 3;
    if (zoomRequestBits_ == 3) {
        zoomFramesRemaining_ = std::min(zoomReleaseFrames_, zoomFramesRemaining_);
        zoomReleaseFrames_ = release;
        zoomSpeed_ = 0;
        anchorBlendStep_ = 0;
        return;
    }
    zoomAnchor_ = zoomRequestBits_ == 1 ? kTrackSide0 : zoomRequestBits_ == 2 ? kTrackSide1 : kTrackBoth;
    zoomTarget_ = targetScale;
    zoomReleaseFrames_ = release;
    zoomFramesRemaining_ = durationFrames;
    zoomSpeed_ = (targetScale - zoomScale_) / static_cast<float>(ramp);
    anchorBlendStep_ = 1 / static_cast<float>(ramp);
}

const BattleCamera::ShakeRequest* BattleCamera::FindShakeRequest(std::string_view method) {
    for (const ShakeRequest& request : kShakeRequests)
        if (method == request.method) return &request;
    return nullptr;
}

float BattleCamera::ZoomLevelScale(int level) {
    return level >= 1 && level <= 3 ? kZoomLevelScales[level - 1] : 1.0f;
}

// The release gain of the amplitude is 1 / (16a) within 0..1; a strength of 0 or less has no peak
// to fall from and releases at once (gain 1) instead of dividing by zero. Negative frames count as
// 0 (the shake releases at once).
void BattleCamera::StartShake(ShakeAxis axis, int32_t frames, float strength, float sustainGain, float rateOffset) {
    CameraShaker& shaker = axis == ShakeAxis::kVertical ? verticalShaker_ : horizontalShaker_;
    frames = std::max(frames, 0);
    const float peak = kAmplitudePeakPerStrength * strength;
    shaker.phase = 0;
    shaker.amplitude.Start(frames, std::max(peak, 0.0f), std::max(kAmplitudeSustainPerStrength * strength, 0.0f),
                           kAmplitudeAttackGain, kAmplitudeSustainGain, peak > 0 ? Clamp01(1 / peak) : 1.0f);
    shaker.rate.Start(frames, kRatePeak, std::max(rateOffset + kRateSustain, 0.0f), kRateAttackGain,
                      Clamp01(sustainGain), kRateReleaseGain);
    BattleCameraSubjects& subjects = BattleCameraSubjects::Instance();
    if (subjects.IsDemonstrationShown()) return;
    subjects.VibrateForShake(0);
    subjects.VibrateForShake(1);
}

void BattleCamera::HoldTracking(int32_t frames) {
    if (frames == 0)
        trackingHoldFrames_ = 0;
    else if (trackingHoldFrames_ < frames)
        trackingHoldFrames_ = frames;
}

float BattleCamera::PushLimit(float& x) const {
    if (zoomFramesRemaining_ != 0) return 0;
    const float cameraX = -viewOffset_.x;
    const float passed = x;
    x = vorlin::Clamp(x, cameraX - kWalkHalfWidth, cameraX + kWalkHalfWidth);
    return x - passed;
}

// The upper-right corner left of or below the screen, or the lower-left corner right of or above it.
bool BattleCamera::ClassifyScreenEdge(const Vec3& point, float halfSize) const {
    const SceneShaderMatrix* block = KeptMatrixBlock(fighterConstant_);
    if (!projectionsBound_ || !block) return false;
    const Matrix4 projection = ReadMatrix(*block);
    vorlin::Vec4 high;
    vorlin::Vec4 low;
    vorlin::TransformVector4(high, {point.x + halfSize, point.y + halfSize, point.z}, projection);
    vorlin::TransformVector4(low, {point.x - halfSize, point.y - halfSize, point.z}, projection);
    return high.x < -kScreenEdge || high.y < -kScreenEdge || low.x > kScreenEdge || low.y > kScreenEdge;
}

}  // namespace application
