// The demo data's scenes booted from "script/scene_config.lua" and "script/bg_params.lua" and
// drawn through their draw methods on OpenGL offscreen: the test pattern and a half-way fade,
// read back and compared with the pictures they must make.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_fixtures.h"
#include "engine_steps.h"
#include "gfx/image.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/generic_nodes_local.h"
#include "scene/scene_manager.h"
#include "scene/fade_controller.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;
using application::SceneManager;

constexpr int kWidth = 128;
constexpr int kHeight = 72;

class SceneImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        device_ = front.get();
        renderer_.SetDevice(std::move(front));
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        for (const char* folder : {"script", "shader"})
            for (const auto& entry : fs::directory_iterator(fs::path(GRAVNOR_DATA_DIR) / folder))
                opener_->Put(std::string(folder) + "/" + entry.path().filename().string(), gravnor_test::ReadWholeFile(entry.path()));
        application::FileContentsCache::Instance().SetFileOpener(opener_);

        application::RegisterGenericSceneNodes();
        manager_.AttachDevice(device_);
        renderer_.SetDrawUpdater(manager_.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        manager_.RegisterLuaLibrary(lua_);
        for (int frame = 0; frame < 20 && !manager_.IsBooted(); ++frame) Frame();
        ASSERT_TRUE(manager_.IsBooted());
        ASSERT_TRUE(manager_.HasScene("basic_scene"));
    }
    void TearDown() override {
        renderer_.Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    void Frame() {
        gravnor_test::RunQueuedJobs();
        renderer_.RenderFrame();
    }
    void Run(const char* chunk) { ASSERT_EQ(lua_->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }
    gfx::Image Picture() {
        return gravnor_test::ReadBackBuffer(*device_);
    }
    // The red, green and blue of a pixel, each within the tolerance of the expected.
    static void ExpectPixel(const gfx::Image& picture, int x, int y, int r, int g, int b, int tolerance = 4) {
        uint32_t got = picture.At(x, y);
        SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y << " = " << std::hex << got);
        EXPECT_NEAR(static_cast<int>(got >> 16 & 255), r, tolerance);
        EXPECT_NEAR(static_cast<int>(got >> 8 & 255), g, tolerance);
        EXPECT_NEAR(static_cast<int>(got & 255), b, tolerance);
    }

    application::Renderer renderer_{[] { return uint64_t{0}; }};
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    vorlin::VrDevice* device_ = nullptr;
    SceneManager manager_{renderer_};
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

// One boot per process: the demo configuration's declarations are process-wide.
TEST_F(SceneImageTest, TheTestPatternRampsAndAHalfWayFadeMatchTheirPictures) {
    application::FadeController::Instance().Start({0, 0, 0}, {0, 0, 0}, 0);  // the pane clear
    Run("SceneConfig.test_mode_scene:Start()");
    Frame();
    Frame();
    gfx::Image picture = Picture();
    // Columns sample the 1280-wide screen every 10 pixels; bar i's ramp covers rows
    // (164 + 90 i .. 228 + 90 i) / 10, step j at x = 258 + 3 j.
    const int rows[] = {19, 28, 37, 46};
    const int channels[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int bar = 0; bar < 4; ++bar)
        for (int column : {30, 64, 100}) {
            int step = (column * 10 + 5 - 258) / 3;
            ExpectPixel(picture, column, rows[bar], step * channels[bar][0], step * channels[bar][1],
                        step * channels[bar][2]);
        }
    ExpectPixel(picture, 5, 36, 0, 0, 0);  // left of the bars
    Run("SceneConfig.test_mode_scene:Dispose()");

    // The grid under the fade pane, half-way through a fade-in from black.
    Run(R"(SceneConfig.fade_check = SceneConfig.DeclScene{SceneConfig.TestModeNode{test_kind = 1},
                                                         SceneConfig.FadePaneNode}
           SceneConfig.fade_check:Start())");
    application::FadePaneNode::Controller controller(renderer_);
    application::FadeController& fade = application::FadeController::Instance();
    fade.Start({0, 1, 0}, {0, 0, 0}, 0);
    fade.Start({0, 0, 0}, {0, 0, 0}, 30);
    for (int frame = 0; frame < 15; ++frame) Frame();
    EXPECT_FLOAT_EQ(fade.CurrentValue()[1], 0.5f);
    picture = Picture();
    ExpectPixel(picture, 64, 36, 128, 128, 128, 3);  // the centre square, white under half cover
    ExpectPixel(picture, 2, 2, 0, 0, 0, 3);          // between grid lines
    for (int frame = 0; frame < 15; ++frame) Frame();
    picture = Picture();
    ExpectPixel(picture, 64, 36, 255, 255, 255, 3);
}

}  // namespace
