// Small math of the engine library. Matrices follow the Direct3D conventions: a point is a row
// vector transformed as v' = v * M, so a * b applies a first. Uploaded as shader constants row by
// row (register n holds row n), a shader computes v * M as
// `mat4(vc[n], vc[n + 1], vc[n + 2], vc[n + 3]) * v`.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorlin {

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // identity
};

// An axis-aligned box of clip space (x to the right, y up, after the perspective divide). It starts
// empty; Whole() reaches past every target.
struct ClipBox {
    float minX = std::numeric_limits<float>::infinity(), minY = std::numeric_limits<float>::infinity();
    float maxX = -std::numeric_limits<float>::infinity(), maxY = -std::numeric_limits<float>::infinity();

    static ClipBox Whole() {
        constexpr float kFar = std::numeric_limits<float>::max();
        return {-kFar, -kFar, kFar, kFar};
    }
    bool IsEmpty() const { return !(minX <= maxX && minY <= maxY); }
    void AddPoint(float x, float y) {
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    void Add(const ClipBox& other) {
        if (other.IsEmpty()) return;
        AddPoint(other.minX, other.minY);
        AddPoint(other.maxX, other.maxY);
    }
};

inline float Clamp(float x, float low, float high) { return std::min(std::max(x, low), high); }
inline float FloorF(float x) { return std::floor(x); }

inline Vec3 Vec3Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Vec3Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Vec3Mul(const Vec3& a, const Vec3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline Vec3 Vec3Scaled(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// out = a * b. out may alias a or b.
void MatrixMultiplyInto(Matrix4& out, const Matrix4& a, const Matrix4& b);
// out = m^-1; answers false and leaves out unchanged when m is singular.
bool MatrixInverse(Matrix4& out, const Matrix4& m);
// out = v * m.
void Vec4Transform(Vec4& out, const Vec4& v, const Matrix4& m);
// out = (v, 1) * m for a point given by three coordinates.
void TransformVector4(Vec4& out, const Vec3& v, const Matrix4& m);

// a * b: a applied first.
inline Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    MatrixMultiplyInto(out, a, b);
    return out;
}
// v * m.
inline Vec4 Vec4Transformed(const Vec4& v, const Matrix4& m) {
    Vec4 out;
    Vec4Transform(out, v, m);
    return out;
}
Matrix4 MatrixTranspose(const Matrix4& m);
Matrix4 MatrixTranslation(float x, float y, float z);
Matrix4 MatrixScaling(float x, float y, float z);
// Rotation about z by `angle` radians: +x turns towards +y.
Matrix4 MatrixRotationZ(float angle);
// Left-handed orthographic projection of the box [left, right] x [bottom, top] x [near, far] onto
// clip space x, y in -1..1 and depth 0..1.
Matrix4 MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float nearZ, float farZ);
// Right-handed orthographic projection of the same box: as the left-handed one with depth running
// the other way (the view looks down -z). The box must have extent on every axis.
Matrix4 MatrixOrthoOffCenterRH(float left, float right, float bottom, float top, float nearZ, float farZ);

}  // namespace vorlin
