// The video node on OpenGL offscreen: the demo's scene configuration booted with the video node's
// type, the video scene started on the stepped fixture file, and the picture of frame 5 (luma 116,
// blue chroma 64, red chroma 192) read back: limited-range BT.601 turned into RGB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "device_fixtures.h"
#include "gfx/image.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "sound/wwise_integrator.h"
#include "test_folder.h"
#include "vid/test.h"
#include "video/video_node.h"
#include "video_fixture.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;
using application::Renderer;
using application::VideoPlayerFactory;

// Renders the video scene through the real scripts, shaders and offscreen device, then compares
// pixels of the back buffer with a colour computed on the CPU. SetUp fills the in-memory opener,
// boots the scene manager by rendering frames, and leaves a Lua state through which the test
// starts the scene. The scene's node creates the player from the front, so the video file and its
// name have to be in place before Start runs. The small target keeps the read-back short.
constexpr int kWidth = 128;
constexpr int kHeight = 72;

// The RGB byte of limited-range BT.601 YUV, by the textbook coefficients.
std::array<int, 3> Bt601(int y, int u, int v) {
    // For frame 5 (116, 64, 192) c is 116.4, d is -64 and e is 64, so red is 218.5, green 89.4 and
    // blue -12.8, which gives 219, 89 and 0.
    const double c = 1.164 * (y - 16), d = u - 128.0, e = v - 128.0;
    // Clamping comes before rounding because the matrix can leave the byte range, as blue does for
    // frame 5.
    auto byte = [](double value) { return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0))); };
    return {byte(c + 1.596 * e), byte(c - 0.391 * d - 0.813 * e), byte(c + 2.018 * d)};
}

// Keeps its own set-up instead of deriving from VideoFixture, since it needs a device that really
// draws. The raw device pointer is borrowed: the renderer owns the device from SetUp until
// Shutdown.
class VideoImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        // Taken before the move below, which leaves front empty.
        device_ = front.get();
        Renderer::Instance().SetDevice(std::move(front));
        // Files are stored under "script/name" and "shader/name", the relative paths they are then
        // opened by; subfolders are not searched.
        for (const char* folder : {"script", "shader"})
            for (const auto& entry : fs::directory_iterator(fs::path(GRAVNOR_DATA_DIR) / folder))
                opener_->Put(std::string(folder) + "/" + entry.path().filename().string(),
                             gravnor_test::ReadWholeFile(entry.path()));
        application::FileContentsCache::Instance().SetFileOpener(opener_);
        folder_ = gravnor_test::FreshTestFolder("video-image");
        // The video is read from this folder on disk, not from the in-memory opener.
        application::WwiseIntegrator::Instance().LowLevelIO().SetBaseFolder(folder_.string() + "/");
        VideoPlayerFactory::Instance().SetImplementation(
            std::make_unique<application::VideoPlayerFactory_Impl>(vid::OpenOptions{false, vid::Clock::manual}));

        application::RegisterGenericSceneNodes();
        application::VideoNode::RegisterNodeType();
        manager_.AttachDevice(device_);
        Renderer::Instance().SetDrawUpdater(manager_.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        manager_.RegisterLuaLibrary(lua_);
        // Booting spreads over several frames because its file loads are queued jobs, and the
        // limit of 20 turns a boot that never finishes into a failure instead of a hang.
        for (int frame = 0; frame < 20 && !manager_.IsBooted(); ++frame) Frame();
        ASSERT_TRUE(manager_.IsBooted());
    }
    void TearDown() override {
        // The scene is disposed of while the renderer and the Lua state still work, and one more
        // frame runs before Shutdown.
        Run("SceneConfig.video_scene:Dispose()");
        Frame();
        Renderer::Instance().Shutdown();
        VideoPlayerFactory::Instance().SetImplementation(std::make_unique<application::VideoPlayerFactory_Impl>());
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        fs::remove_all(folder_);
    }

    void Frame() {
        // Jobs run first, so that a load they finish can be used by the frame rendered right
        // after.
        gravnor_test::RunQueuedJobs();
        Renderer::Instance().RenderFrame();
    }
    void Run(const char* chunk) { ASSERT_EQ(lua_->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }

    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    fs::path folder_;
    application::SceneManager manager_{Renderer::Instance()};
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(VideoImageTest, FrameFiveOfTheFixtureShowsItsColourOverTheWholeScreen) {
    video_test::WriteStepsVideo(folder_, "steps", 64, 48);
    VideoPlayerFactory::Instance().SetName("steps");
    Run("SceneConfig.video_scene:Start()");
    ASSERT_TRUE(manager_.HasScene("video_scene"));
    application::VideoPlayerPtr player = VideoPlayerFactory::Instance().CurrentPlayer();
    ASSERT_TRUE(player && player->IsGood());
    ASSERT_TRUE(gravnor_test::WaitUntil("the player to start", [&] { return player->IsReady(); }, [this] {
        Frame();
        gravnor_test::PauseALook();
    }));
    // 0.5 s at 10 frames a second selects frame 5, the one the expected colour is computed from.
    vid::test::advance(static_cast<application::VideoPlayer_Impl&>(*player).Stream(), 0.5);
    Frame();
    Frame();

    const gfx::Image picture = gravnor_test::ReadBackBuffer(*device_);
    const std::array<int, 3> expected = Bt601(video_test::StepLuma(5), video_test::kStepU, video_test::kStepV);
    // The codec's rounding of the planes, through the conversion's gains.
    constexpr int kTolerance = 12;
    // The centre and two points near opposite corners show that the 64 by 48 video is stretched
    // over all of the 128 by 72 target.
    for (const auto& [x, y] : {std::pair{64, 36}, std::pair{2, 2}, std::pair{125, 69}}) {
        const uint32_t got = picture.At(x, y);
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " = " << std::hex << got);
        // Red sits in bits 16 to 23, green in 8 to 15 and blue in the lowest eight.
        EXPECT_NEAR(static_cast<int>(got >> 16 & 255), expected[0], kTolerance);
        EXPECT_NEAR(static_cast<int>(got >> 8 & 255), expected[1], kTolerance);
        EXPECT_NEAR(static_cast<int>(got & 255), expected[2], kTolerance);
    }
}

}  // namespace
