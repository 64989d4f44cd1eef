// Reading and writing the scene configuration's shader constant blocks as the battle's matrices
// and four-float vectors.
#pragma once

#include "base/math_util.h"
#include "scene/shader_param.h"

namespace application::battle_detail {

// The block as a matrix block, or null when it is missing or of another kind.
inline SceneShaderMatrix* MatrixBlock(const ShaderParamPtr& block) {
    return dynamic_cast<SceneShaderMatrix*>(block.Get());
}
// The block as a four-float block, or null when it is missing or of another kind.
inline SceneShaderFloat4* Float4Block(const ShaderParamPtr& block) {
    return dynamic_cast<SceneShaderFloat4*>(block.Get());
}

// A block kept only after MatrixBlock or Float4Block found it of the kind (or null), read each
// frame without checking its kind again.
inline SceneShaderMatrix* KeptMatrixBlock(const ShaderParamPtr& block) {
    return static_cast<SceneShaderMatrix*>(block.Get());
}
inline SceneShaderFloat4* KeptFloat4Block(const ShaderParamPtr& block) {
    return static_cast<SceneShaderFloat4*>(block.Get());
}

// The block's matrix, row after row.
inline vorlin::Matrix4 ReadMatrix(const SceneShaderMatrix& block) {
    vorlin::Matrix4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m.m[i][j] = block.value[4 * i + j];
    return m;
}

inline void WriteMatrix(SceneShaderMatrix& block, const vorlin::Matrix4& m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) block.value[4 * i + j] = m.m[i][j];
}

}  // namespace application::battle_detail
