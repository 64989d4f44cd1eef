// Pictures drawn through the device layer on OpenGL offscreen and read back: alpha-blended textured
// quads into four render targets and through the presenter into the back buffer, a DXT page, and
// the presenter's bars.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "device_fixtures.h"
#include "gfx/image.h"

namespace gravnor_test {
namespace {

constexpr uint32_t kPointClamp = 0x22200;
constexpr uint32_t kAlphaBlend = 0x00A300A3;  // source alpha, inverse source alpha, add; alpha alike

using gfx::testing::BlendOver;
using gfx::testing::PixelNear;

struct Colour {
    float r, g, b, a;
};

Colour Unpack(uint32_t argb) {
    auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 255) / 255.0f; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

uint32_t Pack(const Colour& c) {
    auto channel = [](float v, int shift) {
        return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)) << shift;
    };
    return channel(c.a, 24) | channel(c.r, 16) | channel(c.g, 8) | channel(c.b, 0);
}

class DeviceImageTest : public ::testing::Test {
protected:
    void Open(const WindowSettings& settings) {
        device = MakeDevice(settings, OffscreenOptions());
        ASSERT_TRUE(device);
    }
    void TearDown() override { device.reset(); }

    gfx::Image Read(const gfx::SurfacePtr& surface) {
        gfx::Image image;
        EXPECT_EQ(device->GetNativeDevice().ReadSurface(surface, &image), gfx::Result::kOk);
        return image;
    }

    std::unique_ptr<DeviceImpl> device;
};

TEST_F(DeviceImageTest, BlendedQuadsIntoFourTargetsAndThroughThePresenter) {
    Open(SmallSettings(64, 64));
    const uint32_t texels[4] = {0x80FF0000, 0x4000FF00, 0xC00000FF, 0xFFFFFFFF};
    auto texture = MakeTexture(*device, texels, kPointClamp);
    Quad quad(*device);
    const float tint[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    gfx::Device& native = device->GetNativeDevice();

    device->BeginScene();
    auto targets = device->CreateRenderTarget(32, 32, 4, 1, 0);
    ASSERT_EQ(targets->GetSurfaceCount(), 4u);
    device->BindRenderTarget(*targets);
    const uint32_t clearArgb = 0xFF102040;
    device->Clear({0xFF402010, 1.0f, 0, vorlin::kClearColour});  // 0xAABBGGRR
    device->SetBlendState(kAlphaBlend);
    device->SetPixelShaderVectors(0, tint, 1);
    device->BindTexture(0, *texture);
    quad.Draw(*device);
    gfx::Image surfaces[4];
    for (int i = 0; i < 4; ++i) surfaces[i] = Read(native.GetRenderTarget(i));

    // The screen target: grey, with the quad over its top-left quarter.
    device->BindScreenTarget();
    device->Clear({0xFF808080, 1.0f, 0, vorlin::kClearColour | vorlin::kClearDepth});
    quad.Draw(*device, 0.5f, 0.5f, -0.5f, 0.5f);
    device->EndScene();
    gfx::Image back = Read(native.GetBackBuffer());

    // Texel i covers quadrant i (left to right, top to bottom) of each target.
    const int centres[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    for (int t = 0; t < 4; ++t) {
        SCOPED_TRACE(t);
        const Colour c = Unpack(texels[t]);
        const Colour written[4] = {c,
                                   {c.g, c.b, c.r, c.a},
                                   {c.r * tint[0], c.g * tint[1], c.b * tint[2], c.a},
                                   {1 - c.r, 1 - c.g, 1 - c.b, c.a}};
        for (int s = 0; s < 4; ++s)
            EXPECT_TRUE(PixelNear(surfaces[s].At(centres[t][0], centres[t][1]), BlendOver(Pack(written[s]), clearArgb)))
                << "surface " << s;
        uint32_t presented = BlendOver(texels[t], 0xFF808080) | 0xFF000000;  // the presenter writes alpha 1
        EXPECT_TRUE(PixelNear(back.At(centres[t][0], centres[t][1]), presented));
    }
    EXPECT_TRUE(PixelNear(back.At(48, 48), 0xFF808080));
    device->Present();
}

TEST_F(DeviceImageTest, ADxtPageIsDrawnAfterItsStagedUnlock) {
    Open(SmallSettings(16, 16));
    auto page = device->CreateDynamicTexture(4, 4, 6 /* DXT1 */, kPointClamp, false);
    ASSERT_FALSE(page->IsNull());
    {
        vorlin::TextureLock lock(page);
        vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        ASSERT_NE(level.data, nullptr);
        // One block: colour 0 pure red (RGB 5:6:5), every index 0.
        const uint8_t block[8] = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
        std::memcpy(level.data, block, sizeof(block));
    }
    Quad quad(*device);
    device->BeginScene();
    device->Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
    device->SetBlendState(0x200020);
    device->BindTexture(0, *page);
    quad.Draw(*device);
    device->EndScene();
    gfx::Image back = Read(device->GetNativeDevice().GetBackBuffer());
    EXPECT_TRUE(PixelNear(back.At(8, 8), 0xFFFF0000));
}

// A 64 x 36 screen target in a 64 x 64 window: black bars above and below, the picture between.
TEST_F(DeviceImageTest, ThePresenterLetterboxesTheScreenTarget) {
    WindowSettings settings = SmallSettings(64, 64);
    settings.screenTargetHeight = 36;
    Open(settings);
    device->BeginScene();
    device->Clear({0xFFFFFFFF, 1.0f, 0, vorlin::kClearColour});
    device->EndScene();
    gfx::Image back = Read(device->GetNativeDevice().GetBackBuffer());
    for (int y : {2, 10, 54, 61}) EXPECT_TRUE(PixelNear(back.At(32, y), 0xFF000000)) << "row " << y;
    for (int y : {16, 32, 47}) EXPECT_TRUE(PixelNear(back.At(32, y), 0xFFFFFFFF)) << "row " << y;
}

// Present shows the screen target itself: a frame that is not presented (the renderer's frame
// skip) leaves no copy for the next frame to make, and the back buffer read after a frame still
// holds that frame's picture, copied then.
TEST_F(DeviceImageTest, FramesCopyIntoTheBackBufferOnlyWhenItIsRead) {
    Open(SmallSettings(16, 16));
    gfx::Device& native = device->GetNativeDevice();
    const gfx::DeviceCounters before = native.counters();
    const uint32_t colours[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};  // 0xAABBGGRR: red, green, blue
    // Two frames the renderer skips, then one it presents.
    for (uint32_t colour : colours) {
        device->BeginScene();
        device->Clear({colour, 1.0f, 0, vorlin::kClearColour});
        device->EndScene();
    }
    device->Present();
    EXPECT_EQ(native.counters().presents - before.presents, 1u);
    EXPECT_EQ(native.counters().back_buffer_copies - before.back_buffer_copies, 0u);
    EXPECT_TRUE(PixelNear(Read(native.GetBackBuffer()).At(8, 8), 0xFF0000FF));
    EXPECT_EQ(native.counters().back_buffer_copies - before.back_buffer_copies, 1u) << "the read made the copy";
}

}  // namespace
}  // namespace gravnor_test
