// A named target whose one reader is an exact copy onto the whole screen target, drawn on OpenGL
// offscreen at the game's screen size: drawn straight onto the screen in the copy's place, and
// again through its own target once a reader outside the frame's items holds its texture, the
// pictures are the same to the byte, the first with one draw less.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "assets/file_contents.h"
#include "engine_steps.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "memory_opener.h"
#include "scene/generic_nodes.h"
#include "scene/scene_manager.h"
#include "test_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// A target of the screen's size that the test pattern's ramps blend into over a coloured clear,
// and the demo's copy pass that brings it to the screen.
constexpr const char* kConfig = R"(
SceneConfig.DeclRenderTarget{
    picture = SceneConfig.RTFeature{w = 1280, h = 720, cc = SceneConfig.Color(0.25, 0.5, 0.75, 1)},
}
SceneConfig.DeclDrawMethod{
    disp_test_mode = {vdecl = "p2n4", vsh = "disp_test_mode", psh = "disp_test_mode", rt = "picture",
                      blend_cs = 3, blend_cd = 5},
    picture_copy = {vdecl = "p2", vsh = "rt_copy", psh = "rt_copy"},
}
SceneConfig.basic_scene = SceneConfig.DeclScene{resident = true}
SceneConfig.copied_picture = SceneConfig.DeclScene{
    SceneConfig.TestModeNode{test_kind = 0},
    SceneConfig.RTCopyNode{method = "picture_copy", src = "picture"},
}
)";

TEST(ScreenStandInImageTest, ATargetDrawnOntoTheScreenInPlaceOfItsCopyGivesTheSamePicture) {
    application::Renderer renderer{[] { return uint64_t{0}; }};
    auto front = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    auto* platform = static_cast<gravnor_test::DeviceImpl*>(front->Platform());
    ASSERT_NE(platform, nullptr);
    vorlin::VrDevice* device = front.get();
    renderer.SetDevice(std::move(front));
    auto opener = uikit::make_ref<gravnor_test::MemoryOpener>();
    for (const auto& entry : fs::directory_iterator(fs::path(GRAVNOR_DATA_DIR) / "shader"))
        opener->Put("shader/" + entry.path().filename().string(), gravnor_test::ReadWholeFile(entry.path()));
    opener->Put("script/scene_config.lua", kConfig);
    opener->Put("script/bg_params.lua", "SceneConfig.BGParams = {}");
    application::FileContentsCache::Instance().SetFileOpener(opener);
    application::RegisterGenericSceneNodes();
    application::SceneManager manager(renderer);
    manager.AttachDevice(device);
    renderer.SetDrawUpdater(manager.CreateDrawOrderTable());
    auto lua = application::LuaState::Create();
    manager.RegisterLuaLibrary(lua);
    auto frame = [&] {
        gravnor_test::RunQueuedJobs();
        renderer.RenderFrame();
    };
    for (int i = 0; i < 20 && !manager.IsBooted(); ++i) frame();
    ASSERT_TRUE(manager.IsBooted());
    const char* start = "SceneConfig.copied_picture:Start()";
    ASSERT_EQ(lua->RunChunk(start, std::strlen(start), "test"), 0);
    frame();

    // The frame's draws and its picture.
    gfx::Device& native = platform->GetNativeDevice();
    auto drawn = [&](uint64_t& draws) {
        const uint64_t before = native.counters().draws;
        frame();
        draws = native.counters().draws - before;
        return gravnor_test::ReadBackBuffer(*device);
    };
    uint64_t onScreenDraws = 0, throughTargetDraws = 0;
    const gfx::Image onScreen = drawn(onScreenDraws);
    application::NamedRenderTargetPtr picture = application::NamedRTFactory::Instance().GetRenderTarget("picture");
    ASSERT_TRUE(picture);
    picture->GetTexture(0, 0x22200);
    const gfx::Image throughTarget = drawn(throughTargetDraws);

    EXPECT_EQ(throughTargetDraws, onScreenDraws + 1) << "the copy";
    ASSERT_EQ(onScreen.width, kWidth);
    ASSERT_EQ(throughTarget.width, kWidth);
    ASSERT_EQ(onScreen.height, throughTarget.height);
    EXPECT_TRUE(onScreen.pixels == throughTarget.pixels) << "the pictures differ";
    EXPECT_NE(onScreen.At(640, 200), onScreen.At(10, 10)) << "a ramp over the clear";

    picture.Reset();
    renderer.Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
}

}  // namespace
