// Tests of the texture sets and sprite drawing on the fake platform device (its dynamic textures
// are byte arrays with a row pitch wider than a row), held by the process-wide renderer.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "assets/pcs_texture_set.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "engine_steps.h"

namespace assets_test {

// Tests on a fake platform device held by the process-wide renderer. The test thread is the
// program's main thread and stands in for the render thread too: it renders the frames that run
// the calls the texture workers post.
class MemoryDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, device] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(device, nullptr);
        device_ = device;
        application::Renderer::Instance().SetDevice(std::move(front));
    }
    // Runs the releases still posted, then lets the device go.
    void TearDown() override {
        StepFrames(2);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    static void StepFrames(int count) {
        for (int i = 0; i < count; ++i) application::Renderer::Instance().RenderFrame();
    }
    // Steps frames until the set's worker has filled it. The worker is a real thread that a busy
    // machine may keep waiting: only a stuck fill ends the wait.
    static bool FillByFrames(const application::PCSTextureSet& set) {
        return gravnor_test::FramesUntil(
            "the texture set's fill", [&set] { return set.GetFillStatus() == application::pcsdata_detail::kFillDone; },
            [&set] { return "fill status " + std::to_string(set.GetFillStatus()); });
    }

    gravnor_test::FakePlatformDevice* device_ = nullptr;
};

}  // namespace assets_test
