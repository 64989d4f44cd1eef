// The UI kit's worker threads in the game started in-process on a fake device: one font worker
// and four image workers, named for debuggers and `top -H`, while the game runs; none once the
// shutdown has removed the kit's task runner.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application_main.h"
#include "fake_platform_device.h"
#include "shim/online/client.h"
#include "test_folder.h"
#include "thread_names.h"

namespace {

// Counts the kit's workers at the first frame shown, then asks the window to close.
class WorkerCountingDevice final : public gravnor_test::FakePlatformDevice {
public:
    WorkerCountingDevice(std::atomic<long>& fonts, std::atomic<long>& images)
        : fontWorkers(fonts), imageWorkers(images) {}

    int Present() override {
        const int result = FakePlatformDevice::Present();
        if (presents.load() == 1) {
            fontWorkers = gravnor_test::ThreadsNamedOnceStarted("uikit-fonts", 1);
            imageWorkers = gravnor_test::ThreadsNamedOnceStarted("uikit-images", 4);
        }
        quit = true;
        return result;
    }

    std::atomic<long>& fontWorkers;
    std::atomic<long>& imageWorkers;
};

TEST(KitWorkers, RunWhileTheGameRunsAndAreJoinedByItsShutdown) {
    const std::filesystem::path root = gravnor_test::FreshTestFolder("gravnor-kit-workers");
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::setenv("GRAVNOR_SERVICE", "local", 1);
    ::setenv("GRAVNOR_BOARDS", GRAVNOR_ONLINE_BOARDS, 1);
    std::atomic<long> fontWorkers{-1}, imageWorkers{-1};
    application::ApplicationServices services;
    services.makeDeviceFactory = [&](const vorlin::platform::WindowSettings&) {
        return std::make_unique<gravnor_test::FakeDeviceFactory>(
            std::make_unique<WorkerCountingDevice>(fontWorkers, imageWorkers));
    };
    services.trace = [](std::string_view) {};
    std::vector<std::string> arguments = {"/nowhere/gravnor"};
    std::vector<char*> argv;
    for (std::string& text : arguments) argv.push_back(text.data());

    EXPECT_EQ(application::ApplicationMain(static_cast<int>(argv.size()), argv.data(), services), 0);

    EXPECT_EQ(fontWorkers.load(), 1);
    EXPECT_EQ(imageWorkers.load(), 4);
    EXPECT_EQ(gravnor_test::ThreadsNamed("uikit-fonts"), 0) << "the shutdown joins the workers";
    EXPECT_EQ(gravnor_test::ThreadsNamed("uikit-images"), 0);
    shim::online::shutdown();
    std::filesystem::remove_all(root);
}

}  // namespace
