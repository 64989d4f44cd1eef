// The display system and the window on the recording back end: modes, formats, messages.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>

#include "gfx/gfx.h"
#include "messages.h"

namespace gfx {
namespace {

std::unique_ptr<System> RecordingSystem(const RecordingAdapter& adapter = {}) {
    SystemOptions options;
    options.backend = Backend::kRecording;
    options.recording = adapter;
    return System::Create(options, nullptr);
}

// A recording system with a window made while the window setting held, and the window's device
// (null when it could not be made).
struct MadeWindow {
    std::unique_ptr<System> system;
    WindowPtr window;
    DevicePtr device;
};
MadeWindow WindowMadeUnder(const char* setting, const char* value) {
    setenv(setting, value, 1);
    MadeWindow made{RecordingSystem(), nullptr, nullptr};
    made.window = made.system->CreateWindow("t", 64, 32);
    unsetenv(setting);
    if (made.system->CreateDevice(made.window, PresentParams{}, &made.device) != Result::kOk) made.device = nullptr;
    return made;
}

using gfx::testing::Command;

TEST(SystemTest, ModesAndFormatsOfTheAdapter) {
    RecordingAdapter adapter;
    adapter.desktop = {1280, 1024, 59, Format::kX8R8G8B8};
    adapter.modes = {
        {1280, 1024, 59, Format::kX8R8G8B8}, {800, 600, 60, Format::kA8R8G8B8}, {1280, 1024, 60, Format::kX8R8G8B8}};
    auto system = RecordingSystem(adapter);
    ASSERT_TRUE(system);
    EXPECT_TRUE(system->IsHeadless());
    EXPECT_EQ(system->GetDesktopMode().refresh_rate, 59);
    auto modes = system->GetModes(Format::kX8R8G8B8);
    ASSERT_EQ(modes.size(), 2u);  // in enumeration order, this format only
    EXPECT_EQ(modes[1].refresh_rate, 60);
    EXPECT_EQ(system->GetModes(Format::kA8R8G8B8).size(), 1u);

    struct Case {
        uint32_t usage;
        ResourceType type;
        Format format;
        Result expected;
    };
    const Case cases[] = {
        {kUsageRenderTarget, ResourceType::kTexture, Format::kA8R8G8B8, Result::kOk},
        {kUsageRenderTarget, ResourceType::kTexture, Format::kDxt5, Result::kNotAvailable},
        {kUsageDepthStencil, ResourceType::kSurface, Format::kD24S8, Result::kOk},
        {kUsageDepthStencil, ResourceType::kSurface, Format::kL8, Result::kNotAvailable},
        {0, ResourceType::kTexture, Format::kDxt1, Result::kOk},
        {0, ResourceType::kTexture, Format::kUnknown, Result::kNotAvailable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system->CheckFormat(Format::kX8R8G8B8, c.usage, c.type, c.format), c.expected)
            << DescribeFormat(c.format).name;
}

TEST(SystemTest, ARefusedDeviceIsReportedAndLeavesTheWindowFree) {
    RecordingAdapter adapter;
    adapter.refuse_device = true;
    adapter.caps.max_simultaneous_render_targets = 1;
    auto system = RecordingSystem(adapter);
    DeviceCaps caps;
    ASSERT_TRUE(system->GetCaps(&caps));
    EXPECT_EQ(caps.max_simultaneous_render_targets, 1);
    auto window = system->CreateWindow("refused", 320, 200);
    DevicePtr device;
    EXPECT_EQ(system->CreateDevice(window, PresentParams{}, &device), Result::kNotAvailable);
    EXPECT_EQ(device, nullptr);
    EXPECT_STREQ(ResultName(Result::kNotAvailable), "NOT_AVAILABLE");

    auto working = RecordingSystem();
    auto second = working->CreateWindow("one device", 320, 200);
    ASSERT_EQ(working->CreateDevice(second, PresentParams{}, &device), Result::kOk);
    DevicePtr another;
    EXPECT_EQ(working->CreateDevice(second, PresentParams{}, &another), Result::kInvalidCall);
}

// The settings through which tests of the whole program make the device fail or the user close
// the window.
TEST(SystemTest, EnvironmentSettingsFailTheDeviceOrCloseTheWindow) {
    struct Case {
        const char* fail;
        Result created;
        int render_targets;
    };
    for (const Case& c : {Case{"create", Result::kNotAvailable, 4}, Case{"caps", Result::kOk, 1}}) {
        SCOPED_TRACE(c.fail);
        setenv("GRAVNOR_GFX_FAIL", c.fail, 1);
        auto system = RecordingSystem();
        DeviceCaps caps;
        ASSERT_TRUE(system->GetCaps(&caps));
        EXPECT_EQ(caps.max_simultaneous_render_targets, c.render_targets);
        EXPECT_EQ(caps.max_simultaneous_textures, c.render_targets == 1 ? 4 : 8);
        DevicePtr device;
        EXPECT_EQ(system->CreateDevice(system->CreateWindow("t", 64, 32), PresentParams{}, &device), c.created);
    }
    unsetenv("GRAVNOR_GFX_FAIL");

    auto [system, window, device] = WindowMadeUnder("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "2");
    ASSERT_TRUE(device);
    Message m;
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_FALSE(window->PeekMessage(&m));
    ASSERT_EQ(device->Present(), Result::kOk);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kClose);
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_FALSE(window->PeekMessage(&m));  // asked once
}

// The stand-in for a lost display: after the given presents the message pump ends the program
// with Xlib's exit code, and not before.
TEST(WindowTest, ExitAfterFramesEndsTheProgramFromTheMessagePump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("GRAVNOR_GFX_EXIT_AFTER_FRAMES", "2", 1);
            auto system = RecordingSystem();
            WindowPtr window = system->CreateWindow("t", 64, 32);
            DevicePtr device;
            if (system->CreateDevice(window, PresentParams{}, &device) != Result::kOk) std::_Exit(3);
            Message m;
            device->Present();
            if (window->PeekMessage(&m) || window->WaitMessage(0)) std::_Exit(4);  // not yet
            device->Present();
            if (!window->WaitMessage(0)) std::_Exit(5);  // the wait ends for the pump to exit
            window->PeekMessage(&m);
            std::_Exit(6);
        },
        ::testing::ExitedWithCode(kLostDisplayExitCode), "");
}

// The window destroyed under the program, by the display server or by its stand-in: the loss is
// said in one line, the next message is a quit with Xlib's exit code (ahead of what was queued, and
// only once), and the device reports itself lost from then on, so nothing draws into the window.
TEST(WindowTest, ALostWindowQuitsWithTheLostDisplayCodeAndLosesTheDevice) {
    constexpr int kLongerThanAnyTest = 600000;
    auto [system, window, device] = WindowMadeUnder("GRAVNOR_GFX_LOSE_WINDOW_AFTER_FRAMES", "2");
    ASSERT_TRUE(device);
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_FALSE(window->WaitMessage(0));
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "gravnor: the window was closed by the display server\n");

