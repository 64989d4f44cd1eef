// Devices of the device layer for tests: on the stand-in's recording back end (no window system,
// no OpenGL) or on OpenGL offscreen, with a textured-quad shader pair in the engine's terms.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "engine/platform/device_impl_local.h"
#include "gfx/gfx.h"
#include "gfx/recording.h"
#include "gl_fixture.h"

namespace gravnor_test {

using vorlin::platform::DeviceImpl;
using vorlin::platform::WindowSettings;

// A windowed device of a small screen target, so that pictures stay cheap.
inline WindowSettings SmallSettings(int width = 64, int height = 64) {
    WindowSettings settings;
    settings.screenTargetWidth = settings.clientWidth = width;
    settings.screenTargetHeight = settings.clientHeight = height;
    settings.startWindowed = true;
    return settings;
}

inline gfx::SystemOptions RecordingOptions(const gfx::RecordingAdapter& adapter = {}) {
    return gfx::SystemOptions{.backend = gfx::Backend::kRecording, .recording = adapter};
}

// The device the factory makes, or null.
inline std::unique_ptr<DeviceImpl> MakeDevice(const WindowSettings& settings, const gfx::SystemOptions& options) {
    vorlin::platform::DeviceFactoryImpl factory(settings, options);
    std::unique_ptr<vorlin::platform::DeviceBase> device = factory.CreateDevice();
    return std::unique_ptr<DeviceImpl>(static_cast<DeviceImpl*>(device.release()));
}

// OpenGL on SDL's offscreen driver; Mesa's rasteriser on the calling thread (see shim/gfx's tests).
inline gfx::SystemOptions OffscreenOptions() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    return gfx::SystemOptions{};
}

// A device front on OpenGL offscreen with a window of the size; its platform device is null when
// no GL device could be made.
inline std::unique_ptr<vorlin::VrDevice> MakeOffscreenFront(int width, int height) {
    vorlin::platform::DeviceFactoryImpl factory(SmallSettings(width, height), OffscreenOptions());
    return std::make_unique<vorlin::VrDevice>(factory);
}

// A device front on the stand-in's recording back end with a window of the size; its platform
// device is null when none could be made.
inline std::unique_ptr<vorlin::VrDevice> MakeRecordingFront(int width, int height) {
    vorlin::platform::DeviceFactoryImpl factory(SmallSettings(width, height), RecordingOptions());
    return std::make_unique<vorlin::VrDevice>(factory);
}

// The picture in a device front's back buffer, read through the stand-in; a failed read fails the
// test and gives an empty picture.
inline gfx::Image ReadBackBuffer(vorlin::VrDevice& front) {
    auto& platform = static_cast<DeviceImpl&>(*front.Platform());
    gfx::Image picture;
    EXPECT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
              gfx::Result::kOk);
    return picture;
}

// A sprite vertex: position (float2), then two groups of four bytes: u, v and the textures' tiles
// per side; the tile column and row on each texture.
inline constexpr vorlin::VertexElement kSpriteElements[] = {{0, 2, 0, 0}, {8, 5, 7, 0}, {12, 5, 8, 0}};

// Position (float2) and texture coordinate 0 (float2), as the engine's vertex elements list them.
inline constexpr vorlin::VertexElement kQuadElements[] = {{0, 2, 0, 0}, {8, 2, 7, 0}};

struct QuadVertex {
    float x, y, u, v;
};

// The stand-in's own test shaders: the quad placed by vc[0] (xy scale, zw offset); the texel to
// oC0 and, swizzled, tinted by pc[0] and inverted, to oC1 .. oC3.
inline constexpr std::string_view kQuadVertexShader = gfx::testing::kQuadVertexShader;
inline constexpr std::string_view kQuadPixelShader = gfx::testing::kQuadPixelShader;

// The quad's shaders and vertex buffer, made through the device layer.
struct Quad {
    vorlin::platform::ShaderPtr vertexShader;
    vorlin::platform::ShaderPtr pixelShader;
    vorlin::platform::VertexBufferPtr buffer;

    explicit Quad(DeviceImpl& device) {
        vertexShader = device.CreateVertexShader(kQuadVertexShader.data(), kQuadVertexShader.size(),
                                                 std::begin(kQuadElements), std::end(kQuadElements));
        pixelShader = device.CreatePixelShader(kQuadPixelShader.data(), kQuadPixelShader.size());
        buffer = vorlin::CreateTexturedQuadVertexBuffer(device);
        const QuadVertex quad[4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
        EXPECT_TRUE(vorlin::FillVertexBuffer(buffer, quad, sizeof(quad)));
    }

    // Draws the quad scaled and moved in clip space, as a strip of two triangles.
    void Draw(DeviceImpl& device, float sx = 1, float sy = 1, float ox = 0, float oy = 0) const {
        const float place[4] = {sx, sy, ox, oy};
        device.SetVertexShaderVectors(0, place, 1);
        device.BindVertexShader(*vertexShader);
        device.BindPixelShader(*pixelShader);
        device.BindVertexBuffer(*buffer, sizeof(QuadVertex));
        device.DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
    }
};

// A managed A8R8G8B8 texture of 2 x 2 texels (0xAARRGGBB), filled through its lock.
inline vorlin::platform::TexturePtr MakeTexture(DeviceImpl& device, const uint32_t (&texels)[4],
                                                uint32_t samplerWord = 0x22200) {
    vorlin::platform::TexturePtr texture = device.CreateManagedTexture(2, 2, 1, 1, samplerWord);
    texture->Lock();
    vorlin::platform::LockedLevel level = texture->GetLockedLevel(0);
    EXPECT_NE(level.data, nullptr);
    if (level.data)
        for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(level.data) + y * level.pitch, texels + y * 2, 8);
    texture->Unlock();
    return texture;
}

}  // namespace gravnor_test
