// The game scripter: boots the scenes, loads and runs the start-up scripts, registers the script
// libraries and resumes "main" once per frame.
#include "game/game_scripter.h"

#include <lauxlib.h>

#include <array>
#include <optional>
#include <string>

#include "assets/file_contents.h"
#include "assets/file_loaders.h"
#include "base/debug_log.h"
#include "battle/match/battle_libraries.h"
#include "battle/match/battle_profile.h"
#include "battle/victory/congratulations_library.h"
#include "battle/view/battle_bg_color_manager.h"
#include "battle/view/battle_camera.h"
#include "core/game_pause.h"
#include "core/input_root.h"
#include "debug/debug_viewer.h"
#include "debug/disp_collision.h"
#include "fighter/collision_engine.h"
#include "fighter/game_params.h"
#include "game/developer_overlay.h"
#include "game/game_debug_library.h"
#include "game/kzr_library.h"
#include "online/online_library.h"
#include "save/save_libraries.h"
#include "scene/scene_manager.h"
#include "script/chunk_limits.h"
#include "script/data_environment.h"
#include "script/data_file_report.h"
#include "script/interrupt_check.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "script/text_chunk.h"
#include "sound/wwise_integrator.h"
#include "sound/wwise_library.h"
#include "ui/gfx_library.h"
#include "ui/gfx_lua_management.h"
#include "ui/gfx_text_drawer.h"
#include "video/video_library.h"

namespace application {

namespace scripter_detail {

// The script files of start-up, in load order, with the chunk name each runs as; a game may go
// without an optional one. The files before the main script run before the libraries are
// registered; those after it run next, in order, and the main script last.
struct ScriptFile {
    const char* path;
    const char* chunkName;
    bool optional = false;
    // The entry it runs as: a data file's, or the game's own scripts'.
    ScriptEntry entry = ScriptEntry::kGameScript;
};
constexpr std::array<ScriptFile, 12> kScriptFiles = {{
    {"version.lua", "GameVersion", true, ScriptEntry::kVersionScript},
    {"script/game_params.lua", "GameParams", false, ScriptEntry::kStartupScript},
    {"script/game_config.lua", "GameConfig", false, ScriptEntry::kStartupScript},
    {"script/sound_config.lua", "SoundConfig", false, ScriptEntry::kStartupScript},
    {"script/main.lua", "GameScript"},
    {"script/menu.lua", "Menu"},
    {"script/match.lua", "Match", true},
    {"script/victory.lua", "Victory", true},
    {"script/colour_edit.lua", "ColourEdit", true},
    {"script/result.lua", "Result", true},
    {"script/training.lua", "Training", true},
    {"script/online.lua", "OnlinePlay", true},
}};
constexpr size_t kVersionFile = 0;
constexpr size_t kMainFile = 4;
constexpr const char* kVersionTable = "KZR_VERSION";
constexpr const char* kTestVersion = "Ver.test";

// The draw methods that stay loaded for the whole run.
constexpr std::array<const char*, 10> kPinnedDrawMethods = {
    "fighter_in_battle",       "fighter_full_color",      "fx_light0_na",        "fx_solid0_na",
    "fx_light0_na_modify_hsv", "fx_solid0_na_modify_hsv", "fighter_ccmode_base", "fighter_ccmode_alter",
    "fighter_fire_damage",     "fighter_redskin"};

// The libraries whose functions their subsystems will provide, by name.
struct PlainLibrary {
    const char* name;
    const LuaLibEntry* entries;
};

// Pushes the global table of that name, made empty and stored first when missing.
void PushGlobalTable(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, name);
}

std::string_view TextOf(const FileData& file) {
    return {reinterpret_cast<const char*>(file.Bytes().data()), file.Bytes().size()};
}

// The path a data file is searched at: the data folder, then the file's own path.
std::string DataPath(std::string_view file) {
    return WwiseIntegrator::Instance().LowLevelIO().BaseFolder() + std::string(file);
}

// Why a data file did not load, as far as the file system tells.
std::string WhyUnloadable(std::string_view file) { return WhyFileUnloadable(DataPath(file)); }

void LogRegistered(const char* name, bool registered) {
    vorlin::DebugLog(registered ? vorlin::kLogStartup : vorlin::kLogAlways)
        << "script library \"" << name << (registered ? "\" registered\n" : "\" failed to register\n");
}

}  // namespace scripter_detail