    EXPECT_TRUE(window->WaitMessage(kLongerThanAnyTest));
    window->PostMessage(Message{MessageKind::kPaint});
    Message m;
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kQuit);
    EXPECT_EQ(m.code, kLostDisplayExitCode);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kPaint);
    EXPECT_FALSE(window->PeekMessage(&m));
    EXPECT_EQ(device->TestCooperativeLevel(), Result::kDeviceLost);
    EXPECT_EQ(device->Present(), Result::kDeviceLost);
    EXPECT_EQ(device->Reset(PresentParams{}), Result::kDeviceLost);
}

// A value that cannot be used is said once on standard error and changes nothing.
TEST(WindowTest, UnusableSettingsAreWarnedOnce) {
    ::testing::internal::CaptureStderr();
    for (const char* bad : {"abc", "-5", "0"}) {
        setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", bad, 1);
        auto system = RecordingSystem();
        WindowPtr window = system->CreateWindow("t", 64, 32);
        DevicePtr device;
        ASSERT_EQ(system->CreateDevice(window, PresentParams{}, &device), Result::kOk);
        Message m;
        ASSERT_EQ(device->Present(), Result::kOk);
        EXPECT_FALSE(window->PeekMessage(&m)) << bad;
    }
    unsetenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES");
    // Any other failure asked for is warned about once and fails nothing.
    for (int run = 0; run < 2; ++run) {
        setenv("GRAVNOR_GFX_FAIL", "other", 1);
        auto system = RecordingSystem();
        DeviceCaps caps;
        ASSERT_TRUE(system->GetCaps(&caps));
        EXPECT_EQ(caps.max_simultaneous_render_targets, 4);
        DevicePtr device;
        EXPECT_EQ(system->CreateDevice(system->CreateWindow("t", 64, 32), PresentParams{}, &device), Result::kOk);
    }
    unsetenv("GRAVNOR_GFX_FAIL");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "GRAVNOR_GFX_CLOSE_AFTER_FRAMES ignored: not a whole number of frames from 1 up\n"
              "GRAVNOR_GFX_FAIL ignored: not create or caps\n");
}

