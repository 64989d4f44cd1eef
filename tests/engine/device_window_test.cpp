// The platform device's creation, window messages, test / restore answers and display-mode
// switches, on the stand-in's recording back end.
#include <SDL2/SDL_keycode.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <vector>

#include "device_fixtures.h"

namespace gravnor_test {
namespace {

using gfx::DisplayMode;
using gfx::Format;
using vorlin::platform::ChooseFullScreenMode;
using vorlin::platform::ComputePresenterQuad;
using vorlin::platform::kDeviceOk;
using vorlin::platform::kDeviceReset;

// The format counts as well as the size and rate, so an A8R8G8B8 mode does not pass for the
// X8R8G8B8 mode of the same size.
bool SameMode(const DisplayMode& a, const DisplayMode& b) {
    return a.width == b.width && a.height == b.height && a.refresh_rate == b.refresh_rate && a.format == b.format;
}

TEST(ModeChoiceTest, AimsAtTheDesktopPreferring60HzAndTheClosestCover) {
    const Format x = Format::kX8R8G8B8, a = Format::kA8R8G8B8;
    struct Case {
        const char* name;
        DisplayMode desktop;
        std::vector<DisplayMode> modes;  // A8R8G8B8 modes first, as enumerated
        DisplayMode expected;
    };
    // Aspect and rate are weighed before size. For the 1280x1024 desktop the one 60 Hz mode is
    // 16:9 and the 5:4 modes run at 75 Hz, so the desktop's own mode stays. For 1600x900,
    // 1920x1080 beats 2560x1440 although the latter comes first in the list: order does not
    // decide, the closer cover does.
    const Case cases[] = {
        {"the desktop's own mode at 60 Hz",
         {1920, 1080, 60, x},
         {{1280, 720, 60, x}, {1920, 1080, 60, x}},
         {1920, 1080, 60, x}},
        {"a 59 Hz desktop takes its size at 60 Hz",
         {1920, 1080, 59, x},
         {{1920, 1080, 59, x}, {1920, 1080, 60, x}},
         {1920, 1080, 60, x}},
        {"no mode of the desktop's aspect at 60 Hz keeps the desktop",
         {1280, 1024, 60, x},
         {{1920, 1080, 60, x}, {1280, 1024, 75, x}, {1600, 1280, 75, x}},
         {1280, 1024, 60, x}},
        {"without a covering mode the largest is taken",
         {1600, 900, 60, x},
         {{1280, 720, 60, x}, {1920, 1080, 60, x}},
         {1920, 1080, 60, x}},
        {"of covering modes the smallest is taken",
         {1600, 900, 60, x},
         {{2560, 1440, 60, a}, {1920, 1080, 60, x}, {3840, 2160, 60, x}},
         {1920, 1080, 60, x}},
        {"a 60 Hz mode wins over a larger one at another rate",
         {1600, 900, 60, x},
         {{1280, 720, 75, x}, {1920, 1080, 60, x}, {2560, 1440, 75, x}},
         {1920, 1080, 60, x}},
        {"no modes at all", {1024, 768, 60, x}, {}, {1024, 768, 60, x}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayMode chosen = ChooseFullScreenMode(c.desktop, c.modes);
        EXPECT_TRUE(SameMode(chosen, c.expected)) << chosen.width << "x" << chosen.height << "@" << chosen.refresh_rate;
    }
}

TEST(PresenterQuadTest, KeepsTheScreenTargetsAspectWithBars) {
    struct Case {
        int backWidth, backHeight;
        float u0, u1, v0, v1;
    };
    // Half the height of the texture range, about 0.711, so v runs from -0.211 to 1.211. The
    // picture itself, v from 0 to 1, then fills 720 of the 1024 rows and leaves 152 above and 152
    // below.
    const float k = 0.5f * (1280.0f * 1024.0f) / (1280.0f * 720.0f);
    // The same for the width: about 0.667, so u runs from -0.167 to 1.167. The picture fills 1920
    // of the 2560 columns, with 320 left over on each side.
    const float wide = 0.5f * (2560.0f * 720.0f) / (1280.0f * 1080.0f);
    const Case cases[] = {
        {1280, 1024, 0, 1, 0.5f - k, 0.5f + k},        // bars above and below
        {1920, 1080, 0, 1, 0, 1},                      // same aspect: no bars
        {2560, 1080, 0.5f - wide, 0.5f + wide, 0, 1},  // bars left and right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backWidth);
        auto q = ComputePresenterQuad(1280, 720, c.backWidth, c.backHeight);
        // Clip space is 2 units across, so one pixel is 2 / bw wide and 1 / bw is half a pixel.
        // The expected corners are all moved half a pixel left and up; the bars come from the
        // texture coordinates, not from a smaller quad.
        const float bw = static_cast<float>(c.backWidth), bh = static_cast<float>(c.backHeight);
        // Top-left, top-right, bottom-left, bottom-right {x, y, u, v}.
        const float expected[16] = {-1 - 1 / bw, 1 + 1 / bh,  c.u0, c.v0, 1 - 1 / bw, 1 + 1 / bh,  c.u1, c.v0,
                                    -1 - 1 / bw, -1 + 1 / bh, c.u0, c.v1, 1 - 1 / bw, -1 + 1 / bh, c.u1, c.v1};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(q[i], expected[i], 1e-6f) << "value " << i;
    }
}

TEST(DeviceCreationTest, NeedsFourTargetsEightTexturesAndARenderableFormat) {
    struct Case {
        const char* name;
        const char* fail;  // GRAVNOR_GFX_FAIL, or null
        int renderTargets;
        int textures;
        int colourFormat;
        bool refuseDevice;
        bool made;
    };
    // Each failing row changes one thing from the usable one, so a refusal can be put down to that
    // one limit. Four targets and eight textures are the smallest counts accepted, as three and
    // seven fail.
    const Case cases[] = {
        {"usable", nullptr, 4, 8, 1, false, true},
        {"three render targets", nullptr, 3, 8, 1, false, false},
        {"seven textures", nullptr, 4, 7, 1, false, false},
        {"an L8 screen target", nullptr, 4, 8, 4, false, false},
        {"the system refuses the device", nullptr, 4, 8, 1, true, false},
        {"stand-in asked to fail the caps", "caps", 4, 8, 1, false, false},
        {"stand-in asked to fail creation", "create", 4, 8, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fail) setenv("GRAVNOR_GFX_FAIL", c.fail, 1);
        // Declared before the device, so it is destroyed after it. Its caps and refusal flag have
        // to be set before MakeDevice, because creation is what tests them.
        gfx::RecordingAdapter adapter;
        adapter.caps.max_simultaneous_render_targets = c.renderTargets;
        adapter.caps.max_simultaneous_textures = c.textures;
        adapter.refuse_device = c.refuseDevice;
        WindowSettings settings = SmallSettings();
        settings.colourFormat = c.colourFormat;
        auto device = MakeDevice(settings, RecordingOptions(adapter));
        // Cleared in every round, and before any check, so that a failure asked for in one row
        // cannot reach the next row or another test in this process.
        unsetenv("GRAVNOR_GFX_FAIL");
        EXPECT_EQ(device != nullptr, c.made);
        if (device) {
            // The flags are compared as a whole, so bit 0x2 and every higher bit must be clear.
            EXPECT_EQ(device->GetCapsFlags(), 0x1 | 0x4 | 0x8);
        }
    }
}

// Gives each test a fresh device in a small window on the recording back end. Tests post messages
// straight to the native window and then pump the device, so they pass through the same queue and
// handler as a user's input.
class RecordedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = MakeDevice(SmallSettings(), RecordingOptions());
        ASSERT_TRUE(device);
        // Taken after the assertion, since it needs a device that was really made.
        window = device->Window().Native();
    }