using namespace scripter_detail;

// The script files of start-up, requested together and polled each frame.
class GameScripter::ScriptFileSet {
public:
    ScriptFileSet() {
        for (size_t i = 0; i < kScriptFiles.size(); ++i) {
            loads_[i] = RequestFileLoad(std::make_unique<FileData::Loader>(), kScriptFiles[i].path);
        }
    }

    // True once the optional files have ended either way and the others are loaded.
    bool IsReady() const {
        bool ready = true;
        for (size_t i = 0; i < kScriptFiles.size(); ++i) {
            LoadStatus status = loads_[i].GetStatus();
            ready = ready && (status == kLoadReady || (kScriptFiles[i].optional && status == kLoadFailed));
        }
        return ready;
    }

    // The first required file that failed to load: start-up cannot go on without it. Null while
    // none has.
    const ScriptFile* FirstFailure() const {
        for (size_t i = 0; i < kScriptFiles.size(); ++i) {
            if (!kScriptFiles[i].optional && loads_[i].GetStatus() == kLoadFailed) return &kScriptFiles[i];
        }
        return nullptr;
    }

    // The loaded file, or null when it failed.
    vorlin::VrRefCountablePtr<FileData> Take(size_t slot) {
        vorlin::VrRefCountablePtr<FileData> file;
        if (loads_[slot].GetStatus() == kLoadReady) TakeLoadedFile(loads_[slot], file);
        return file;
    }

private:
    std::array<FileLoadState, kScriptFiles.size()> loads_;
};

// The receiver of data-file reports while the scripter lives: keeps the first failure for the
// next update, and says each fallback once with the path searched.
class GameScripter::DataFileWatch final : public DataFileReceiver {
public:
    struct Failure {
        std::string file;
        std::string why;
    };

    DataFileWatch() : previous_(SetDataFileReceiver(this)) {}
    // A later scripter's watch, made before this one went, stays installed.
    ~DataFileWatch() override {
        DataFileReceiver* current = SetDataFileReceiver(previous_);
        if (current != this) SetDataFileReceiver(current);
    }

    void OnDataFileFailed(std::string_view file, std::string_view why) override {
        if (!failure_) failure_ = Failure{std::string(file), DataFileReason(why, DataPath(file))};
    }

    void OnDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer) override {
        vorlin::DebugLog(vorlin::kLogAlways) << DataFileFallbackLine(file, DataPath(file), why, answer) << "\n";
    }

    const std::optional<Failure>& First() const { return failure_; }

private:
    DataFileReceiver* previous_;
    std::optional<Failure> failure_;
};

// One incremental collector step after each frame's drawing; the automatic collector stays off.
class GameScripter::LuaGCDriver final : public RendererHook {
public:
    LuaGCDriver() : state_(MainLuaState) { Renderer::Instance().AttachHook(*this, kAfterDraw); }

    void OnRendererEvent(uint32_t) override {
        if (!state_) return;
        lua_gc(state_->MainState(), LUA_GCSTEP, 1);
        lua_gc(state_->MainState(), LUA_GCSTOP, 0);
    }

private:
    vorlin::VrRefCountablePtr<LuaState> state_;
};

vorlin::VrRefCountablePtr<GameScripter> GameScripter::Create() {
    MainLuaState = LuaState::Create();
    GFX_LuaManagement::Instance().SetLuaState(MainLuaState);
    if (MainLuaState) {
        ScriptGate(MainLuaState->MainState(), ScriptEntry::kEngineSetup).Call([](lua_State* L) {
            PushGlobalTable(L, kVersionTable);
        });
    }
    return vorlin::VrRefCountablePtr<GameScripter>(new GameScripter, vorlin::kAdoptRef);
}

GameScripter::GameScripter()
    : mainThread_(LuaThread::Create(MainLuaState)),
      scriptFiles_(std::make_unique<ScriptFileSet>()),
      dataFiles_(std::make_unique<DataFileWatch>()) {
    // A previous scripter's object went first, so its id is the one reused.
    scriptSoundObject_ = WwiseIntegrator::Instance().CreateGameObject();
    ScriptSoundObjectId = scriptSoundObject_ ? scriptSoundObject_->GetID() : 0;
}

GameScripter::~GameScripter() {
    dataFiles_.reset();
    ScriptSoundObjectId = 0;
    scriptSoundObject_.reset();
    gcDriver_.reset();
    scriptFiles_.reset();
    mainThread_.Reset();
    MainLuaState.Reset();
}

