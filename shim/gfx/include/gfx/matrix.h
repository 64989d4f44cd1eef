// The stand-in's 4x4 matrices: the foundation's row-vector matrix math under the stand-in's names.
// A point is a row vector transformed as v * M, so Multiply(a, b) applies a first, then b.
#pragma once

#include "base/math_util.h"

namespace gfx {

using Vector4 = vorlin::Vec4;
using Matrix = vorlin::Matrix4;

inline Matrix Multiply(const Matrix& a, const Matrix& b) { return vorlin::MatrixMultiply(a, b); }
inline Matrix Transpose(const Matrix& a) { return vorlin::MatrixTranspose(a); }
inline Vector4 Transform(const Vector4& v, const Matrix& a) { return vorlin::Vec4Transformed(v, a); }
inline Matrix Translation(float x, float y, float z) { return vorlin::MatrixTranslation(x, y, z); }
inline Matrix Scaling(float x, float y, float z) { return vorlin::MatrixScaling(x, y, z); }
inline Matrix RotationZ(float angle) { return vorlin::MatrixRotationZ(angle); }
inline Matrix OrthoOffCenterLH(float left, float right, float bottom, float top, float near_z, float far_z) {
    return vorlin::MatrixOrthoOffCenterLH(left, right, bottom, top, near_z, far_z);
}

}  // namespace gfx
