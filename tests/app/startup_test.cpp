// The application's start-up and shutdown: exit codes of failures, the run to the window's close,
// windowed mode.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "app/layer_policies.h"
#include "assets/data_files.h"
#include "core/input_node.h"
#include "core/startup_singletons.h"
#include "fake_platform_device.h"
#include "online/steam_friend_invite.h"
#include "shared_log.h"
#include "shim/online/client.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "test_folder.h"
#include "ui/gfx_loader.h"

namespace application {
namespace {
namespace fs = std::filesystem;

// A fake device that writes its clears and its deletion into the step trace, and asks the window
// to close after a number of presented frames.
class TracedDevice final : public gravnor_test::FakePlatformDevice {
public:
    TracedDevice(gravnor_test::SharedLog& trace, int closeAfterFrames) : trace_(trace), frames_(closeAfterFrames) {}
    ~TracedDevice() override {
        trace_.Add(snd::started() ? "device: deleted, sound running" : "device: deleted, sound stopped");
    }

    void Clear(const vorlin::ClearRecord& clear) override {
        FakePlatformDevice::Clear(clear);
        char line[64];
        std::snprintf(line, sizeof line, "device: clear %08x/%g/%u", clear.colour, static_cast<double>(clear.depth),
                      static_cast<unsigned>(clear.flags));
        trace_.Add(line);
    }
    int Present() override {
        const int result = FakePlatformDevice::Present();
        if (presents.load() >= frames_) quit = true;
        return result;
    }

private:
    gravnor_test::SharedLog& trace_;
    int frames_;
};

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-startup");
        ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
        ::setenv("GRAVNOR_SERVICE", "local", 1);
        ::setenv("GRAVNOR_BOARDS", GRAVNOR_ONLINE_BOARDS, 1);
        ::unsetenv("GRAVNOR_ONLINE_FAIL");
        snd::test::set_faults("");
    }
    void TearDown() override {
        shim::online::shutdown();
        ::unsetenv("GRAVNOR_ONLINE_FAIL");
        snd::test::set_faults("");
        fs::remove_all(root_);
    }

    // Runs the application main on a traced fake device (none when `device` is null).
    int Run(std::vector<std::string> arguments, std::unique_ptr<TracedDevice> device) {
        std::vector<char*> argv;
        for (std::string& text : arguments) argv.push_back(text.data());
        auto shared = std::make_shared<std::unique_ptr<TracedDevice>>(std::move(device));
        ApplicationServices services;
        services.makeDeviceFactory = [this, shared](const vorlin::platform::WindowSettings& settings) {
            settings_ = settings;
            return std::make_unique<gravnor_test::FakeDeviceFactory>(std::move(*shared));
        };
        services.trace = [this](std::string_view line) { trace_.Add(std::string(line)); };
        return ApplicationMain(static_cast<int>(argv.size()), argv.data(), services);
    }
    std::unique_ptr<TracedDevice> Device(int closeAfterFrames = 1) {
        return std::make_unique<TracedDevice>(trace_, closeAfterFrames);
    }

    fs::path root_;
    gravnor_test::SharedLog trace_;
    vorlin::platform::WindowSettings settings_;
};

const std::vector<std::string> kUpToDevice = {
    "startup: online service",
    "startup: debug log",
    "startup: cheat keys",
    "startup: command line",
    "startup: base directory /nowhere/data/",
    "startup: owner settings",
    "startup: device",
};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each start-up failure ends with its exit code after releasing the device, and nothing of the
// later steps (singletons, renderer, IO threads) has started.
TEST_F(Startup, FailuresEndWithTheirExitCodes) {
    const struct {
        const char* what;
        bool onlineFails;
        const char* soundFaults;
        bool device;
        int deviceTest;
        int exitCode;
        std::vector<std::string> trace;
    } kCases[] = {
        {"online service", true, "", false, 0, 1, {"startup: online service"}},
        {"device missing", false, "", false, 0, -1, Concat(kUpToDevice, {"startup failed: device missing"})},
        {"device unusable", false, "", true, vorlin::platform::kDeviceFatal, -1,
         Concat(kUpToDevice, {"startup failed: device unusable", "device: deleted, sound stopped"})},
        {"sound", false, "start=engine", true, vorlin::platform::kDeviceOk, -1,
         Concat(kUpToDevice, {"device: clear ff000000/1/1", "startup: sound", "startup failed: sound",
                              "device: deleted, sound stopped"})},
    };
    const int singletonsWaiting = StartupSingletonCount();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        trace_.Clear();
        if (c.onlineFails) ::setenv("GRAVNOR_ONLINE_FAIL", "init", 1);
        snd::test::set_faults(c.soundFaults);
        std::unique_ptr<TracedDevice> device;
        if (c.device) {
            device = Device();
            device->testAnswer = c.deviceTest;
        }
        EXPECT_EQ(Run({"/nowhere/gravnor"}, std::move(device)), c.exitCode);
        EXPECT_EQ(trace_.Lines(), c.trace);
        EXPECT_EQ(vorlin::VrDevice::ProcessDevice(), nullptr);
        EXPECT_FALSE(WwiseIntegrator::Instance().IsStarted());
        EXPECT_EQ(StartupSingletonCount(), singletonsWaiting);
        ::unsetenv("GRAVNOR_ONLINE_FAIL");
    }
}

