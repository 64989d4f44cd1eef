// Screens played headless: the engine on a data folder (the game's services, the data folder's
// openers, the main Lua state with "SceneConfig", "Battle" and "OwnerSetting", the scene manager
// booted on the configuration scripts) plays a scene of one movie node, every frame the game's
// frame (Renderer::RenderFrame); gfxshot's screen mode prints the movie's calls to the game.
#include "screen_shot.h"

#include <lauxlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/layer_policies.h"
#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "battle/match/battle_libraries.h"
#include "battle_run/battle_run.h"
#include "battle_run/match_run.h"
#include "core/renderer.h"
#include "game/game_translator.h"
#include "save/save_libraries.h"
#include "scene/scene_manager.h"
#include "script/lua_state.h"
#include "script/protected_call.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "ui/external_interface_handler.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_node.h"

namespace gfxshot {
namespace {

namespace fs = std::filesystem;
using application::ExternalInterfaceHandler;

// The scene the screen plays in, as the configuration table names it.
constexpr const char* kSceneName = "gfxshot_screen";
// Frames the configuration scripts and the screen's load may take.
constexpr int kStartFrameLimit = 600;

// A value as the call lines print it: numbers as %g, strings quoted, null as nil.
std::string ValueText(const uikit::Value& value) {
    switch (value.tag) {
        case uikit::ValueTag::undefined:
            return "undefined";
        case uikit::ValueTag::boolean:
            return value.boolean ? "true" : "false";
        case uikit::ValueTag::number: {
            char text[32];
            std::snprintf(text, sizeof(text), "%g", value.number);
            return text;
        }
        case uikit::ValueTag::string:
            return std::string("\"") + (value.string ? value.string : "") + "\"";
        case uikit::ValueTag::other:
            return "<object>";
        default:
            return "nil";
    }
}

// Prints one answered call: `PATH(ARGS) -> ANSWER`; a call that answered nothing answers nil.
void PrintCall(const char* method, const uikit::Value* args, unsigned count,
               const ExternalInterfaceHandler::Answer& answer) {
    std::string line = std::string(method ? method : "") + "(";
    for (unsigned i = 0; i < count; ++i) line += (i > 0 ? ", " : "") + ValueText(args[i]);
    line += ") -> " + (answer.produced ? ValueText(answer.Result()) : std::string("nil"));
    std::printf("%s\n", line.c_str());
}

// The libraries a chunk of the command line may use to set the game up: the battle state and the
// owner settings.
void RegisterChunkLibraries(application::LuaState& lua) {
    application::ScriptGate(lua.MainState(), application::ScriptEntry::kEngineSetup).Call([&](lua_State*) {
        lua.RegisterLibrary("Battle", application::kBattleLibraryEntries);
        lua.RegisterLibrary("OwnerSetting", application::kOwnerSettingLibraryEntries);
    });
}

// Runs Lua text in the main state; the error's text, or an empty text.
std::string RunText(const std::string& text, const char* chunkName) {
    std::string error;
    if (application::ScriptGate(application::MainLuaState->MainState(), application::ScriptEntry::kToolScript)
            .Run(*application::MainLuaState, text, chunkName, &error) != 0)
        return error.empty() ? std::string("the chunk failed") : error;
    return {};
}

// The screen's scene root, once declared.
application::SceneRoot* ScreenRoot() {
    return application::FindSceneRoot(application::SceneManager::Instance().Roots(false), kSceneName);
}

}  // namespace

struct ScreenPlayer::State {
    explicit State(application::Renderer& renderer) : renderer(renderer), loads(renderer) {}

    application::Renderer& renderer;
    application::battle_run::HeadlessLoads loads;
    bool declared = false;
    uikit::Ref<uikit::Object> kitOpener;  // the kit loader's own opener, back at the end
};

ScreenPlayer::ScreenPlayer(application::Renderer& renderer) : state_(std::make_unique<State>(renderer)) {}

// The screen's scene goes, with the loads it still has; the data folder's openers go with it.
ScreenPlayer::~ScreenPlayer() {
    if (state_->declared) application::SceneManager::Instance().DisposeScene(kSceneName, false);
    state_->loads.FinishLoads();
    uikit::Ref<uikit::Object> kitOpener = std::move(state_->kitOpener);
    state_.reset();
    if (kitOpener) application::GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, kitOpener);
    application::InstallDataFileOpener(nullptr);
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
}

void ScreenPlayer::Frame() {
    state_->loads.FinishLoads();
    state_->renderer.RenderFrame();
}

application::GfxNode* ScreenPlayer::Node() const {
    application::SceneRoot* root = ScreenRoot();
    application::GfxNode* found = nullptr;
    if (root && root->IsStarted()) {
        root->ForEachInPreOrder([&](application::SceneNode& node) {
            if (!found) found = dynamic_cast<application::GfxNode*>(&node);
        });
    }
    return found && found->Movie() ? found : nullptr;
}

