// Shader parameter blocks as the scene configuration makes them, for the tests of what the battle
// writes into them, and their values read back.
#pragma once

#include <array>

#include "scene/shader_param.h"

namespace gravnor_test {

// How close a written float must come to the expected one.
inline constexpr float kTolerance = 1e-5f;

inline application::ShaderParamPtr NewMatrixBlock() {
    return application::ShaderParamPtr(new application::SceneShaderMatrix(application::kIdentityMatrix),
                                       vorlin::kAdoptRef);
}

inline application::ShaderParamPtr NewFloat4Block() {
    return application::ShaderParamPtr(new application::SceneShaderFloat4(application::kFloat4Default),
                                       vorlin::kAdoptRef);
}

inline std::array<float, 16>& MatrixOf(const application::ShaderParamPtr& block) {
    return static_cast<application::SceneShaderMatrix*>(block.Get())->value;
}

inline std::array<float, 4>& Float4Of(const application::ShaderParamPtr& block) {
    return static_cast<application::SceneShaderFloat4*>(block.Get())->value;
}

}  // namespace gravnor_test
