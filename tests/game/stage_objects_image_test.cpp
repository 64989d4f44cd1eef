// The demo stage's crowd drawn on OpenGL offscreen: objects made by the game's stage services from
// the stage's generated bank, drawn with the stage's object shaders into the background target.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/data_files.h"
#include "assets/pcs_sprite_draw_local.h"
#include "battle/stage/bg_root_node.h"
#include "battle/view/battle_camera.h"
#include "device_fixtures.h"
#include "fighter/objects/anim_obj_bank.h"
#include "game/stage_objects.h"
#include "gfx/image.h"
#include "loading_renderer.h"
#include "memory_opener.h"
#include "scene/fade_controller.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "snd/test.h"
#include "sound_kit.h"
#include "sound_settle.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

// At 256 by 144 the picture keeps a 16:9 shape, and with a half width of 640 stage units, one
// pixel covers 5 units across.
constexpr int kWidth = 256;
constexpr int kHeight = 144;

TEST(StageObjectsImageTest, TheCrowdStandsOnTheFloor) {
    application::Renderer& renderer = application::Renderer::Instance();
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(front->Platform(), nullptr);
    // The raw pointer is taken before the front is moved into the renderer, because the scene
    // manager and the final read-back still need the device.
    vorlin::VrDevice* device = front.get();
    const uikit::Ref<gravnor_test::MemoryOpener> opener = gravnor_test::StartLoadingRenderer(std::move(front));
    const fs::path source = fs::path(GRAVNOR_SOURCE_DIR) / "data";
    const fs::path built = fs::path(GRAVNOR_DATA_DIR) / "bg";
    // The files are stored under relative names such as "shader/" plus the file name. The listing
    // does not descend into subfolders.
    for (const char* folder : {"script", "shader"})
        for (const auto& entry : fs::directory_iterator(source / folder))
            opener->Put(std::string(folder) + "/" + entry.path().filename().string(), gravnor_test::ReadWholeFile(entry.path()));
    opener->Put("bg/bg00_conf.lua", gravnor_test::ReadWholeFile(source / "bg" / "bg00_conf.lua"));
    for (const char* name : {"bg00_panel.pcs", "bg00_object.pcs"}) opener->Put(std::string("bg/") + name, gravnor_test::ReadWholeFile(built / name));
    // The generated script is unmasked in place under its own path, so the opener hands out the
    // plain text.
    std::string script = gravnor_test::ReadWholeFile(built / "bg00_object.lua");
    application::UnmaskDataFile("bg/bg00_object.lua", reinterpret_cast<uint8_t*>(script.data()), script.size());
    opener->Put("bg/bg00_object.lua", script);
    // The common effects bank gets a script with no actions or objects and borrows the stage's
    // picture file, so both of its files exist without any effects being defined.
    opener->Put("fighter/common_fx.lua", "actions = {}\nobjects = {}\n");
    opener->Put("fighter/common_fx.pcs", gravnor_test::ReadWholeFile(built / "bg00_object.pcs"));
    // The stage's sound banks, which its scene waits for.
    const fs::path sounds = gravnor_test::FreshTestFolder("stage-object-sounds");
    const gravnor_test::TestSoundKit sound(sounds, {"bg00", "common_se"});
    ASSERT_TRUE(sound.Started());
    // Textures made on first use: a bank that makes them at load waits for the render thread.
    application::AnimObjBankPtr commonEffects = application::AnimObjBank::GetDeferred(application::BgRootNode::kCommonEffectsBank);

    application::InstallStageServices();
    application::RegisterGenericSceneNodes();
    application::BgRootNode::RegisterNodeType();
    application::SceneManager& manager = application::SceneManager::Instance();
    manager.AttachDevice(device);
    renderer.SetDrawUpdater(manager.CreateDrawOrderTable());
    auto lua = application::LuaState::Create();
    manager.RegisterLuaLibrary(lua);
    application::BattleCamera& camera = application::BattleCamera::Instance();
    // One game frame: queued jobs and sound settle first, then the camera is updated, so the
    // drawing that follows uses this frame's results.
    auto frame = [&] {
        gravnor_test::RunQueuedJobs();
        gravnor_test::SettleSound();
        camera.Update(false);
        renderer.RenderFrame();
    };
    // The loop is bounded, so a boot that never completes fails the assertion below instead of
    // hanging the test.
    for (int i = 0; i < 20 && !manager.IsBooted(); ++i) frame();
    ASSERT_TRUE(manager.IsBooted());
    camera.BindProjectionConstants(manager.FindShaderMatrix("battle_projection_fighter"),
                                   manager.FindShaderMatrix("battle_projection_bg"));
    application::FadeController::Instance().Start({0, 0, 0}, {0, 0, 0}, 0);
    // The stage name is set before the scene starts; "bg00" matches the prefix of the stage files
    // put in the opener above.
    const char* start = "SceneConfig.BattleBG = 'bg00'\nSceneConfig.stage_scene:Start()";
    ASSERT_EQ(lua->RunChunk(start, std::strlen(start), "test"), 0);
    for (int i = 0; i < 16; ++i) frame();

    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*device->Platform());
    gfx::Image picture;
    ASSERT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
              gfx::Result::kOk);
    // The leftmost spectator stands at x -520 with its feet at y 0 (row 128): its red shirt is above.
    const int x = static_cast<int>((1 - 520.0f / 640) * kWidth / 2);
    // For x -520 the column is (1 - 0.8125) * 256 / 2 = 24. Only that column is searched, from row
    // 72 down to row 127, just above the feet.
    int reddest = 0;
    for (int y = kHeight / 2; y < 128; ++y) {
        const uint32_t pixel = picture.At(x, y);
        const int r = pixel >> 16 & 255, g = pixel >> 8 & 255, b = pixel & 255;
        // Redness is red minus the mean of green and blue: 200, 40, 40 gives 160, while any grey
        // gives 0. Starting from 0 means that bluish or greenish pixels never count.
        reddest = std::max(reddest, r - (g + b) / 2);
    }
    EXPECT_GT(reddest, 80);

    // The bank reference is dropped and the stage services are uninstalled while the renderer is
    // still up. The singletons outlive this test, so the file cache also has to let go of its
    // opener.
    commonEffects.Reset();
    application::BgStageServices::Install(nullptr);
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
    renderer.Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    fs::remove_all(sounds);
}

}  // namespace
