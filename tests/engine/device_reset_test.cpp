// A lost device through the real renderer: the render thread parks, the main thread holds it,
// restores the device (default-pool resources released and rebuilt, hook list 6 once) and lets
// the frames go on. On the recording back end, stepped by frames.
#include <gtest/gtest.h>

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

TEST(DeviceResetThroughRendererTest, ALostDeviceIsRestoredOnceWhileTheRenderThreadIsParked) {
    std::atomic<uint64_t> now{0};
    Renderer renderer([&now] { return now.fetch_add(Renderer::kFrameMilliseconds); });
    vorlin::platform::DeviceFactoryImpl factory(SmallSettings(), RecordingOptions());
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    auto* device = static_cast<DeviceImpl*>(front->Platform());
    ASSERT_NE(device, nullptr);

    auto dynamic = device->CreateDynamicTexture(16, 16, 1, 0x22210, false);
    auto target = device->CreateRenderTarget(32, 32, 2, 1, 2);
    auto buffer = device->CreateDynamicVertexBuffer(64);
    const int live = device->GetNativeDevice().live_default_pool_resources();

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
    renderer.AttachHook(frameBegin, application::kFrameBegin);
    renderer.AttachHook(mainPass, application::kMainLoopPass);
    renderer.AttachHook(resetCompleted, application::kDeviceResetCompleted);

    renderer.SetDevice(std::move(front));
    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_EQ(resets.load(), 1);
    EXPECT_TRUE(rebuiltAtReset);
    EXPECT_EQ(liveAtReset, live);
    EXPECT_EQ(framesAfterReset.load(), 3);

    dynamic = {};
    target = {};
    buffer = {};
    renderer.Shutdown().reset();
}

}  // namespace
}  // namespace gravnor_test
