// The scene tests' world: a renderer stepped by hand on the fake scene device, shader and script
// files in memory behind the file-contents cache, and IO jobs run on the test's own thread.
#pragma once

#include <gtest/gtest.h>

#include "assets/file_contents.h"
#include "engine_steps.h"
#include "memory_opener.h"
#include "scene/draw_method.h"
#include "scene/named_render_target.h"
#include "fake_platform_device.h"

namespace scene_test {

class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        device_ = front.get();
        fake_ = fake;
        renderer_.SetDevice(std::move(front));
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        application::FileContentsCache::Instance().SetFileOpener(opener_);
        application::NamedRTFactory::Instance().AttachDevice(device_, 0);
    }
    void TearDown() override {
        gravnor_test::RunQueuedJobs();
        application::NamedRTFactory::Instance().AttachDevice(nullptr, 0);
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    // Runs the loads and one frame, so that pollable sets see the results.
    void StepFrames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            gravnor_test::RunQueuedJobs();
            renderer_.RenderFrame();
        }
    }

    application::Renderer renderer_{[] { return uint64_t{0}; }};
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    vorlin::VrDevice* device_ = nullptr;
    gravnor_test::FakePlatformDevice* fake_ = nullptr;
};

}  // namespace scene_test
