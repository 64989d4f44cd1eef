// The credit line on OpenGL offscreen, on the title: the shared credit line built through the kit
// text drawer stands empty where the press-start line shows, so the band they share shows the
// press-start line alone, and the press-start line blinks in and out.
#include <gtest/gtest.h>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "fake_input_node.h"
#include "device_fixtures.h"
#include "font_movie.h"
#include "gfx/image.h"
#include "ui/gfx_text_drawer.h"
#include "ui/translator.h"

namespace {

using application::CoinIndicator;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// The press-start line's text, as the demo's translations have it.
class PressStartTranslator final : public application::Translator {
public:
    bool IsReady() const override { return true; }
    std::optional<std::string> ConvertMessageID(std::string_view id) override {
        if (id == "PRESS_START") return "PRESS START";
        return std::nullopt;
    }
};

// How many pixels of the rectangle are near white.
int WhitePixels(const gfx::Image& picture, int l, int t, int r, int b) {
    int count = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            uint32_t c = picture.At(x, y);
            if ((c >> 16 & 255) > 180 && (c >> 8 & 255) > 180 && (c & 255) > 180) ++count;
        }
    return count;
}

// The band of the shared credit line, where the press-start line also stands on the title.
constexpr int kBandLeft = 0, kBandTop = 540, kBandRight = 1280, kBandBottom = 572;

TEST(CoinIndicatorImageTest, OnTheTitleTheCreditBandShowsPressStartAloneAndItBlinks) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    vorlin::VrDevice* device = front.get();
    // The process's own renderer, whose device the UI back-end the text drawer paints through follows.
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(std::move(front));
    application::GFX_TextDrawer::KitEntity& drawer = application::InstallKitTextDrawer(renderer);
    renderer.SetThirdUpdater(drawer.FrameUpdaterRef());
    drawer.SetFontMovie(gravnor_test::DemoFontMovie(GRAVNOR_SOURCE_DIR));  // as the game's boot does
    ASSERT_TRUE(drawer.HasFont());

    PressStartTranslator translator;
    application::Translator::Install(&translator);
    // One user without coins.
    vorlin::VrRefCountablePtr<gravnor_test::FakeInputNode> node(new gravnor_test::FakeInputNode(1), vorlin::kAdoptRef);
    CoinIndicator& line = CoinIndicator::Instance();
    line.SetSceneMode(1);  // the title
    line.SetCoinVisibleMode(true);
    line.ShowCredits(true);
    line.BuildUserList([&node](int device) { return device == 0 ? node->GetUser(0).Get() : nullptr; });
    line.PressStartIndicate(true);
    // One frame on a cleared screen, as the scenes clear it: nothing of an earlier frame shows.
    auto frame = [device, &renderer] {
        vorlin::platform::DeviceBase& platform = *device->Platform();
        platform.BindScreenTarget();
        platform.Clear({0xFF000000, 1.0f, 0, vorlin::kClearColour});
        renderer.RenderFrame();
    };
    auto picture = [device] { return gravnor_test::ReadBackBuffer(*device); };
    // Counter 0..60: the press-start line is hidden, and the credit band is dark.
    while (line.BlinkCounter() != 10) line.Tick();
    line.Tick();
    frame();
    gfx::Image hidden = picture();
    ASSERT_EQ(hidden.width, kWidth);
    ASSERT_EQ(line.Side(0).stateCode, CoinIndicator::kStateNoCredit);
    ASSERT_TRUE(line.IsSharedCreditLine());
    ASSERT_TRUE(line.Side(0).creditText);
    EXPECT_EQ(WhitePixels(hidden, kBandLeft, kBandTop, kBandRight, kBandBottom), 0) << "the credit line is empty";
    EXPECT_EQ(WhitePixels(hidden, 400, 500, 900, 538), 0) << "the press-start line is hidden";

    // Counter 61..119: the band shows what the press-start line alone shows there.
    while (line.BlinkCounter() != 90) line.Tick();
    line.Tick();
    frame();
    gfx::Image both = picture();
    EXPECT_GT(WhitePixels(both, 400, 500, 900, 538), 100) << "the press-start line shows";
    EXPECT_GT(WhitePixels(both, kBandLeft, kBandTop, kBandRight, kBandBottom), 0) << "its lower part is in the band";
    line.Side(0).creditText.Reset();
    line.Side(1).creditText.Reset();
    frame();
    gfx::Image alone = picture();
    int differing = 0;
    for (int y = kBandTop; y < kBandBottom; ++y)
        for (int x = kBandLeft; x < kBandRight; ++x) differing += both.At(x, y) != alone.At(x, y);
    EXPECT_EQ(differing, 0) << "the band shows one text, not two";
    line.PressStartIndicate(false);
    line.SetCoinVisibleMode(false);
    line.SetSceneMode(0);
    line.ClearUsers();
    application::GFX_TextDrawer::Entity::Install(nullptr);
    application::Translator::Install(nullptr);
    renderer.Shutdown();  // the back-end lets the device's resources go with it
}

}  // namespace
