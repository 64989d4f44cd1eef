// Geometry of the UI movie kit: the 2x3 matrix that places what a movie draws, the colour
// transform that tints it, and the viewport a display draws into.
#pragma once

#include <algorithm>
#include <cstdint>

namespace uikit {

// x' = m00 x + m01 y + m02 and y' = m10 x + m11 y + m12.
struct Matrix2x3 {
    float m[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};

    // The point after the matrix.
    void apply(float x, float y, float& out_x, float& out_y) const {
        out_x = m[0][0] * x + m[0][1] * y + m[0][2];
        out_y = m[1][0] * x + m[1][1] * y + m[1][2];
    }
};

// a * b applies b first.
inline Matrix2x3 operator*(const Matrix2x3& a, const Matrix2x3& b) {
    Matrix2x3 r;
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 3; ++col) {
            r.m[row][col] = a.m[row][0] * b.m[0][col] + a.m[row][1] * b.m[1][col];
        }
        r.m[row][2] += a.m[row][2];
    }
    return r;
}

// A colour transform: each channel (r, g, b, a) becomes channel * mul + add, with add in 0..255
// units, clamped to 0..255.
struct ColorXform {
    float mul[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float add[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // The transformed colour of an ARGB value.
    uint32_t apply(uint32_t argb) const {
        const int shift[4] = {16, 8, 0, 24};  // r, g, b, a in ARGB
        uint32_t out = 0;
        for (int i = 0; i < 4; ++i) {
            const float channel = static_cast<float>((argb >> shift[i]) & 0xFFu);
            const float value = std::clamp(channel * mul[i] + add[i], 0.0f, 255.0f);
            out |= static_cast<uint32_t>(value + 0.5f) << shift[i];
        }
        return out;
    }

    // The child's transform seen through its parent's: the child applies first.
    static ColorXform concat(const ColorXform& parent, const ColorXform& child) {
        ColorXform r;
        for (int i = 0; i < 4; ++i) {
            r.mul[i] = parent.mul[i] * child.mul[i];
            r.add[i] = parent.mul[i] * child.add[i] + parent.add[i];
        }
        return r;
    }
};

// The part of the render target a display draws into.
struct Viewport {
    static constexpr uint32_t kScissorValid = 0x4;
    int buf_w = 0, buf_h = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int sc_left = 0, sc_top = 0, sc_width = 0, sc_height = 0;
    float scale = 1.0f, aspect = 1.0f;
    uint32_t flags = 0;
};

}  // namespace uikit