// The whole run: start-up in order, the loops until the window closes after three frames, and
// the shutdown in order; the exit code is the render thread's result.
TEST_F(Startup, RunsUntilTheWindowClosesAndShutsDownInOrder) {
    std::unique_ptr<TracedDevice> device = Device(3);
    device->exitCode = 7;

    // The lobby named on the command line is asked for at start-up; its answer is delivered at a
    // frame's end, and says there is no such room, which ends the wait for it.
    constexpr shim::online::OnlineId kLobby =
        shim::online::make_id(shim::online::kLobbyKind, shim::online::kLobbyInstance, 1234);
    std::vector<shim::online::OnlineId> answered;
    const shim::online::SubscriptionId subscription =
        shim::online::default_client().subscribe<shim::online::LobbyDataChanged>(
            [&](const shim::online::LobbyDataChanged& changed) { answered.push_back(changed.lobby); });

    EXPECT_EQ(Run({"/nowhere/gravnor", "-w", "+connect_lobby", std::to_string(kLobby)}, std::move(device)), 7);
    shim::online::default_client().unsubscribe(subscription);
    EXPECT_EQ(answered, std::vector<shim::online::OnlineId>{kLobby});

    const std::vector<std::string> expected = Concat(kUpToDevice, {
                                                                      "device: clear ff000000/1/1",
                                                                      "startup: sound",
                                                                      "startup: singletons",
                                                                      "startup: file openers",
                                                                      "startup: renderer device",
                                                                      "device: clear 00000000/1/3",
                                                                      "startup: io threads",
                                                                      "startup: game scripter",
                                                                      "startup: main loop",
                                                                      "shutdown: main loop ended",
                                                                      "shutdown: loading tasks",
                                                                      "shutdown: io job queue",
                                                                      "shutdown: online match",
                                                                      "shutdown: online service",
                                                                      "shutdown: io threads",
                                                                      "shutdown: device and sound",
                                                                      "device: deleted, sound running",
                                                                  });
    // The scenes clear the screen once per frame: three frames at least, and maybe one more that
    // the render thread draws before the main thread sees the window close.
    std::vector<std::string> lines = trace_.Lines();
    const auto loop = std::find(lines.begin(), lines.end(), "startup: main loop");
    const auto frameClears = std::remove(loop, lines.end(), "device: clear ff000000/1/1");
    EXPECT_GE(lines.end() - frameClears, 3);
    lines.erase(frameClears, lines.end());
    EXPECT_EQ(lines, expected);

    EXPECT_TRUE(settings_.startWindowed);
    EXPECT_EQ(settings_.screenTargetWidth, 1280);
    EXPECT_EQ(settings_.screenTargetHeight, 720);
    EXPECT_EQ(settings_.title, "Gravnor");
    EXPECT_EQ(ProcessCommandLine().baseDirectory, "/nowhere/data/");
    EXPECT_FALSE(SteamFriendInvite::Instance().IsConnectPending());
    EXPECT_EQ(GetInputNeighbours().vibrationEnabled, &VibrationEnabled) << "start-up installs the layer policies";
    EXPECT_EQ(StartupSingletonCount(), 0);
    EXPECT_FALSE(WwiseIntegrator::Instance().IsStarted());
    EXPECT_FALSE(shim::online::default_client().is_running());
    auto opener = GetGFxLoader().loader.get<GFxFileOpenerAkStream>(uikit::Slot::file_opener);
    ASSERT_TRUE(opener);
    EXPECT_EQ(opener->Priority(), 49);
    // The data-file face and the file-contents cache read through the stream route at 48.
    auto* route = dynamic_cast<GFxFileOpenerAkStream*>(GetDataFileOpener().get());
    ASSERT_TRUE(route);
    EXPECT_EQ(route->Priority(), 48);
}

TEST(WindowSettingsRecord, WindowedByOptionOrDisplayMode) {
    CommandLineState commandLine;
    EXPECT_FALSE(MakeWindowSettings(commandLine, 1).startWindowed);
    EXPECT_TRUE(MakeWindowSettings(commandLine, 0).startWindowed);
    commandLine.windowed = true;
    EXPECT_TRUE(MakeWindowSettings(commandLine, 1).startWindowed);
}

}  // namespace
}  // namespace application