void GameScripter::Update(vorlin::VrDevice& device) {
    if (EndOverDataFile(device)) return;
    (this->*state_)(device);
    resourcesWereReady_ = resourcesWereReady_ || (IsRunningMain() && resources_.IsReady());
}

// Until the resources were ready at the end of an update the game cannot start without the file
// (a failure reported by a resource's own build counts as before); later it cannot go on.
bool GameScripter::EndOverDataFile(vorlin::VrDevice& device) {
    const std::optional<DataFileWatch::Failure>& failure = dataFiles_->First();
    if (!failure || IsIdle()) return false;
    EndGame(device, resourcesWereReady_ ? "cannot go on" : "cannot start", failure->file, failure->why);
    return true;
}

void GameScripter::StateBootScene(vorlin::VrDevice& device) {
    SceneManager& scenes = SceneManager::Instance();
    scenes.AttachDevice(&device);
    Renderer& renderer = Renderer::Instance();
    // Over the scene: the shared text drawer's texts, then the collision and memory displays. The
    // collision engine feeds its display from now on.
    vorlin::VrRefCountablePtr<DebugViewer> viewer =
        DebugViewer::CreateGameViewer(GFX_TextDrawer::Entity::Instance().FrameUpdaterRef(), MainLuaState);
    renderer.SetThirdUpdater(FrameUpdaterPtr(viewer.Get()));
    CollisionEngine::Instance().SetDebugDisplay(&DispCollision::GetEntity());
    renderer.SetDrawUpdater(FrameUpdaterPtr(scenes.CreateDrawOrderTable().Get()));
    state_ = &GameScripter::StateWaitInput;
}

void GameScripter::StateWaitInput(vorlin::VrDevice&) {
    if (InputRoot::Instance().State() == kInputRootNotReady) return;
    state_ = &GameScripter::StateLoadScripts;
}

void GameScripter::StateLoadScripts(vorlin::VrDevice& device) {
    if (const ScriptFile* failed = scriptFiles_->FirstFailure()) {
        FailStartup(device, failed->path, WhyUnloadable(failed->path));
        return;
    }
    if (!scriptFiles_->IsReady() || !MainLuaState) return;
    RunVersionScript();
    for (size_t slot = 1; slot < kMainFile; ++slot) {
        if (!RunStartupScript(device, slot)) return;
    }
    RegisterLibraries();
    for (size_t slot = kMainFile + 1; slot < kScriptFiles.size(); ++slot) {
        if (!RunStartupScript(device, slot)) return;
    }
    if (!RunStartupScript(device, kMainFile)) return;
    scriptFiles_.reset();
    state_ = &GameScripter::StateStartMain;
}

// Runs one loaded start-up script (an optional one that did not load is skipped); false, with
// start-up failed, when it did not run to its end. The game's own scripts run among the globals; a
// start-up configuration runs in an environment of its own whose names then join the globals
// (data_environment.h), so that nothing it assigns replaces what the game's scripts rely on.
bool GameScripter::RunStartupScript(vorlin::VrDevice& device, size_t slot) {
    const ScriptFile& script = kScriptFiles[slot];
    vorlin::VrRefCountablePtr<FileData> file = scriptFiles_->Take(slot);
    if (!file && script.optional) return true;
    std::string_view text = TextOf(*file);
    std::string error;
    lua_State* L = MainLuaState->MainState();
    const int top = lua_gettop(L);
    ScriptGate gate(L, script.entry);
    const bool ran = script.entry == ScriptEntry::kGameScript
                         ? gate.Run(*MainLuaState, text, script.chunkName, &error) == 0
                         : gate.Call([&](lua_State* L) { RunStartupConfiguration(L, text, script.chunkName); }, &error);
    lua_settop(L, top);  // a chunk that failed to load leaves its message
    if (ran) return true;
    FailStartup(device, script.path, error);
    return false;
}

// The game cannot start: see EndGame.
void GameScripter::FailStartup(vorlin::VrDevice& device, std::string_view file, std::string_view why) {
    scriptFiles_.reset();
    EndGame(device, "cannot start", file, why);
}

