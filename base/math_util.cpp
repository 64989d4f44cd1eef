// The matrix products, the inverse and the matrix builders of the engine's small math.
#include "base/math_util.h"

namespace vorlin {

// The product is built in r and copied at the end: with out aliasing a or b, storing entries at
// once would spoil the operands of later ones.
void MatrixMultiplyInto(Matrix4& out, const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    out = r;
}

// Gauss-Jordan elimination with partial pivoting, in double for accuracy.
bool MatrixInverse(Matrix4& out, const Matrix4& m) {
    // The left half starts as m and the right half as the identity; the row steps that reduce the
    // left half to the identity turn the right half into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The largest entry left in the column is zero, so no row can supply a pivot; out has not
        // been written yet.
        if (a[pivot][col] == 0.0) return false;
        std::swap(a[col], a[pivot]);
        double inv = 1.0 / a[col][col];
        for (double& x : a[col]) x *= inv;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            // Copied because the row update clears a[r][col] part-way, while the later columns
            // still need the old factor.
            double f = a[r][col];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = static_cast<float>(a[i][j + 4]);
    return true;
}

void Vec4Transform(Vec4& out, const Vec4& v, const Matrix4& m) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
    out = {r[0], r[1], r[2], r[3]};
}

// With w = 1 the last row of m counts in full: (1, 2, 3) under MatrixTranslation(10, 0, 0) gives
// (11, 2, 3, 1).
void TransformVector4(Vec4& out, const Vec3& v, const Matrix4& m) { Vec4Transform(out, {v.x, v.y, v.z, 1.0f}, m); }

Matrix4 MatrixTranspose(const Matrix4& m) {
    Matrix4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = m.m[j][i];
    return out;
}

Matrix4 MatrixTranslation(float x, float y, float z) {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

Matrix4 MatrixScaling(float x, float y, float z) {
    return {{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, z, 0}, {0, 0, 0, 1}}};
}

Matrix4 MatrixRotationZ(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
}

// For left 0 and right 800 the x scale is 0.0025 and the offset -1, so 0 lands on -1 and 800 on 1.
// The bounds of an axis must differ, as their difference is a divisor.
Matrix4 MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float nearZ, float farZ) {
    return {{{2.0f / (right - left), 0, 0, 0},
             {0, 2.0f / (top - bottom), 0, 0},
             {0, 0, 1.0f / (farZ - nearZ), 0},
             {(left + right) / (left - right), (top + bottom) / (bottom - top), nearZ / (nearZ - farZ), 1}}};
}

// With near 1 and far 11, z = -1 gives 0.1 - 0.1 = 0 and z = -11 gives 1.1 - 0.1 = 1.
Matrix4 MatrixOrthoOffCenterRH(float left, float right, float bottom, float top, float nearZ, float farZ) {
    return {{{2.0f / (right - left), 0, 0, 0},
             {0, 2.0f / (top - bottom), 0, 0},
             {0, 0, 1.0f / (nearZ - farZ), 0},
             {(left + right) / (left - right), (top + bottom) / (bottom - top), nearZ / (nearZ - farZ), 1}}};
}

}  // namespace vorlin
