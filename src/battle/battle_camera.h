// The battle camera as the script host reaches it: resets to a point, and holds the shader blocks
// that carry its projections. Following the fighters, zooms, shakes and the matrices it writes
// into its blocks come with the battle rules.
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

private:
    BattleCamera() = default;

    std::array<float, 3> point_ = {};
    ShaderParamPtr fighterProjection_;
    ShaderParamPtr backgroundProjection_;
    ShaderParamPtr zoomProjection_;
    ShaderParamPtr captureDelta_;
};

}  // namespace application
