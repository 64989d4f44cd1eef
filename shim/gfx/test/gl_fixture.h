// A device on OpenGL, offscreen, for the tests that draw.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>

#include "gfx/gfx.h"

namespace gfx::testing {

// A textured quad: position (x, y) in clip space and texture coordinate (u, v), drawn as a strip
// top-left, top-right, bottom-left, bottom-right.
struct QuadVertex {
    float x, y, u, v;
};

inline constexpr VertexElement kQuadElements[] = {
    {0, 0, DeclType::kFloat2, DeclUsage::kPosition, 0},
    {0, 8, DeclType::kFloat2, DeclUsage::kTexCoord, 0},
};

// Scales and moves the quad by vc[0] (xy scale, zw offset), depth from vc[1].x.
inline constexpr const char* kQuadVertexShader = R"(#version 330 core
uniform vec4 vc[256];
in vec4 iPosition;
in vec4 iTexCoord0;
out vec2 uv;
void main() {
    gl_Position = vec4(iPosition.xy * vc[0].xy + vc[0].zw, vc[1].x, 1.0);
    uv = iTexCoord0.xy;
}
)";

// Writes the texel to oC0 and variations of it to oC1 .. oC3 (pc[0] tints oC2).
inline constexpr const char* kQuadPixelShader = R"(#version 330 core
uniform vec4 pc[224];
uniform sampler2D s0;
in vec2 uv;
out vec4 oC0;
out vec4 oC1;
out vec4 oC2;
out vec4 oC3;
void main() {
    vec4 t = texture(s0, uv);
    oC0 = t;
    oC1 = vec4(t.g, t.b, t.r, t.a);
    oC2 = vec4(t.rgb * pc[0].rgb, t.a);
    oC3 = vec4(1.0 - t.rgb, t.a);
}
)";

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Open(128, 64); }

    void Open(int width, int height, const SystemOptions& options = {}) {
        device.reset();
        window.reset();
        system.reset();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        // Mesa's software rasteriser draws on the calling thread: its worker threads synchronise in
        // ways ThreadSanitizer cannot see, and these pictures are small.
        setenv("LP_NUM_THREADS", "0", 1);
        std::string error;
        system = System::Create(options, &error);
        ASSERT_TRUE(system) << error;
        window = system->CreateWindow("gfx test", width, height);
        ASSERT_TRUE(window);
        ASSERT_EQ(system->CreateDevice(window, PresentParams{}, &device), Result::kOk);
    }

    void TearDown() override {
        device.reset();
        window.reset();
        system.reset();
    }

    // The quad's vertex buffer, declaration and shaders, bound.
    void BindQuad() {
        QuadVertex quad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        ASSERT_EQ(device->CreateVertexBuffer(sizeof(quad), kUsageWriteOnly, Pool::kManaged, &quad_buffer), Result::kOk);
        void* data = nullptr;
        ASSERT_EQ(quad_buffer->Lock(0, 0, &data), Result::kOk);
        std::memcpy(data, quad, sizeof(quad));
        ASSERT_EQ(quad_buffer->Unlock(), Result::kOk);
        ASSERT_EQ(device->CreateVertexDeclaration(kQuadElements, &quad_declaration), Result::kOk);
        std::string log;
        ASSERT_EQ(device->CreateVertexShader(kQuadVertexShader, &quad_vs, &log), Result::kOk) << log;
        ASSERT_EQ(device->CreatePixelShader(kQuadPixelShader, &quad_ps, &log), Result::kOk) << log;
        device->SetStreamSource(0, quad_buffer, 0, sizeof(QuadVertex));
        device->SetVertexDeclaration(quad_declaration);
        device->SetVertexShader(quad_vs);
        device->SetPixelShader(quad_ps);
    }

    // Places the unit quad: x and y scale, then offset, in clip space; depth z.
    void PlaceQuad(float sx, float sy, float ox, float oy, float z = 0.5f) {
        float place[8] = {sx, sy, ox, oy, z, 0, 0, 0};
        ASSERT_EQ(device->SetVertexShaderConstants(0, place, 2), Result::kOk);
    }

    // A managed A8R8G8B8 texture of 2 x 2 texels, filled through a lock.
    TexturePtr MakeTexture(const uint32_t (&texels)[4]) {
        TexturePtr texture;
        EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, Format::kA8R8G8B8, Pool::kManaged, &texture), Result::kOk);
        LockedRect locked;
        EXPECT_EQ(texture->Lock(0, &locked), Result::kOk);
        EXPECT_EQ(locked.pitch, 8);
        for (int y = 0; y < 2; ++y) std::memcpy(locked.bits + y * locked.pitch, texels + y * 2, 8);
        EXPECT_EQ(texture->Unlock(0), Result::kOk);
        return texture;
    }

    Image Read(const SurfacePtr& surface) {
        Image image;
        EXPECT_EQ(device->ReadSurface(surface, &image), Result::kOk);
        return image;
    }

    std::unique_ptr<System> system;
    WindowPtr window;
    DevicePtr device;
    VertexBufferPtr quad_buffer;
    VertexDeclarationPtr quad_declaration;
    VertexShaderPtr quad_vs;
    PixelShaderPtr quad_ps;
};

// Channel-wise comparison of 0xAARRGGBB pixels within a tolerance.
inline ::testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance = 2) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 255), e = static_cast<int>((expected >> shift) & 255);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "pixel 0x" << actual << ", expected 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Source-alpha blending of src over dst, as (src alpha, 1 - src alpha) for every channel.
inline uint32_t BlendOver(uint32_t src, uint32_t dst) {
    float a = static_cast<float>(src >> 24) / 255.0f;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        float s = static_cast<float>((src >> shift) & 255), d = static_cast<float>((dst >> shift) & 255);
        out |= static_cast<uint32_t>(s * a + d * (1.0f - a) + 0.5f) << shift;
    }
    return out;
}

}  // namespace gfx::testing