// The game ends: one line, "the game " + `outcome`, with the file at fault, the path searched for
// it and the reason goes to the log's always-shown category, and the window is asked to quit with
// kExitGameCannotStart (the normal shutdown follows). The scripter goes idle. A script stopped
// because the game is already ending is no file's fault: the scripter only goes idle, and the end
// under way keeps its own exit code.
void GameScripter::EndGame(vorlin::VrDevice& device, std::string_view outcome, std::string_view file,
                           std::string_view why) {
    state_ = &GameScripter::StateIdle;
    if (FailuresUnsaid()) return;
    endLine_ = DataFileEndLine(outcome, file, DataPath(file), why);
    vorlin::DebugLog(vorlin::kLogAlways) << endLine_ << "\n";
    if (vorlin::platform::DeviceBase* platform = device.Platform()) platform->RequestQuit(kExitGameCannotStart);
}

// Runs "version.lua" with KZR_VERSION as its only environment, so that what it assigns becomes
// the table's fields. A missing file gives the test version; a broken one is logged with its call
// stack and start-up goes on.
void GameScripter::RunVersionScript() {
    vorlin::VrRefCountablePtr<FileData> file = scriptFiles_->Take(kVersionFile);
    lua_State* L = MainLuaState->MainState();
    ScriptGate gate(L, kScriptFiles[kVersionFile].entry);
    std::string error;
    bool ran = gate.Call([&](lua_State* L) {
        if (!file) {
            PushGlobalTable(L, kVersionTable);
            lua_pushstring(L, kTestVersion);
            lua_setfield(L, -2, "version");
            return;
        }
        std::string_view text = TextOf(*file);
        if (LoadTextChunk(L, text.data(), text.size(), kScriptFiles[kVersionFile].chunkName) != 0) {
            lua_error(L);
        }
        PushGlobalTable(L, kVersionTable);
        lua_setfenv(L, -2);
        lua_call(L, 0, 0);
    }, &error);
    if (!ran && !FailuresUnsaid())
        vorlin::DebugLog(vorlin::kLogAlways) << "\"version.lua\" failed: " << error << "; the game goes on\n";
}

// The global libraries in their fixed order, each registered protected and logged.
void GameScripter::RegisterLibraries() {
    LuaState& lua = *MainLuaState;
    lua_State* L = lua.MainState();
    const auto registerPlain = [&](const PlainLibrary& library) {
        LogRegistered(library.name, ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State*) {
            lua.RegisterLibrary(library.name, library.entries);
        }));
    };
    LogRegistered("SceneConfig", ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State*) {
        SceneManager::Instance().RegisterLuaLibrary(MainLuaState);
    }));
    for (const PlainLibrary& library :
         {PlainLibrary{"Battle", kBattleLibraryEntries}, PlainLibrary{"OwnerSetting", kOwnerSettingLibraryEntries},
          PlainLibrary{"GameProgress", kGameProgressLibraryEntries}}) {
        registerPlain(library);
    }
    BattleProfile::Instance().ReadCountdownFrames(L);
    LogRegistered("AnimTest", ScriptGate(L, ScriptEntry::kEngineSetup).Call([&](lua_State*) { LoadGameParams(lua); }));
    for (const PlainLibrary& library :
         {PlainLibrary{"BookKeeping", kBookKeepingLibraryEntries}, PlainLibrary{"Online", kOnlineLibraryEntries},
          PlainLibrary{"Replay", kReplayLibraryEntries}}) {
        registerPlain(library);
    }
    LogRegistered("GameDebug", RegisterGameDebugLibrary(lua));
    LogRegistered("KZR", RegisterKZRLibrary(lua, &resources_));
    for (const PlainLibrary& library :
         {PlainLibrary{"GFX", kGFXLibraryEntries}, PlainLibrary{"Wwise", kWwiseLibraryEntries},
          PlainLibrary{"Video", kVideoLibraryEntries}}) {
        registerPlain(library);
    }
    registerPlain(PlainLibrary{"Congratulations", kCongratulationsLibraryEntries});
}

