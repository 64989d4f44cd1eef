// The application main: start-up in its fixed order, the main loop, and the shutdown after it.
#include "app/application_main.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/layer_policies.h"
#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "core/developer_mode.h"
#include "core/end_backstop.h"
#include "core/exit_watch.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "core/startup_singletons.h"
#include "debug/cheat_key_state.h"
#include "engine/device.h"
#include "game/cheat_keys.h"
#include "game/game_scripter.h"
#include "gfx/gfx.h"
#include "online/leaderboards.h"
#include "online/online_steam_match.h"
#include "online/steam_friend_invite.h"
#include "online/steam_stats.h"
#include "save/contents_storage.h"
#include "save/owner_setting.h"
#include "save/profile_storage.h"
#include "script/interrupt_check.h"
#include "script/lua_state.h"
#include "shim/online/client.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace app_detail {

using IOThreads = std::array<IOThread, IOThread::kCount>;
using Trace = std::function<void(std::string_view)>;

// The step trace. Lines for the debug log wait until start-up has set the log's mask, so that
// they show only when the start-up category is raised for the run. Each step of a shutdown is a
// sign of life for the end backstop.
class StepTrace {
public:
    explicit StepTrace(Trace sink) : sink_(std::move(sink)) {}

    void operator()(std::string_view line) {
        NoteEndProgress();
        if (sink_) {
            sink_(line);
        } else if (logReady_) {
            vorlin::DebugLog(vorlin::kLogStartup) << line << "\n";
        } else {
            waiting_.emplace_back(line);
        }
    }

    // The log's mask is set: the waiting lines go out.
    void LogReady() {
        logReady_ = true;
        for (const std::string& line : waiting_) (*this)(line);
        waiting_.clear();
    }

private:
    Trace sink_;
    bool logReady_ = false;
    std::vector<std::string> waiting_;
};

// Opaque black, colour target only: the depth buffer is first cleared when the renderer takes
// the device.
constexpr vorlin::ClearRecord kStartupClear = {0xff000000u, 1.0f, 0, vorlin::kClearColour};

// Stream priorities of the data-file openers, on the sound kit's scale of 0 to 100.
constexpr uint8_t kLoaderFilePriority = 49;
constexpr uint8_t kCacheFilePriority = 48;

// Language ids set when the online service starts.
constexpr int32_t kStartupLanguage = 1;

// The game's device, on a display system whose window-system close request asks the end backstop
// to watch the end from that moment.
std::unique_ptr<vorlin::platform::DeviceFactoryBase> MakeDeviceFactory(
    const vorlin::platform::WindowSettings& settings) {
    gfx::SystemOptions options;
    options.on_close_request = &AskEnd;
    return std::make_unique<vorlin::platform::DeviceFactoryImpl>(settings, options);
}

// "+connect_lobby": the friend-invite service asks for the lobby's data and takes it from there
// when the data arrives.
void RequestLobbyData(int64_t lobby) { SteamFriendInvite::Instance().ConnectLobby(static_cast<uint64_t>(lobby)); }

// Starts the online service; false (with the reason on the debugger output) when it does not. The
// program runs in its own folder, so the runtime data folder of the local service's boards is the
// default one there.
bool SteamStartup() {
    const shim::online::InitResult result =
        shim::online::init(shim::online::Config::from_environment(std::filesystem::absolute(kDefaultDataFolder)));
    if (!result.ok) {
        vorlin::DebugLog(vorlin::kLogAlways) << "the online service did not start: " << result.message << "\n";
        return false;
    }
    shim::online::Client& client = shim::online::default_client();
    client.set_warning_hook([](int, std::string_view text) { vorlin::DebugLog(vorlin::kLogAlways) << text << "\n"; });
    client.set_notification_corner(shim::online::Corner::top_right);
    OwnerSetting::Instance().SetLanguage(kStartupLanguage);
    OwnerSetting::Instance().SetDefaultLanguage(kStartupLanguage);
    SteamLeaderboardDetails::Instance().Update();
    SteamStats::Instance().Request();
    return true;
}

