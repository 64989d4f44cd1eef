// The battle camera as the script host and the animation objects reach it: resets to a point,
// holds the shader blocks that carry its projections and the view that places battle objects on
// screen, and takes zoom requests. Following the fighters, zooming, shakes and the matrices it
// writes into its blocks come with the battle rules; until then the view is the identity and a
// zoom request is only remembered.
#pragma once

#include <array>

#include "scene/shader_param.h"

namespace application {

class BattleCamera {
public:
    static BattleCamera& Instance();

    // Moves the camera to the point and clears velocities, shakes and zoom.
    void Reset(float x, float y, float z) { point_ = {x, y, z}; }
    const std::array<float, 3>& Point() const { return point_; }

    // The matrix blocks of the fighters' and the background's projections.
    void BindProjectionConstants(ShaderParamPtr fighter, ShaderParamPtr background) {
        fighterProjection_ = std::move(fighter);
        backgroundProjection_ = std::move(background);
    }
    // The zoom projection's matrix block and the capture delta's four-float block; each replaces
    // (and releases) the one held before.
    void SetZoomProjection(ShaderParamPtr block) { zoomProjection_ = std::move(block); }
    void SetCaptureDelta(ShaderParamPtr block) { captureDelta_ = std::move(block); }

    const ShaderParamPtr& FighterProjection() const { return fighterProjection_; }
    const ShaderParamPtr& BackgroundProjection() const { return backgroundProjection_; }
    const ShaderParamPtr& ZoomProjection() const { return zoomProjection_; }
    const ShaderParamPtr& CaptureDelta() const { return captureDelta_; }

    // The view whose matrix places battle objects on screen; new objects take it.
    const vorlin::VrRefCountablePtr<SceneShaderMatrix>& ProjectionView() const { return projectionView_; }

    // A zoom towards the sides of the mask (1, 2 or 3).
    struct ZoomRequest {
        int sideMask = 0;
        int easeInFrames = 0;
        int durationFrames = 0;
        float scale = 1.0f;
        int easeOutFrames = 0;
    };
    void RequestZoom(int sideMask, int easeInFrames, int durationFrames, float scale, int easeOutFrames) {
        lastZoom_ = {sideMask, easeInFrames, durationFrames, scale, easeOutFrames};
    }
    const ZoomRequest& LastZoomRequest() const { return lastZoom_; }

private:
    BattleCamera() = default;

    std::array<float, 3> point_ = {};
    ShaderParamPtr fighterProjection_;
    ShaderParamPtr backgroundProjection_;
    ShaderParamPtr zoomProjection_;
    ShaderParamPtr captureDelta_;
    vorlin::VrRefCountablePtr<SceneShaderMatrix> projectionView_ =
        vorlin::VrMakeRef<SceneShaderMatrix>(kIdentityMatrix);
    ZoomRequest lastZoom_;
};

}  // namespace application
