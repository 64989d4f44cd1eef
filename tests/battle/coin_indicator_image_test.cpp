// The credit line on OpenGL offscreen: the line built through the kit text drawer and drawn by the
// renderer's frame shows bright text pixels where the shared credit line stands, and the
// press-start line blinks in and out.
#include <gtest/gtest.h>

#include "battle/battle_profile.h"
#include "battle/coin_indicator.h"
#include "device_fixtures.h"
#include "engine/platform/device_impl_local.h"
#include "gfx/image.h"
#include "ui/gfx_text_drawer.h"

namespace {

using application::CoinIndicator;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Users of one node without coins.
class QuietNode final : public application::InputNode {
public:
    int UserCount() const override { return 1; }
    uint32_t Buttons(int) const override { return 0; }
    bool IsLocalUser(int) const override { return true; }
    void Vibrate(int32_t, int) override {}
    void StopVibration(int) override {}
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int) const override { return application::kInputDeviceKeyboard; }
    int LastInputCode(int, int) const override { return -1; }
    const uint8_t* KeyStates(int, int) const override { return nullptr; }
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

TEST(CoinIndicatorImageTest, TheCreditLineShowsWhereItStandsAndPressStartBlinks) {
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    vorlin::VrDevice* device = front.get();
    application::Renderer renderer{[] { return uint64_t{0}; }};
    renderer.SetDevice(std::move(front));
    application::GFX_TextDrawer::KitEntity& drawer = application::InstallKitTextDrawer(renderer);
    renderer.SetThirdUpdater(drawer.FrameUpdaterRef());
    renderer.RenderFrame();  // the drawer makes its painter on the device
    ASSERT_TRUE(drawer.HasFont());

    vorlin::VrRefCountablePtr<QuietNode> node(new QuietNode, vorlin::kAdoptRef);
    CoinIndicator& line = CoinIndicator::Instance();
    line.SetCoinVisibleMode(true);
    line.ShowCredits(true);
    line.BuildUserList([&node](int device) { return device == 0 ? node->GetUser(0).Get() : nullptr; });
    line.PressStartIndicate(true);
    auto picture = [device] {
        auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device->Platform());
        gfx::Image image;
        EXPECT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &image),
                  gfx::Result::kOk);
        return image;
    };
    // Counter 0..60: the press-start line is hidden, so only the credit line shows.
    while (line.BlinkCounter() != 10) line.Tick();
    line.Tick();
    renderer.RenderFrame();
    gfx::Image hidden = picture();
    ASSERT_EQ(hidden.width, kWidth);
    EXPECT_EQ(line.Side(0).stateCode, CoinIndicator::kStateNoCredit);
    EXPECT_GT(WhitePixels(hidden, 560, 540, 720, 572), 40) << "the shared credit line, centred";
    EXPECT_EQ(WhitePixels(hidden, 0, 540, 400, 572), 0);
    EXPECT_EQ(WhitePixels(hidden, 400, 500, 900, 538), 0) << "the press-start line is hidden";

    while (line.BlinkCounter() != 90) line.Tick();
    line.Tick();
    renderer.RenderFrame();
    EXPECT_GT(WhitePixels(picture(), 400, 500, 900, 538), 100) << "the press-start line shows";

    line.PressStartIndicate(false);
    line.SetCoinVisibleMode(false);
    line.ClearUsers();
    application::GFX_TextDrawer::Entity::Install(nullptr);
    renderer.Shutdown();
}

}  // namespace
