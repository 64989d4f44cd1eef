// The demo stage drawn on OpenGL offscreen through the demo's scene configuration and the stage's
// own shaders: the stage scene loads "bg00", its layers draw into the background target and the
// copy pass brings it to the screen, sky above and floor below.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "battle/stage/bg_root_node.h"
#include "battle/view/battle_camera.h"
#include "assets/pcs_sprite_draw_local.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "pixel_colour.h"
#include "scene/fade_controller.h"
#include "scene/generic_nodes.h"
#include "scene/named_render_target.h"
#include "scene/scene_manager.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "sound_settle.h"

namespace {
constexpr int kWidth = 256;
constexpr int kHeight = 144;

namespace fs = std::filesystem;
using application::SceneManager;


class StageImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        device_ = front.get();
        opener_ = gravnor_test::StartLoadingRenderer(std::move(front));
        const fs::path source = fs::path(GRAVNOR_SOURCE_DIR) / "data";
        for (const char* folder : {"script", "shader"})
            for (const auto& entry : fs::directory_iterator(source / folder))
                opener_->Put(std::string(folder) + "/" + entry.path().filename().string(), gravnor_test::ReadWholeFile(entry.path()));
        opener_->Put("bg/bg00_conf.lua", gravnor_test::ReadWholeFile(source / "bg" / "bg00_conf.lua"));
        opener_->Put("bg/bg00_panel.pcs", gravnor_test::ReadWholeFile(fs::path(GRAVNOR_DATA_DIR) / "bg" / "bg00_panel.pcs"));
        // The stage's sound banks, which its scene waits for.
        sounds_ = gravnor_test::FreshTestFolder("stage-image-sounds");
        sound_ = std::make_unique<gravnor_test::TestSoundKit>(sounds_, std::vector<std::string>{"bg00", "common_se"});
        ASSERT_TRUE(sound_->Started());

        application::RegisterGenericSceneNodes();
        application::BgRootNode::RegisterNodeType();
        manager_.AttachDevice(device_);
        renderer_.SetDrawUpdater(manager_.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        manager_.RegisterLuaLibrary(lua_);
        for (int frame = 0; frame < 20 && !manager_.IsBooted(); ++frame) Frame();
        ASSERT_TRUE(manager_.IsBooted());
        camera_.BindProjectionConstants(manager_.FindShaderMatrix("battle_projection_fighter"),
                                        manager_.FindShaderMatrix("battle_projection_bg"));
    }
    void TearDown() override {
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        renderer_.Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        sound_.reset();
        fs::remove_all(sounds_);
    }

    void Frame() {
        gravnor_test::RunQueuedJobs();
        gravnor_test::SettleSound();
        camera_.Update(false);
        renderer_.RenderFrame();
    }
    void Run(const char* chunk) { ASSERT_EQ(lua_->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }
    gfx::Image Picture() {
        return gravnor_test::ReadBackBuffer(*device_);
    }

    // The stage's loader and counters hook into the process renderer: the test draws with it.
    application::Renderer& renderer_ = application::Renderer::Instance();
    SceneManager& manager_ = SceneManager::Instance();
    application::BattleCamera& camera_ = application::BattleCamera::Instance();
    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
    fs::path sounds_;
    std::unique_ptr<gravnor_test::TestSoundKit> sound_;
};

// One test: the renderer, the scene manager and the camera the stage uses are the process's own.
TEST_F(StageImageTest, TheDemoStageShowsItsSkyAboveItsFloorAndTheBattleOnItsScreen) {
    // The battle picture target, alive while the test holds it, and a screen in the hills' layer.
    application::NamedRenderTargetPtr capture = application::NamedRTFactory::Instance().GetRenderTarget("battle_capture");
    ASSERT_TRUE(capture);
    const int32_t screens = application::StageConditionCounter(application::kNeedBattleCapture);
    application::FadeController::Instance().Start({0, 0, 0}, {0, 0, 0}, 0);  // the pane clear
    Run("SceneConfig.BGParams.CurrentSetting().screen_capture.scroll = {\n"
        "    hills = {width = 400, height = 100, x = 0, y = 360, rotate = 0}}\n"
        "SceneConfig.BattleBG = 'bg00'\nSceneConfig.stage_scene:Start()");
    for (int frame = 0; frame < 12; ++frame) {
        Frame();
        // What the battle would have captured: plain green.
        vorlin::platform::DeviceBase& platform = *device_->Platform();
        platform.BindRenderTarget(capture->Target());
        platform.Clear({0xFF00FF00, 1.0f, 0, vorlin::kClearColour});
    }
    EXPECT_EQ(application::StageConditionCounter(application::kNeedBattleCapture), screens + 1);

    const gfx::Image picture = Picture();
    const auto sky = gravnor_test::RgbOf(picture.At(8, 2));
    const auto floor = gravnor_test::RgbOf(picture.At(kWidth / 2, kHeight - 2));
    const auto screen = gravnor_test::RgbOf(picture.At(kWidth / 2, 28));
    SCOPED_TRACE(testing::Message() << "sky " << sky[0] << "," << sky[1] << "," << sky[2] << " floor " << floor[0]
                                    << "," << floor[1] << "," << floor[2] << " screen " << screen[0] << ","
                                    << screen[1] << "," << screen[2]);
    EXPECT_GT(sky[0] + sky[1] + sky[2], 150);  // the evening sky, not the cleared target
    EXPECT_GT(sky[0], floor[0]);               // redder than the floor
    EXPECT_GT(floor[1], floor[2]);             // the floor is greener than it is blue
    EXPECT_GT(screen[1], 200);                 // the battle's picture on the screen
    EXPECT_LT(screen[0], 60);
}

}  // namespace
