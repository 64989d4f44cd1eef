// A lost device through the real renderer: the render thread parks, the main thread holds it,
// restores the device (default-pool resources released and rebuilt, hook list 6 once) and lets
// the frames go on. On the recording back end, stepped by frames.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <atomic>
#include <functional>

#include "core/renderer.h"
#include "device_fixtures.h"

namespace gravnor_test {
namespace {

using application::Renderer;

class ActionHook : public application::RendererHook {
public:
    explicit ActionHook(std::function<void()> action) : action_(std::move(action)) {}
    void OnRendererEvent(uint32_t) override { action_(); }

private:
    std::function<void()> action_;
};

// On OpenGL the drawing context passes between the threads: the render thread gives it up before
// it parks and the main thread after its restore.
class DeviceResetThroughRendererTest : public ::testing::TestWithParam<gfx::Backend> {};

TEST_P(DeviceResetThroughRendererTest, ALostDeviceIsRestoredOnceWhileTheRenderThreadIsParked) {
    std::atomic<uint64_t> now{0};
    Renderer renderer([&now] { return now.fetch_add(Renderer::kFrameMilliseconds); });
    vorlin::platform::DeviceFactoryImpl factory(
        SmallSettings(), GetParam() == gfx::Backend::kRecording ? RecordingOptions() : OffscreenOptions());
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    auto* device = static_cast<DeviceImpl*>(front->Platform());
    ASSERT_NE(device, nullptr);

    auto dynamic = device->CreateDynamicTexture(16, 16, 1, 0x22210, false);
    auto target = device->CreateRenderTarget(32, 32, 2, 1, 2);
    auto buffer = device->CreateDynamicVertexBuffer(64);
    const int live = device->GetNativeDevice().live_default_pool_resources();

    // Every frame clears the screen target to red; the back buffer is read after the frame is drawn.
    class RedFrame : public application::FrameUpdater {
        void Update(vorlin::VrDevice& front) override {
            front.Platform()->Clear({0xFF0000FF, 1.0f, 0, vorlin::kClearColour});
        }
    };
    renderer.SetDrawUpdater(vorlin::VrMakeRef<RedFrame>());
    uint32_t presentedBeforeLoss = 0, presentedAfterReset = 0;
    auto readBack = [device](uint32_t* pixel) {
        gfx::Image image;
        if (device->GetNativeDevice().ReadSurface(device->GetNativeDevice().GetBackBuffer(), &image) ==
            gfx::Result::kOk)
            *pixel = image.At(8, 8);
    };

    std::atomic<int> frames{0}, framesAfterReset{0}, resets{0};
    std::atomic<bool> lost{false};
    bool rebuiltAtReset = false;
    int liveAtReset = 0;

    // Render thread: the device is lost in the third frame; three frames after the reset, stop.
    ActionHook frameBegin([&] {
        if (++frames == 3) {
            lost = true;
            device->SimulateLoss(true);
        }
        if (resets > 0 && ++framesAfterReset == 3) renderer.RequestStop();
    });
    // Main thread: the loss ends once the render thread has parked.
    ActionHook mainPass([&] {
        if (lost && device->IsRenderParked()) {
            lost = false;
            device->SimulateLoss(false);
        }
    });
    ActionHook resetCompleted([&] {
        ++resets;
        rebuiltAtReset = !dynamic->IsNull() && !buffer->IsNull() && !target->GetTexture(1, 0x22210)->IsNull();
        liveAtReset = device->GetNativeDevice().live_default_pool_resources();
    });
    ActionHook afterDraw([&] {
        if (frames == 2) readBack(&presentedBeforeLoss);
        if (framesAfterReset == 2) readBack(&presentedAfterReset);
    });
    renderer.AttachHook(frameBegin, application::kFrameBegin);
    renderer.AttachHook(afterDraw, application::kAfterDraw);
    renderer.AttachHook(mainPass, application::kMainLoopPass);
    renderer.AttachHook(resetCompleted, application::kDeviceResetCompleted);

    renderer.SetDevice(std::move(front));
    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_EQ(resets.load(), 1);
    EXPECT_TRUE(rebuiltAtReset);
    EXPECT_EQ(liveAtReset, live);
    EXPECT_EQ(framesAfterReset.load(), 3);
    if (GetParam() == gfx::Backend::kOpenGL) {  // the render thread held the drawing context each time
        EXPECT_EQ(presentedBeforeLoss, 0xFFFF0000u);
        EXPECT_EQ(presentedAfterReset, 0xFFFF0000u);
    }

    dynamic = {};
    target = {};
    buffer = {};
    renderer.Shutdown().reset();
}

INSTANTIATE_TEST_SUITE_P(Backends, DeviceResetThroughRendererTest,
                         ::testing::Values(gfx::Backend::kRecording, gfx::Backend::kOpenGL),
                         [](const ::testing::TestParamInfo<gfx::Backend>& info) {
                             return info.param == gfx::Backend::kRecording ? "Recording" : "OpenGL";
                         });

}  // namespace
}  // namespace gravnor_test

namespace gravnor_test {
namespace {

// The program's start: a device that asks for full screen switches before its first frames, and
// the window closed by the user (here by the stand-in after five presents) ends the loop with 0.
TEST(DeviceThroughRendererTest, StartsFullScreenAndEndsWhenTheWindowCloses) {
    std::atomic<uint64_t> now{0};
    Renderer renderer([&now] { return now.fetch_add(Renderer::kFrameMilliseconds); });
    WindowSettings settings = SmallSettings();
    settings.startWindowed = false;
    setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "5", 1);
    vorlin::platform::DeviceFactoryImpl factory(settings, OffscreenOptions());
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    unsetenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES");
    auto* device = static_cast<DeviceImpl*>(front->Platform());
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->IsDisplayModeSwitchPending());

    renderer.SetDevice(std::move(front));
    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_TRUE(device->IsFullScreen());
    EXPECT_EQ(device->Window().Native()->style(), gfx::WindowStyle::kFullScreen);
    renderer.Shutdown().reset();
}

}  // namespace
}  // namespace gravnor_test
