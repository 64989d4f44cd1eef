// The demo's opening booted in-process by the game scripter on OpenGL offscreen, with the video
// node's type registered as the program's static initialisers do and a long stepped video written
// as "video/opening.wmv" below the data folder: the opening plays on the video scene before the
// title, and a player's start (the keyboard's Enter) skips it, the title following within 1 s.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "device_fixtures.h"
#include "fighter/battler_node.h"
#include "game/game_scripter.h"
#include "gfx/image.h"
#include "demo_data.h"
#include "memory_opener.h"
#include "save/profile_storage.h"
#include "scene/generic_nodes.h"
#include "script/script_host.h"
#include "shim/input/input.h"
#include "sound_kit.h"
#include "test_folder.h"
#include "ui/gfx_loader.h"
#include "video/video_node.h"
#include "video_fixture.h"
#include "main_lua.h"

namespace {

namespace fs = std::filesystem;
using application::GameScripter;
using application::Renderer;
using application::VideoPlayerFactory;

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr int kEnterScanCode = 28;  // the keyboard's default start button
// The title must follow a skip within a second of frames.
constexpr int kSkipFrames = 60;
// Ten seconds of steps: longer than the test runs.
constexpr uint32_t kOpeningFrames = 100;

void Frame() { gravnor_test::RunFrames(1); }

// The demo data folder's sources, served from memory.
uikit::Ref<gravnor_test::MemoryOpener> DemoData() { return gravnor_test::SourceDataOpener(GRAVNOR_DATA_DIR); }

bool enterHeld = false;

// One boot per process: the scene manager and the prepared resources are process-wide.
TEST(Opening, PlaysBeforeTheTitleAndAStartSkipsItToTheTitleWithinASecond) {
    vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogScriptError);
    auto device = gravnor_test::MakeOffscreenFront(kWidth, kHeight);
    ASSERT_NE(device->Platform(), nullptr);
    Renderer::Instance().SetDevice(std::move(device));
    const uikit::Ref<gravnor_test::MemoryOpener> data = DemoData();
    application::FileContentsCache::Instance().SetFileOpener(data);
    uikit::Loader& kitLoader = application::GetGFxLoader().loader;
    const uikit::Ref<uikit::Object> kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    kitLoader.set_slot(uikit::Slot::file_opener, data);
    const fs::path folder = gravnor_test::FreshTestFolder("opening");
    video_test::WriteStepsVideo(folder, "opening", 64, 36, kOpeningFrames);
    // The sound kit as the program starts it, on the folder of the video, with the banks the
    // scripts prepare.
    const gravnor_test::TestSoundKit sound(folder, {"Init", "bgm", "system_se", "announce_voice"});
    ASSERT_TRUE(sound.Started());
    shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
        keys.fill(0);
        if (enterHeld) keys[kEnterScanCode] = 0x80;
    });
    testing::internal::CaptureStderr();
    application::RegisterGenericSceneNodes();  // the program's static initialisers do this
    application::RegisterBattlerNode();
    application::VideoNode::RegisterNodeType();
    application::ProfileStorage::Instance().LoadOwnerSettingsAtStartup();

    vorlin::VrRefCountablePtr<GameScripter> scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(scripter);
    for (int frame = 0; frame < 60 && !scripter->IsRunningMain(); ++frame) Frame();
    ASSERT_TRUE(scripter->IsRunningMain()) << testing::internal::GetCapturedStderr();

    // The opening plays once the resources are in; the title waits.
    application::VideoPlayerPtr player;
    for (int frame = 0; frame < 600 && !(player && player->IsReady()); ++frame) {
        Frame();
        player = VideoPlayerFactory::Instance().CurrentPlayer();
    }
    ASSERT_TRUE(player && player->IsGood() && player->IsReady()) << testing::internal::GetCapturedStderr();
    player.Reset();
    for (int frame = 0; frame < 10; ++frame) Frame();
    EXPECT_TRUE(gravnor_test::MainLuaHolds("SceneConfig.video_scene:IsReady()"));
    EXPECT_FALSE(gravnor_test::MainLuaHolds("SceneConfig.title_scene:IsExist()")) << "the title waits for the opening";
    const gfx::Image picture = gravnor_test::ReadBackBuffer(*Renderer::Instance().GetDevice());
    const uint32_t centre = picture.At(kWidth / 2, kHeight / 2);
    EXPECT_NE(centre & 0xFFFFFF, 0u) << "the video shows: " << std::hex << centre;

    // A start skips it: the video scene goes with its player, and the title comes.
    enterHeld = true;
    int frames = 0;
    for (; frames < kSkipFrames && !gravnor_test::MainLuaHolds("SceneConfig.title_scene:IsRunning()"); ++frames) {
        Frame();
        if (frames == 2) enterHeld = false;
    }
    EXPECT_LT(frames, kSkipFrames) << "the title did not follow the skip within a second";
    EXPECT_FALSE(gravnor_test::MainLuaHolds("SceneConfig.video_scene:IsExist()"));
    EXPECT_FALSE(VideoPlayerFactory::Instance().CurrentPlayer()) << "the player went with its scene";

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("lua error"), std::string::npos) << log;
    shim::input::SetKeySource({});
    Renderer::Instance().SetFrameUpdater({});
    scripter.Reset();
    Renderer::Instance().Shutdown();
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    kitLoader.set_slot(uikit::Slot::file_opener, kitOpener);
    fs::remove_all(folder);
}

}  // namespace
