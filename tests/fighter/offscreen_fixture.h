// Objects drawn on OpenGL offscreen: the process renderer on an offscreen device of the test's
// size, with game files served from memory.
#pragma once

#include <gtest/gtest.h>

#include <utility>

#include "device_fixtures.h"
#include "loading_renderer.h"

namespace fighter_test {

class OffscreenDrawTest : public ::testing::Test {
protected:
    // The back buffer's size.
    virtual std::pair<int, int> Surface() const = 0;

    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(Surface().first, Surface().second);
        ASSERT_NE(front->Platform(), nullptr);
        device_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
    }
    void TearDown() override {
        gravnor_test::FinishPostedWork();
        gravnor_test::StopLoadingRenderer();
    }

    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

}  // namespace fighter_test