// The data files' route is the sound kit's stream manager: the data-file face and the
// file-contents cache share one opener, the UI kit's loader reads through one of its own.
void InstallFileOpeners() {
    GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, GFxFileOpenerAkStream::Create(kLoaderFilePriority));
    InstallDataFileOpener(GFxFileOpenerAkStream::Create(kCacheFilePriority));
    FileContentsCache::Instance().SetFileOpener(GetDataFileOpener());
}

// The renderer hands the device back and it is deleted, the platform device first; then the
// sound integration stops.
void ReleaseApplicationDevice() {
    std::unique_ptr<vorlin::VrDevice> device = Renderer::Instance().Shutdown();
    device.reset();
    WwiseIntegrator::Instance().Term();
}

// What the shutdown needs of the run: its IO threads and its step trace.
struct RunState {
    std::unique_ptr<IOThreads> ioThreads;
    StepTrace& trace;
};

// The run whose shutdown is still to come, from the IO threads' start; whoever takes it, the main
// thread after its loop or an exit() before that, shuts down.
std::atomic<RunState*> g_pendingRun{nullptr};

// Jobs that finish while the IO threads wind down may still post render-thread work; it runs
// here until every thread ended. An IO thread that called exit() itself is not waited for.
void WaitForIOThreads(const IOThreads& threads) {
    constexpr uint32_t kDone = vorlin::VrThread::kStarted | vorlin::VrThread::kFinished;
    const auto ended = [](const IOThread& thread) {
        return &thread == vorlin::VrThread::Current() || (thread.State() & kDone) == kDone;
    };
    while (!std::all_of(threads.begin(), threads.end(), ended)) {
        Renderer::Instance().RunQueuedCalls();
        std::this_thread::yield();
    }
}

// The shutdown, once the render thread has ended (or, on the render thread, been asked to).
void Shutdown(RunState& run) {
    StepTrace& trace = run.trace;
    trace("shutdown: loading tasks");
    uikit::Loader& loader = GetGFxLoader().loader;
    loader.cancel_loading();
    loader.set_slot(uikit::Slot::task_runner, nullptr);

    trace("shutdown: io job queue");
    IOJobQueue::Instance().Stop();
    WaitForIOThreads(*run.ioThreads);

    trace("shutdown: online match");
    OnlineSteamMatch::Instance().Shutdown();
    trace("shutdown: online service");
    shim::online::shutdown();

    trace("shutdown: io threads");
    run.ioThreads.reset();
    trace("shutdown: device and sound");
    ReleaseApplicationDevice();
    StandDownEndBackstop();
}

// The exit path: exit() was called during the run. The shutdown runs here, on the exiting thread,
// in the normal order, with the main thread held when another thread exits.
void ShutdownAtExit() {
    RunState* run = g_pendingRun.exchange(nullptr, std::memory_order_acq_rel);
    if (!run) return;
    run->trace("shutdown: exit called during the run");
    Renderer& renderer = Renderer::Instance();
    renderer.HoldMainThreadForExit();
    run->trace("shutdown: render thread");
    renderer.StopRenderThread();
    Shutdown(*run);
}

// From here until the normal shutdown, an exit() runs the shutdown: on a watched thread before
// any static object is destroyed; on any other thread from the exit handler, which runs before the
// objects made up to now are destroyed, though after those made later.
void ArmExitShutdown(RunState& run) {
    SetExitShutdown(&ShutdownAtExit);
    g_pendingRun.store(&run, std::memory_order_release);
    static const bool handlerRegistered = std::atexit(ShutdownAtExit) == 0;
    (void)handlerRegistered;
}

// The developer switch: with it the key table goes in and the scripts' key query is enabled;
// without it the keys read nothing.
void StartDeveloperKeys(bool on) {
    SetDeveloperMode(on);
    if (on) InstallCheatKeys();
    CheatKeyState::Instance().SetEnabled(on);
}

}  // namespace app_detail

