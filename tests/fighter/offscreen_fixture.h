// Objects drawn on OpenGL offscreen: the process renderer on an offscreen device of the test's
// size, with game files served from memory, and a sprite bank of one palette index made there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "device_fixtures.h"
#include "fighter_fixture.h"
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

    // Serves NAME.lua and NAME.pcs, one object whose first action shows an 8 x 8 image all of
    // palette index `index`, and loads the bank on the device; the caller checks that it is ready.
    application::AnimObjBankPtr LoadSpriteOfIndex(const std::string& name, uint8_t index) {
        namespace fmt = application::pcs_format;
        application::pcs_tools::ContainerSpec spec;
        spec.textures.push_back({fmt::kFourCcL8, true, 4, 1, {std::string(256, static_cast<char>(index))}});
        spec.images.push_back({"DBLPLT", {{0, 0, 8, 8, 0, 0, 0, 0}}});
        opener_->Put(name + ".lua", "actions = { { { 1, nil, function(self) self:SetImage(0, 0, 0, 1, 1) end } } }");
        opener_->Put(name + ".pcs", application::pcs_tools::WriteContainer(spec));
        application::AnimObjBankPtr bank = application::AnimObjBank::GetDeferred(name);
        SettleBank(*bank, kBankLoadFrames);
        return bank;
    }

    // Frames a bank may take to load on the offscreen device.
    static constexpr int kBankLoadFrames = 100000;

    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
};

}  // namespace fighter_test