    void Post(gfx::Message message) { window->PostMessage(message); }
    // Fields other than the kind keep their defaults, and tests rely on that: a device change with
    // arrival left alone counts as a removal.
    static gfx::Message Kind(gfx::MessageKind kind) {
        gfx::Message m;
        m.kind = kind;
        return m;
    }
    // Pumps until the queue is empty; true when the quit message was taken.
    bool PumpAll() {
        // The queue is not looked at; sixteen pumps stand for emptying it. A test that posts many
        // more messages than the few used here would have to raise the number.
        for (int i = 0; i < 16; ++i)
            if (device->PumpMessage()) return true;
        return false;
    }

    std::unique_ptr<DeviceImpl> device;
    gfx::WindowPtr window;
};

TEST_F(RecordedDeviceTest, AltEnterAndMaximiseAreSwallowedOnceTheDeviceIsAttached) {
    gfx::Message altEnter = Kind(gfx::MessageKind::kSysKeyDown);
    altEnter.key = SDLK_RETURN;
    gfx::Message maximise = Kind(gfx::MessageKind::kSysCommand);
    maximise.command = gfx::SysCommand::kMaximize;
    Post(altEnter);
    Post(maximise);
    EXPECT_FALSE(PumpAll());
    EXPECT_FALSE(window->IsMaximized());
    EXPECT_FALSE(device->IsSwitchRequested());  // Alt+Enter asks for no switch either

    // A window without the device's handler maximises.
    device->Window().SetMsgHandler(nullptr);
    // The same message now maximises the window, which shows that the device's handler was what
    // held it back before and that the window can react to it.
    Post(maximise);
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(window->IsMaximized());
}

TEST_F(RecordedDeviceTest, TheQuitCodeIsPassedOut) {
    struct Case {
        const char* name;
        bool close;  // the user closes the window, which posts quit 0
        int posted;
        int exitCode;
    };
    // For 0x1FFFE the low 16 bits are 0xFFFE, which read as a signed 16-bit number is -2. One
    // device serves all three rows, so each quit must also replace the exit code of the one
    // before.
    for (const Case& c : {Case{"closing the window", true, 0, 0}, Case{"quit -1", false, -1, -1},
                          Case{"low 16 bits, sign-extended", false, 0x1FFFE, -2}}) {
        SCOPED_TRACE(c.name);
        if (c.close)
            Post(Kind(gfx::MessageKind::kClose));
        else
            window->PostQuit(c.posted);
        EXPECT_TRUE(PumpAll());
        EXPECT_EQ(device->GetExitCode(), c.exitCode);
    }
}

TEST_F(RecordedDeviceTest, InputDeviceChangesAreTakenOnce) {
    gfx::Message arrival = Kind(gfx::MessageKind::kDeviceChange);
    arrival.arrival = true;
    // Two arrivals are posted but one is reported: they set a flag, not a count, and taking it
    // clears it. Arrival and removal have separate flags, so taking one leaves the other.
    Post(arrival);
    Post(arrival);
    Post(Kind(gfx::MessageKind::kDeviceChange));  // a removal
    EXPECT_FALSE(PumpAll());
    EXPECT_TRUE(device->TakeDeviceArrival());
    EXPECT_FALSE(device->TakeDeviceArrival());
    EXPECT_TRUE(device->TakeDeviceRemoval());
    EXPECT_FALSE(device->TakeDeviceRemoval());
}

TEST_F(RecordedDeviceTest, DisplayModeRequestsAreRefusedWhileParkedOrHeld) {
    device->SetRenderParked(true);
    device->RequestDisplayMode(true);
    device->SetRenderParked(false);
    device->SetHoldRequested(true);
    device->RequestDisplayMode(true);
    device->SetHoldRequested(false);
    // Checked after both states have been lifted: the refused requests are dropped, not kept for
    // later.
    EXPECT_FALSE(device->IsSwitchRequested());
    EXPECT_FALSE(device->IsDisplayModeSwitchPending());

    // The mode already current: requested, but nothing to switch.
    device->RequestDisplayMode(false);
    EXPECT_TRUE(device->IsSwitchRequested());
    EXPECT_FALSE(device->IsDisplayModeSwitchPending());
    // Applying clears the request even with nothing to change, and leaves the device without need
    // of a reset.
    device->ApplyDisplayModeSwitch();
    EXPECT_FALSE(device->IsSwitchRequested());
    EXPECT_EQ(device->Test(), kDeviceOk);
}

// The switch changes the window at once; the device is reset by the restore that follows.
TEST_F(RecordedDeviceTest, SwitchingToFullScreenResetsThroughTheRestore) {
    // The order matters: the request makes the switch pending, applying it changes the window, and
    // the restore resets the device to fit.
    device->RequestDisplayMode(true);
    ASSERT_TRUE(device->IsDisplayModeSwitchPending());
    device->ApplyDisplayModeSwitch();
    EXPECT_FALSE(device->IsSwitchRequested());
    EXPECT_EQ(window->style(), gfx::WindowStyle::kFullScreen);
    EXPECT_FALSE(window->IsCursorShown());
    EXPECT_EQ(device->Test(), kDeviceReset);
    // Here kDeviceReset is the restore's word for a reset it has carried out, while from Test it
    // means that one is still due. The kDeviceOk that follows tells the two apart.
    EXPECT_EQ(device->Restore(), kDeviceReset);
    EXPECT_EQ(device->Test(), kDeviceOk);
    EXPECT_TRUE(device->IsFullScreen());
    EXPECT_EQ(device->GetNativeDevice().GetBackBuffer()->width(), 1920);  // the adapter's desktop mode

    device->RequestDisplayMode(false);
    device->ApplyDisplayModeSwitch();
    EXPECT_EQ(device->Restore(), kDeviceReset);
    EXPECT_EQ(window->style(), gfx::WindowStyle::kWindowed);
    EXPECT_TRUE(window->IsCursorShown());
    EXPECT_EQ(device->GetNativeDevice().GetBackBuffer()->width(), 64);
}

// A new full-screen size never resets the device inside the message pump: the device reports
// that it needs a reset, and the restore (run while the render thread is parked) performs it.
TEST_F(RecordedDeviceTest, AFullScreenSizeRequestWaitsForTheRestore) {
    device->RequestFullScreenSize(1280, 720);
    gfx::RecordingLog& log = *device->GetNativeDevice().recording();
    // Emptied after the request, so that the log holds nothing but the calls made by the pump.
    log.Reset();
    EXPECT_FALSE(device->PumpMessage());
    EXPECT_EQ(log.calls.size(), 0u);  // nothing drawn, made or reset by the pump
    EXPECT_EQ(device->Test(), kDeviceReset);
    EXPECT_EQ(device->Restore(), kDeviceReset);
    EXPECT_EQ(device->Test(), kDeviceOk);
}

TEST_F(RecordedDeviceTest, ALostDeviceIsRestoredWithItsDefaultPoolResourcesRebuilt) {
    auto dynamic = device->CreateDynamicTexture(16, 16, 1, 0x22210, false);
    auto target = device->CreateRenderTarget(32, 32, 2, 1, 2);
    auto buffer = device->CreateDynamicVertexBuffer(64);
    gfx::Device& native = device->GetNativeDevice();
    // Counted once all three resources exist, so the number after the restore can be held against
    // it: fewer would mean something was not rebuilt, more that something was left behind.
    const int live = native.live_default_pool_resources();
    ASSERT_GT(live, 0);

    device->SimulateLoss(true);
    EXPECT_EQ(device->Test(), vorlin::platform::kDeviceLost);
    // While the loss lasts a restore changes nothing and answers lost again; the reset has to wait
    // until the device can take it.
    EXPECT_EQ(device->Restore(), vorlin::platform::kDeviceLost);
    device->SimulateLoss(false);
    EXPECT_EQ(device->Test(), kDeviceReset);
    EXPECT_EQ(device->Restore(), kDeviceReset);  // a reset with anything left over would fail
    EXPECT_EQ(native.live_default_pool_resources(), live);
    // These are the pointers taken before the loss. The rebuild has to happen inside the objects,
    // since their holders are not told to fetch new ones.
    EXPECT_FALSE(dynamic->IsNull());
    EXPECT_FALSE(target->GetTexture(1, 0x22210)->IsNull());
    EXPECT_FALSE(buffer->IsNull());
    EXPECT_EQ(native.GetRenderTarget(0)->width(), 64);  // the screen target is bound again
}

}  // namespace
}  // namespace gravnor_test