std::string ScreenPlayer::Start(const std::string& screen, const std::string& dataFolder, const std::string& luaChunk) {
    const std::string folder = dataFolder.empty() ? DefaultDataFolder() : dataFolder;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return "no data folder " + folder;
    application::InstallGameServices();
    uikit::Ref<uikit::FileOpener> opener = application::battle_run::MakeDataOpener(folder);
    application::FileContentsCache::Instance().SetFileOpener(opener);
    application::InstallDataFileOpener(opener);
    uikit::Loader& kitLoader = application::GetGFxLoader().loader;
    state_->kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    kitLoader.set_slot(uikit::Slot::file_opener, opener);

    // The scene manager boots as the game's does: device, draw list, "SceneConfig" and the
    // configuration scripts.
    application::Renderer& renderer = state_->renderer;
    application::SceneManager& scenes = application::SceneManager::Instance();
    scenes.AttachDevice(renderer.GetDevice());
    renderer.SetDrawUpdater(application::FrameUpdaterPtr(scenes.CreateDrawOrderTable().Get()));
    application::MainLuaState = application::LuaState::Create();
    RegisterChunkLibraries(*application::MainLuaState);
    scenes.RegisterLuaLibrary(application::MainLuaState);
    for (int frame = 0; frame < kStartFrameLimit && !scenes.IsBooted(); ++frame) {
        if (!scenes.GetBootFailure().file.empty()) break;
        Frame();
    }
    if (const auto& failure = scenes.GetBootFailure(); !failure.file.empty())
        return "the scene configuration failed: " + failure.file + ": " + failure.error;
    if (!scenes.IsBooted()) return "the scene configuration did not boot";
    // The game's translations, so that the screen's "@" + id texts read as the game shows them.
    application::GameTranslator::Initialize();
    for (int frame = 0; frame < kStartFrameLimit && !application::GameTranslator::Instance().IsFinished(); ++frame)
        Frame();
    if (!application::GameTranslator::Instance().IsReady()) return "the translations did not load";

    if (!luaChunk.empty()) {
        if (std::string failure = RunText(luaChunk, "=--lua"); !failure.empty()) return "--lua: " + failure;
    }
    // The screen's name reaches the construct table as a Lua string, whatever it holds.
    lua_State* L = application::MainLuaState->MainState();
    lua_pushlstring(L, screen.data(), screen.size());
    lua_setglobal(L, "gfxshot_screen_name");
    const std::string scene = std::string("SceneConfig.") + kSceneName;
    const std::string declare =
        scene + " = SceneConfig.DeclScene{SceneConfig.GfxNode{config = gfxshot_screen_name}}\n" + scene + ":Start()\n";
    state_->declared = true;
    if (std::string failure = RunText(declare, "=gfxshot"); !failure.empty()) return "the screen's scene: " + failure;

    for (int frame = 0; frame < kStartFrameLimit; ++frame) {
        application::SceneRoot* root = ScreenRoot();
        if (!root) return "the screen's scene was not made";
        if (root->HasLoadFailed()) return "the screen did not load: " + root->LoadFailure();
        if (Node()) return {};
        Frame();
    }
    return "the screen did not start within " + std::to_string(kStartFrameLimit) + " frames";
}

std::string DefaultDataFolder() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) return "data";
    const fs::path beside = program.parent_path() / "data";
    if (fs::is_directory(beside, error)) return beside.string();
    return (program.parent_path().parent_path() / "data").string();
}

void PrintExternalCalls(bool print) { ExternalInterfaceHandler::SetCallWatcher(print ? &PrintCall : nullptr); }

std::string PlayScreen(const movie_tools::Options& options, application::Renderer& renderer) {
    PrintExternalCalls(true);
    std::string failure;
    {
        ScreenPlayer player(renderer);
        failure = player.Start(options.screen, options.dataFolder, options.luaChunk);
        for (long frame = 0; failure.empty() && frame < options.frames; ++frame) player.Frame();
        for (size_t i = 0; failure.empty() && i < options.invokes.size(); ++i) {
            const movie_tools::Invoke& invoke = options.invokes[i];
            std::vector<uikit::Value> args;
            for (const std::string& arg : invoke.args) args.push_back(movie_tools::ArgumentValue(arg));
            player.Node()->Movie()->invoke(invoke.path.c_str(), nullptr, args.data(),
                                           static_cast<unsigned>(args.size()));
            player.Frame();
        }
        std::fflush(stdout);
    }
    PrintExternalCalls(false);
    return failure;
}

}  // namespace gfxshot
