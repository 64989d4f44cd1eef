// 4x4 matrices in the row-vector convention the engine draws with: a point is a row vector and is
// transformed as v * M, so Multiply(a, b) applies a first, then b. Uploaded as shader constants
// row by row (register n holds row n), a shader computes v * M as
// `mat4(vc[n], vc[n + 1], vc[n + 2], vc[n + 3]) * v`.
#pragma once

#include <cmath>

namespace gfx {

struct Vector4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // identity
};

inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return out;
}

inline Matrix Transpose(const Matrix& a) {
    Matrix out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.m[r][c] = a.m[c][r];
    return out;
}

inline Vector4 Transform(const Vector4& v, const Matrix& a) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    for (int c = 0; c < 4; ++c) out[c] = in[0] * a.m[0][c] + in[1] * a.m[1][c] + in[2] * a.m[2][c] + in[3] * a.m[3][c];
    return {out[0], out[1], out[2], out[3]};
}

inline Matrix Translation(float x, float y, float z) {
    Matrix out;
    out.m[3][0] = x;
    out.m[3][1] = y;
    out.m[3][2] = z;
    return out;
}

inline Matrix Scaling(float x, float y, float z) {
    Matrix out;
    out.m[0][0] = x;
    out.m[1][1] = y;
    out.m[2][2] = z;
    return out;
}

// Rotation about z by `angle` radians: +x turns towards +y.
inline Matrix RotationZ(float angle) {
    Matrix out;
    float c = std::cos(angle), s = std::sin(angle);
    out.m[0][0] = c;
    out.m[0][1] = s;
    out.m[1][0] = -s;
    out.m[1][1] = c;
    return out;
}

// Left-handed orthographic projection of the box [left, right] x [bottom, top] x [near, far] onto
// clip space x, y in -1..1 and depth 0..1.
inline Matrix OrthoOffCenterLH(float left, float right, float bottom, float top, float near_z, float far_z) {
    Matrix out;
    out.m[0][0] = 2.0f / (right - left);
    out.m[1][1] = 2.0f / (top - bottom);
    out.m[2][2] = 1.0f / (far_z - near_z);
    out.m[3][0] = (left + right) / (left - right);
    out.m[3][1] = (top + bottom) / (bottom - top);
    out.m[3][2] = near_z / (near_z - far_z);
    return out;
}

}  // namespace gfx
