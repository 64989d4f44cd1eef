// The demo stage drawn on OpenGL offscreen through the demo's scene configuration and the stage's
// own shaders: the stage scene loads "bg00", its layers draw into the background target and the
// copy pass brings it to the screen, sky above and floor below.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "battle/battle_camera.h"
#include "battle/bg_root_node.h"
#include "assets/pcs_sprite_draw_local.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "memory_opener.h"
#include "scene/fade_controller.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"

namespace {
// Boots the scene system on an offscreen device, starts one stage from Lua and judges the picture
// by the colours of two pixels. Files are served from memory, and loading, camera and drawing all
// advance on the test's thread, one frame at a time. The renderer, camera, file cache and job
// queue are process-wide, so set-up installs the test's pieces in them and tear-down takes out the
// device and the file opener.
constexpr int kWidth = 256;
constexpr int kHeight = 144;

namespace fs = std::filesystem;
using application::SceneManager;


// A file that cannot be opened reads as an empty string, with no error raised here.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class StageImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
        ASSERT_NE(front->Platform(), nullptr);
        // The plain pointer is taken before the device moves into the renderer, which owns it from
        // then on.
        device_ = front.get();
        renderer_.SetDevice(std::move(front));
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
        opener_ = uikit::make_ref<gravnor_test::MemoryOpener>();
        const fs::path source = fs::path(GRAVNOR_SOURCE_DIR) / "data";
        // Scripts and shaders are stored under folder/name, the form in which the stage files
        // below are stored too.
        for (const char* folder : {"script", "shader"})
            for (const auto& entry : fs::directory_iterator(source / folder))
                opener_->Put(std::string(folder) + "/" + entry.path().filename().string(), ReadFile(entry.path()));
        opener_->Put("bg/bg00_conf.lua", ReadFile(source / "bg" / "bg00_conf.lua"));
        opener_->Put("bg/bg00_panel.pcs", ReadFile(fs::path(GRAVNOR_DATA_DIR) / "bg" / "bg00_panel.pcs"));
        application::FileContentsCache::Instance().SetFileOpener(opener_);

        application::RegisterGenericSceneNodes();
        application::BgRootNode::RegisterNodeType();
        manager_.AttachDevice(device_);
        renderer_.SetDrawUpdater(manager_.CreateDrawOrderTable());
        lua_ = application::LuaState::Create();
        manager_.RegisterLuaLibrary(lua_);
        // Booting is spread over frames. The limit of 20 turns a boot that never completes into a
        // failed assertion instead of an endless loop.
        for (int frame = 0; frame < 20 && !manager_.IsBooted(); ++frame) Frame();
        ASSERT_TRUE(manager_.IsBooted());
        camera_.BindProjectionConstants(manager_.FindShaderMatrix("battle_projection_fighter"),
                                        manager_.FindShaderMatrix("battle_projection_bg"));
    }
    void TearDown() override {
        application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
        renderer_.Shutdown();
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
    }

    // The waiting file jobs run to the end on this thread before anything is drawn, so a frame
    // never depends on the timing of a loader thread.
    void Frame() {
        application::IOJobQueue& queue = application::IOJobQueue::Instance();
        while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
        camera_.Update(false);
        renderer_.RenderFrame();
    }
    // A failed assertion here leaves only this helper; the calling test goes on.
    void Run(const char* chunk) { ASSERT_EQ(lua_->RunChunk(chunk, std::strlen(chunk), "test"), 0) << chunk; }
    gfx::Image Picture() {
        auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device_->Platform());
        gfx::Image picture;
        EXPECT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
                  gfx::Result::kOk);
        return picture;
    }
    // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: 0xFF8040 gives 255,
    // 128, 64.
    static std::array<int, 3> Rgb(const gfx::Image& picture, int x, int y) {
        const uint32_t pixel = picture.At(x, y);
        return {static_cast<int>(pixel >> 16 & 255), static_cast<int>(pixel >> 8 & 255), static_cast<int>(pixel & 255)};
    }

    // The stage's loader and counters hook into the process renderer: the test draws with it.
    application::Renderer& renderer_ = application::Renderer::Instance();
    // Members are built in the order they are declared, so the renderer reference has to stand
    // above the manager that takes it.
    SceneManager manager_{renderer_};
    application::BattleCamera& camera_ = application::BattleCamera::Instance();
    vorlin::VrDevice* device_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> opener_;
    vorlin::VrRefCountablePtr<application::LuaState> lua_;
};

TEST_F(StageImageTest, TheDemoStageShowsItsSkyAboveItsFloor) {
    application::FadeController::Instance().Start({0, 0, 0}, {0, 0, 0}, 0);  // the pane clear
    Run("SceneConfig.BattleBG = 'bg00'\nSceneConfig.stage_scene:Start()");
    for (int frame = 0; frame < 12; ++frame) Frame();
    const gfx::Image picture = Picture();
    // Both samples lie in the middle column, x = 128, near the top (y = 2) and near the bottom (y
    // = 142).
    const auto sky = Rgb(picture, kWidth / 2, 2);
    const auto floor = Rgb(picture, kWidth / 2, kHeight - 2);
    SCOPED_TRACE(testing::Message() << "sky " << sky[0] << "," << sky[1] << "," << sky[2] << " floor " << floor[0]
                                    << "," << floor[1] << "," << floor[2]);
    // The checks are loose on purpose of comparison: a sum above 150 out of 765 and relations
    // between channels hold without fixing exact colours.
    EXPECT_GT(sky[0] + sky[1] + sky[2], 150);  // the evening sky, not the cleared target
    EXPECT_GT(sky[0], floor[0]);               // redder than the floor
    EXPECT_GT(floor[1], floor[2]);             // the floor is greener than it is blue
}

}  // namespace
