// The demo game booted in-process by the game scripter on OpenGL offscreen: the scenes boot,
// "main" is resumed exactly once per frame with the automatic collector off, the title colour
// covers the screen, and the title fades in once every resource the scripts wait for is in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/file_contents.h"
#include "core/debug_log.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "device_fixtures.h"
#include "gfx/image.h"
#include "memory_opener.h"
#include "script/game_scripter.h"
#include "script/script_host.h"

namespace {

namespace fs = std::filesystem;
using application::GameScripter;
using application::Renderer;

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr int kFadeFrames = 30;  // GameConfig.title_fade_frames

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Frame() {
    application::IOJobQueue& queue = application::IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
    Renderer::Instance().RenderFrame();
}

gfx::Image Picture() {
    auto& platform = static_cast<vorlin::platform::DeviceImpl&>(*Renderer::Instance().GetDevice()->Platform());
    gfx::Image picture;
    EXPECT_EQ(platform.GetNativeDevice().ReadSurface(platform.GetNativeDevice().GetBackBuffer(), &picture),
              gfx::Result::kOk);
    return picture;
}

// Red, green and blue of the screen's centre.
std::array<int, 3> Centre() {
    uint32_t pixel = Picture().At(kWidth / 2, kHeight / 2);
    return {static_cast<int>(pixel >> 16 & 255), static_cast<int>(pixel >> 8 & 255), static_cast<int>(pixel & 255)};
}

// The whole demo data folder, served from memory.
uikit::Ref<assets_test::MemoryOpener> DemoData() {
    auto opener = uikit::make_ref<assets_test::MemoryOpener>();
    const fs::path root(GRAVNOR_DATA_DIR);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            opener->Put(fs::relative(entry.path(), root).generic_string(), ReadFile(entry.path()));
    }
    return opener;
}

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(DemoBootTest, MainRunsOncePerFrameWithTheCollectorOffAndTheTitleFadesIn) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    vorlin::platform::DeviceFactoryImpl factory(gravnor_test::SmallSettings(kWidth, kHeight),
                                                gravnor_test::OffscreenOptions());
    auto device = std::make_unique<vorlin::VrDevice>(factory);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    application::FileContentsCache::Instance().SetFileOpener(DemoData());
    testing::internal::CaptureStderr();

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    int bootFrames = 0;
    while (!scripter->IsRunningMain() && bootFrames < 60) {
        Frame();
        ++bootFrames;
    }
    ASSERT_TRUE(scripter->IsRunningMain()) << testing::internal::GetCapturedStderr();

    lua_State* L = application::MainLuaState->MainState();
    lua_getglobal(L, "KZR_VERSION");
    lua_getfield(L, -1, "version");
    EXPECT_STREQ(lua_tostring(L, -1), "Demo 0.1");
    lua_getglobal(L, "version");
    EXPECT_TRUE(lua_isnil(L, -1)) << "\"version.lua\" writes into KZR_VERSION only";
    lua_settop(L, 0);

    // Once per frame: the frame counter moves by one each frame while "main" keeps yielding.
    const uint32_t counted = application::ScriptFrameCounter;
    for (int frame = 0; frame < 5; ++frame) Frame();
    EXPECT_EQ(application::ScriptFrameCounter, counted + 5);
    EXPECT_TRUE(scripter->IsRunningMain());

    // With the automatic collector off, garbage made between frames stays until collected.
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    ASSERT_EQ(luaL_dostring(L, "for i = 1, 20000 do local t = {i, i, i, i} end"), 0);
    EXPECT_GT(lua_gc(L, LUA_GCCOUNT, 0) - before, 1000) << "kilobytes of garbage kept";

    // The title colour covers the screen until the resources are in, then the fade takes it away
    // over the configured frames.
    const std::array<int, 3> covered = Centre();
    EXPECT_NEAR(covered[0], 255, 4);
    EXPECT_NEAR(covered[1], 204, 4);
    EXPECT_NEAR(covered[2], 51, 4);
    for (int frame = 0; frame < kFadeFrames; ++frame) Frame();
    ASSERT_EQ(luaL_dostring(L, "return KZR.GameResourcesIsReady(), KZR.FadeIsEnd(true)"), 0);
    EXPECT_TRUE(lua_toboolean(L, -2)) << "every gating file of the demo data is in";
    EXPECT_TRUE(lua_toboolean(L, -1)) << "the title has faded in";
    lua_settop(L, 0);

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
}

}  // namespace
