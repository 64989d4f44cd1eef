// Small math of the engine library. Matrices follow the Direct3D conventions: row vectors,
// v' = v * M, and a * b applies a first.
#pragma once

#include <algorithm>
#include <cmath>

namespace vorlin {

struct Vec3 {
    float x, y, z;
};

struct Vec4 {
    float x, y, z, w;
};

struct Matrix4 {
    float m[4][4];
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

}  // namespace vorlin
