// The program's own static initialisers, in the order the program depends on: they run before
// main, on the main thread, in the order they are written here. Each registration appends one
// function to the start-up singleton list, which the application main runs once; this file is
// the only one that registers. Objects made here are destroyed at exit in reverse order of
// construction.
#include "app/application_main.h"
#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw.h"
#include "assets/pcs_texture_set.h"
#include "base/debug_log.h"
#include "base/thread.h"
#include "battle/stage/bg_root_node.h"
#include "battle/status/coin_indicator.h"
#include "battle/victory/congratulations_node.h"
#include "core/input_root.h"
#include "core/io_job_queue.h"
#include "core/render_call_queue.h"
#include "core/startup_singletons.h"
#include "engine/device.h"
#include "fighter/battler_node.h"
#include "fighter/objects/player_clut.h"
#include "fighter/render/gfx_chara_sel_node.h"
#include "fighter/render/gfx_customize_node.h"
#include "game/stage_objects.h"
#include "online/online_device.h"
#include "online/online_services.h"
#include "online/online_steam_match.h"
#include "save/book_keeping.h"
#include "save/owner_setting_profile_map.h"
#include "scene/generic_nodes.h"
#include "script/game_random.h"
#include "sound/wwise_io_hook.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_node.h"
#include "video/video_node.h"

namespace application {
namespace {

// The start-up list entries: each makes sure its singleton exists.
void EnsureCoinIndicator() { CoinIndicator::Instance(); }
void EnsureInputRoot() { InputRoot::Instance(); }
void EnsureIOJobQueue() { IOJobQueue::Instance(); }
// The online device, on the signed-in account.
void EnsureOnlinePlayAccount() { OnlineDevice::Instance(); }
void EnsureOnlineSteamMatch() { OnlineSteamMatch::Instance(); }
void EnsurePlayerClut() { PlayerClut::Instance(); }
void EnsureFileContentsCache() { FileContentsCache::Instance(); }
void EnsureFontInstaller() { GFX_FontInstaller::Instance(); }
void EnsureOwnerSettingProfileMap() { OwnerSettingProfileMap::Instance(); }
void EnsureBookKeeping() { BookKeeping::Instance(); }
void EnsurePlatformNotify() { PlatformNotify::Instance(); }

// A static initialiser that runs a function once.
struct StaticStep {
    explicit StaticStep(void (*step)()) { step(); }
};

// Credit indicator.
const StartupSingletonRegistration g_coinIndicator(EnsureCoinIndicator);

// The two game random generators.
const StaticStep g_gameRandom([] {
    GameRandomA();
    GameRandomB();
});

// Input root and IO job queue.
const StartupSingletonRegistration g_inputRoot(EnsureInputRoot);
const StartupSingletonRegistration g_ioJobQueue(EnsureIOJobQueue);

// The command-line state, released at exit.
const StaticStep g_commandLine([] { ProcessCommandLine(); });

// Online account, match service and the palette manager.
const StartupSingletonRegistration g_onlineAccount(EnsureOnlinePlayAccount);
const StartupSingletonRegistration g_onlineMatch(EnsureOnlineSteamMatch);
const StartupSingletonRegistration g_playerClut(EnsurePlayerClut);

// The main thread is the thread that runs these initialisers.
const StaticStep g_mainThread([] { MainThreadId(); });

// File-contents cache, the sprite vertex arrays and the device-lost tracker of texture sets.
const StartupSingletonRegistration g_fileContentsCache(EnsureFileContentsCache);
const StartupSingletonRegistration g_dynamicVArray(DynamicVArrayStartup);
const StartupSingletonRegistration g_deviceLostTracker(DeviceLostTrackerStartup);

// The scene-node types, parked until the "SceneConfig" library is registered.
const StaticStep g_sceneNodeTypes(RegisterGenericSceneNodes);
const StaticStep g_battleNodeType(RegisterBattlerNode);
const StaticStep g_charaSelNodeType(RegisterGfxCharaSelNode);
const StaticStep g_customizeNodeType(RegisterGfxCustomizeNode);
const StaticStep g_battleSceneNodeTypes(RegisterBattleSceneNodes);
const StaticStep g_stageNodeType(BgRootNode::RegisterNodeType);
const StaticStep g_movieNodeType(GfxNode::RegisterNodeType);
const StaticStep g_videoNodeType(VideoNode::RegisterNodeType);
// The stage background's objects are animation objects.
const StaticStep g_stageServices(InstallStageServices);

// The UI kit's font installer and loader.
const StartupSingletonRegistration g_fontInstaller(EnsureFontInstaller);
const StartupSingletonRegistration g_gfxLoader(EnsureGFxLoader);

// The pool of read records of the sound kit's file streams.
const StaticStep g_readRecords([] { OverlappedPool::Instance(); });

// Owner-settings profile map, bookkeeping and platform notifications.
const StartupSingletonRegistration g_profileMap(EnsureOwnerSettingProfileMap);
const StartupSingletonRegistration g_bookKeeping(EnsureBookKeeping);
const StartupSingletonRegistration g_platformNotify(EnsurePlatformNotify);

// The threads' null runnable, the debug log and the null-resource factory.
const StaticStep g_engineStatics([] {
    vorlin::VrThread::NullRunnable::Instance();
    vorlin::VrDebuggerLog::Instance();
    vorlin::platform::NullResourceFactoryImpl::Instance();
});

}  // namespace
}  // namespace application