void GameScripter::StateStartMain(vorlin::VrDevice& device) {
    SceneManager& scenes = SceneManager::Instance();
    if (const SceneManager::BootFailure& failure = scenes.GetBootFailure(); !failure.file.empty()) {
        FailStartup(device, failure.file, failure.error);
        return;
    }
    if (!scenes.IsBooted()) return;
    BattleCamera& camera = BattleCamera::Instance();
    camera.BindProjectionConstants(scenes.FindShaderMatrix("battle_projection_fighter"),
                                   scenes.FindShaderMatrix("battle_projection_bg"));
    camera.SetZoomProjection(scenes.FindShaderMatrix("battle_projection_zoom"));
    camera.SetCaptureDelta(scenes.FindShaderFloat4("battle_ccmode_capture_delta"));
    BattleBGColorManager::Instance().BindShaderConstants(scenes.FindShaderMatrix("battle_bg_colorize"),
                                                         scenes.FindShaderFloat4("battle_fg_colormul"),
                                                         scenes.FindShaderFloat4("battle_front_colormul"));
    for (const char* method : kPinnedDrawMethods) scenes.PinDrawMethod(method);
    vorlin::DebugLog(vorlin::kLogStartup) << "script: first frame of \"main\"\n";
    if (mainThread_) {
        const int status = EnterMain(ScriptEntry::kMainFirstFrame);
        if (status != 0 && status != LUA_YIELD) {
            FailStartup(device, kScriptFiles[kMainFile].path, "main: " + LuaErrorText(mainThread_->Thread(), -1));
            return;
        }
    }
    gcDriver_ = std::make_unique<LuaGCDriver>();
    state_ = &GameScripter::StateRunMain;
}

// One frame of the main coroutine, entered as the entry: the first frame starts "main", a later
// one resumes it. A frame that its memory limit stopped answers the limit as its error, in place
// of Lua's "not enough memory" (set once the frame's run is over, when nothing refuses memory).
int GameScripter::EnterMain(ScriptEntry entry) {
    lua_State* thread = mainThread_->Thread();
    int status = 0;
    std::string stop;
    {
        ScriptGate frame(MainLuaState->MainState(), entry);
        status = entry == ScriptEntry::kMainFirstFrame ? frame.StartMain(thread) : frame.Resume(thread, 0);
        // A frame that grew past its limit in a few native calls, between two checks, ends too.
        if ((status == 0 || status == LUA_YIELD) && frame.GrewPastLimit()) status = LUA_ERRMEM;
        stop = frame.Stop();
    }
    if (status == LUA_ERRMEM && !stop.empty()) {
        if (lua_gettop(thread) > 0) lua_pop(thread, 1);
        lua_pushstring(thread, stop.c_str());
    }
    return status;
}

int GameScripter::ResumeMain() {
    if (!mainThread_) return LUA_ERRRUN;
    lua_State* thread = mainThread_->Thread();
    if (lua_status(thread) != LUA_YIELD) return lua_status(thread) == 0 ? 0 : lua_status(thread);
    const int status = EnterMain(ScriptEntry::kMainFrame);
    // Out of the frame's run: a frame that a limit or the ending game stopped is dumped as any
    // failed frame is, the stop's message with it.
    if (status != 0 && status != LUA_YIELD && !FailuresUnsaid()) LuaErrorTraceback(thread);
    return status;
}

// One resume of "main": when it ended the scripter goes idle; when it failed the game cannot go
// on and ends as a failed start-up does, the error with its line in the one line.
void GameScripter::RunMainFrame(vorlin::VrDevice& device) {
    const int status = ResumeMain();
    if (status == LUA_YIELD) return;
    if (status == 0) {
        state_ = &GameScripter::StateIdle;
        return;
    }
    const std::string error =
        mainThread_ ? LuaErrorText(mainThread_->Thread(), -1) : std::string("its coroutine could not be made");
    EndGame(device, "cannot go on", kScriptFiles[kMainFile].path, error);
}

void GameScripter::StateRunMain(vorlin::VrDevice& device) {
    int inputState = InputRoot::Instance().State();
    if (inputState == kInputRootIoError || inputState == kInputRootUnavailable) {
        GFX_TextDrawer::Entity& text = GFX_TextDrawer::Entity::Instance();
        if (!GamePause::Instance().IsFrozen() && text.HasFont()) {
            text.DrawText("I/O ERROR", 640, 360, 32, GFX_TextDrawer::kAlignCenter, false);
            text.DrawText("PLEASE REBOOT", 640, 400, 28, GFX_TextDrawer::kAlignCenter, false);
        }
        InputDeviceError = true;
        RunMainFrame(device);
        return;
    }
    RunMainFrame(device);
    DeveloperOverlay::Instance().Update();
    ++ScriptFrameCounter;
}

void GameScripter::StateIdle(vorlin::VrDevice&) {}

}  // namespace application