// A display that is named but does not answer leaves SDL on its offscreen driver: the player is
// told once that no window will show.
TEST(SystemTest, ADisplayThatDoesNotAnswerIsSaidOnce) {
    setenv("DISPLAY", "gravnor-no-such-host:97", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ::testing::internal::CaptureStderr();
    std::string error;
    for (int start = 0; start < 2; ++start) {
        auto system = System::Create({}, &error);
        ASSERT_TRUE(system) << error;
        EXPECT_TRUE(system->IsHeadless());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("DISPLAY=gravnor-no-such-host:97"), std::string::npos) << said;
    EXPECT_NE(said.find("does not answer"), std::string::npos) << said;
    EXPECT_EQ(said.find("does not answer"), said.rfind("does not answer")) << "said once\n" << said;
}

// A wait for messages ends at once when one is queued or the close request is due; it leaves the
// message for PeekMessage.
TEST(WindowTest, WaitingForMessagesEndsAtOnceWhenOneIsWaiting) {
    constexpr int kLongerThanAnyTest = 600000;
    auto system = RecordingSystem();
    WindowPtr window = system->CreateWindow("t", 64, 32);
    window->PostMessage(Message{MessageKind::kPaint});
    EXPECT_TRUE(window->WaitMessage(kLongerThanAnyTest));
    Message m;
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kPaint);
    EXPECT_FALSE(window->WaitMessage(0));

    setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "1", 1);
    WindowPtr closing = system->CreateWindow("t", 64, 32);
    unsetenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES");
    DevicePtr device;
    ASSERT_EQ(system->CreateDevice(closing, PresentParams{}, &device), Result::kOk);
    ASSERT_EQ(device->Present(), Result::kOk);
    EXPECT_TRUE(closing->WaitMessage(kLongerThanAnyTest));
    ASSERT_TRUE(closing->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kClose);
}

TEST(WindowTest, MessagesComeInOrderWithTheQuitCode) {
    auto system = RecordingSystem();
    auto window = system->CreateWindow("Gravnor", 1280, 720);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "Gravnor");
    EXPECT_EQ(window->client_width(), 1280);
    Message m;
    EXPECT_FALSE(window->PeekMessage(&m));
    Message close;
    close.kind = MessageKind::kClose;
    window->PostMessage(close);
    window->PostQuit(-1);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kClose);
    window->DefaultHandling(m);  // closing destroys the window, after the messages already queued
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kQuit);
    EXPECT_EQ(m.code, -1);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kDestroy);
    EXPECT_FALSE(window->PeekMessage(&m));
}

TEST(WindowTest, MaximiseHappensOnlyWhenDefaultHandled) {
    auto system = RecordingSystem();
    auto window = system->CreateWindow("Gravnor", 1280, 720);
    Message m;
    window->PostMessage(Command(SysCommand::kMaximize));
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.command, SysCommand::kMaximize);
    EXPECT_FALSE(window->PeekMessage(&m));  // swallowed
    EXPECT_FALSE(window->IsMaximized());
    window->PostMessage(Command(SysCommand::kMaximize));
    ASSERT_TRUE(window->PeekMessage(&m));
    window->DefaultHandling(m);
    EXPECT_TRUE(window->IsMaximized());
}