using namespace app_detail;

CommandLineState& ProcessCommandLine() {
    static CommandLineState state;
    return state;
}

vorlin::platform::WindowSettings MakeWindowSettings(const CommandLineState& commandLine, int displayMode) {
    vorlin::platform::WindowSettings settings;
    settings.startWindowed = commandLine.windowed || displayMode == 0;
    return settings;
}

int ApplicationMain(int argc, char** argv) { return ApplicationMain(argc, argv, {}); }

int ApplicationMain(int argc, char** argv, const ApplicationServices& services) {
    StepTrace trace(services.trace);

    trace("startup: online service");
    if (!SteamStartup()) return kExitOnlineServiceFailed;

    trace("startup: debug log");
    vorlin::VrDebuggerLog::Instance().SetMask(0);
    trace.LogReady();
    trace("startup: cheat keys");
    CheatKeyState::Instance();  // its hook polls from the first frame; keys act only with the switch

    trace("startup: command line");
    CommandLineState& commandLine = ProcessCommandLine();
    commandLine = {};
    ReadCommandLine(commandLine, argc, argv, RequestLobbyData);
    UseDefaultDataFolder(commandLine);
    NormaliseBaseDirectory(commandLine);
    StartDeveloperKeys(commandLine.developerMode || EnvironmentAsksForDeveloperMode());
    trace("startup: base directory " + commandLine.baseDirectory);

    trace("startup: owner settings");
    ProfileStorage::Instance().LoadOwnerSettingsAtStartup();
    const vorlin::platform::WindowSettings settings =
        MakeWindowSettings(commandLine, OwnerSetting::Instance().GetDisplayMode());

    trace("startup: device");
    std::unique_ptr<vorlin::VrDevice> device;
    {
        const auto factory = (services.makeDeviceFactory ? services.makeDeviceFactory : MakeDeviceFactory)(settings);
        device = std::make_unique<vorlin::VrDevice>(*factory);
    }
    vorlin::platform::DeviceBase* platform = device->Platform();
    if (!platform || platform->Restore() == vorlin::platform::kDeviceFatal) {
        trace(platform ? "startup failed: device unusable" : "startup failed: device missing");
        vorlin::DebugLog(vorlin::kLogAlways) << "no usable graphics device\n";
        device.reset();
        return kExitDeviceOrSoundFailed;
    }
    platform->Clear(kStartupClear);

    trace("startup: sound");
    if (!WwiseIntegrator::Instance().Init(*device, commandLine.baseDirectory)) {
        trace("startup failed: sound");
        vorlin::DebugLog(vorlin::kLogAlways) << "the sound integration did not start\n";
        device.reset();
        return kExitDeviceOrSoundFailed;
    }
    // The window system has put its handlers of SIGINT and SIGTERM in place: the backstop goes first.
    TakeEndSignals();

    trace("startup: singletons");
    InstallGameServices();
    trace("startup: file openers");
    InstallFileOpeners();
    trace("startup: renderer device");
    Renderer::Instance().SetDevice(std::move(device));
    trace("startup: io threads");
    RunState run{std::make_unique<IOThreads>(), trace};
    StartIOThreads(*run.ioThreads);
    ContentsStorage::Instance().SetWriteOnIOThreads(true);
    ArmExitShutdown(run);
    int exitCode = 0;
    {
        const ExitWatch watch;  // the message pump ends the program with exit() when the display is lost
        trace("startup: game scripter");
        SetScriptsInterrupted(false);  // a previous run in this process may have ended them
        Renderer::Instance().SetFrameUpdater(GameScripter::Create());
        trace("startup: main loop");
        exitCode = Renderer::Instance().RunMainLoop();
    }
    // An exit() on another thread has taken the shutdown: it ends the program around this thread.
    if (g_pendingRun.exchange(nullptr, std::memory_order_acq_rel) != &run) Renderer::Instance().HoldMainThread();
    trace("shutdown: main loop ended");
    Shutdown(run);
    return exitCode;
}

}  // namespace application