TEST(WindowTest, StyleSwitchKeepsTheWindowedSize) {
    auto system = RecordingSystem();
    auto window = system->CreateWindow("Gravnor", 1280, 720);
    window->SetStyle(WindowStyle::kFullScreen, {1920, 1080, 60, Format::kX8R8G8B8});
    EXPECT_EQ(window->style(), WindowStyle::kFullScreen);
    EXPECT_EQ(window->client_width(), 1920);
    window->SetCursorShown(false);
    EXPECT_FALSE(window->IsCursorShown());
    window->SetStyle(WindowStyle::kWindowed, {});
    EXPECT_EQ(window->client_width(), 1280);
    EXPECT_EQ(window->client_height(), 720);
}

// The close requests the system's owner was told of.
int g_closeRequests = 0;
void CountCloseRequest() { ++g_closeRequests; }

// A system on SDL's offscreen driver whose close requests are counted from none; null (with the
// reason added as a failure) when video does not start.
std::unique_ptr<System> OffscreenSystemCountingCloses() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    SystemOptions options;
    options.on_close_request = &CountCloseRequest;
    g_closeRequests = 0;
    auto system = System::Create(options, &error);
    if (!system) ADD_FAILURE() << error;
    return system;
}

// Window-system events arrive as the window's messages: Alt+Return as a system key, the close
// button as a close request (the system's owner told of it at once), pads coming and going as
// device changes, a maximise as a command that is undone unless default-handled.
TEST(SdlWindowTest, EventsBecomeMessages) {
    auto system = OffscreenSystemCountingCloses();
    ASSERT_TRUE(system);
    auto window = system->CreateWindow("events", 320, 200);
    ASSERT_TRUE(window);
    Message m;
    while (window->PeekMessage(&m)) {
    }

    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&key);
    key.key.keysym.mod = KMOD_NONE;
    SDL_PushEvent(&key);
    SDL_Event added{};
    added.type = SDL_JOYDEVICEADDED;
    SDL_PushEvent(&added);
    SDL_Event maximised{};
    maximised.type = SDL_WINDOWEVENT;
    maximised.window.event = SDL_WINDOWEVENT_MAXIMIZED;
    SDL_PushEvent(&maximised);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);

    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kSysKeyDown);
    EXPECT_EQ(m.key, SDLK_RETURN);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kKeyDown);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kDeviceChange);
    EXPECT_TRUE(m.arrival);
    ASSERT_TRUE(window->PeekMessage(&m));
    EXPECT_EQ(m.kind, MessageKind::kSysCommand);
    EXPECT_EQ(m.command, SysCommand::kMaximize);
    EXPECT_TRUE(window->IsMaximized());
    ASSERT_TRUE(window->PeekMessage(&m));  // the swallowed maximise is undone first
    EXPECT_FALSE(window->IsMaximized());
    EXPECT_EQ(m.kind, MessageKind::kClose);
    EXPECT_EQ(g_closeRequests, 1);
}

// The frame-count stand-in for a close asks through the message alone: the window system asked
// nothing.
TEST(SdlWindowTest, TheCloseAfterFramesIsNoWindowSystemRequest) {
    setenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES", "1", 1);
    auto system = OffscreenSystemCountingCloses();
    ASSERT_TRUE(system);
    auto window = system->CreateWindow("close", 320, 200);
    unsetenv("GRAVNOR_GFX_CLOSE_AFTER_FRAMES");
    ASSERT_TRUE(window);
    DevicePtr device;
    ASSERT_EQ(system->CreateDevice(window, PresentParams{}, &device), Result::kOk);
    ASSERT_EQ(device->Present(), Result::kOk);
    Message m;
    bool closed = false;
    while (window->PeekMessage(&m)) closed = closed || m.kind == MessageKind::kClose;
    EXPECT_TRUE(closed);
    EXPECT_EQ(g_closeRequests, 0);
}

}  // namespace
}  // namespace gfx
