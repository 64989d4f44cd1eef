// The headless team match: the runner's set-up of the script side with the "Battle" library and
// the demo's match script, the battle scene the script starts and disposes, and the frame loop.
#include "battle_run/match_run.h"

#include <lauxlib.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "battle/battle_libraries.h"
#include "battle/battle_profile.h"
#include "battle_run/battle_run.h"
#include "core/input_tree.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/ai_factory.h"
#include "fighter/anim_obj.h"
#include "fighter/anim_obj_bank.h"
#include "fighter/battler_node.h"
#include "fighter/collision_engine.h"
#include "fighter/command_table_factory.h"
#include "fighter/game_params.h"
#include "fighter/player_port.h"
#include "script/game_random.h"
#include "script/lua_library.h"
#include "script/lua_state.h"
#include "script/named_event.h"
#include "script/script_host.h"

namespace application::battle_run {
namespace {

constexpr int32_t kDemoFighterLimit = 2;
constexpr int32_t kRoundTimeLimit = 99;
constexpr int kLoadFrameLimit = 10000;
constexpr const char* kMatchFile = "script/match.lua";
// Both sides computer-driven, as the match script's option names it.
constexpr int kBothComputerDriven = 2;
// Runs a data file's script in the main state; false with the reason when it is missing or fails.
bool RunDataScript(const std::string& folder, const char* path, std::string& error) {
    std::string text;
    if (!ReadDataText(folder, path, text)) {
        error = std::string("cannot read ") + folder + "/" + path;
        return false;
    }
    std::string why;
    if (MainLuaState->RunChunk(text.data(), text.size(), path, &why) != 0) {
        error = std::string(path) + ": " + why;
        return false;
    }
    return true;
}

// Parses "A,B,C" into three whole numbers within [0, high].
bool ParseTeam(const std::string& text, std::array<int32_t, 3>& out) {
    return ParseList(text, 0, kDemoFighterLimit, out);
}

// A whole number within [low, high].
bool ParseBounded(const std::string& text, int64_t low, int64_t high, int64_t& out) {
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high) return false;
    out = value;
    return true;
}

void RunJobs() {
    IOJobQueue& queue = IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
}

// The battle scene of a headless match: the battle node, built afresh at each start.
class HeadlessScene {
public:
    ~HeadlessScene() { Dispose(); }

    // Loads the banks of the fighters now in the controllers and builds them; false when the
    // banks do not load.
    bool Start() {
        Dispose();
        Renderer& renderer = Renderer::Instance();
        PlayerPort& port = PlayerPort::Instance();
        node_ = std::make_unique<BattlerNode>();
        FilePollableSet pending;
        node_->CollectPendingFiles(pending);
        const auto loading = [&] {
            for (int side = 0; side < 2; ++side) {
                const std::string name = BattlerNode::FighterBankName(port.Controller(side).FighterId());
                if (AnimObjBank::GetDeferred(name)->GetStatus() == kLoadQueued) return true;
            }
            return AnimObjBank::GetDeferred(AnimObjBank::kSharedEffectBankName)->GetStatus() == kLoadQueued;
        };
        for (int frame = 0; frame < kLoadFrameLimit && loading(); ++frame) {
            RunJobs();
            renderer.RenderFrame();
        }
        if (loading() || pending.HasFailed()) {
            node_.reset();
            return false;
        }
        node_->BuildResource(*renderer.GetDevice());
        return true;
    }

    void Dispose() {
        if (!node_) return;
        node_.reset();
        RunJobs();
    }

    BattlerNode* Node() { return node_.get(); }

private:
    std::unique_ptr<BattlerNode> node_;
};

// The scene the running match script reaches through its "scene" option.
HeadlessScene* activeScene = nullptr;

// scene:Start(): raises an error when the fighters' banks do not load.
int SceneStart(LuaStack* stack) {
    if (!activeScene->Start()) luaL_error(stack->State(), "the fighters' banks did not load");
    return 0;
}

int SceneDispose(LuaStack*) {
    activeScene->Dispose();
    return 0;
}

// scene:IsRunning() and scene:IsReady(): whether a battle node stands.
int SceneIsRunning(LuaStack* stack) {
    lua_pushboolean(stack->State(), activeScene->Node() != nullptr);
    return 1;
}

constexpr LuaLibEntry kSceneEntries[] = {
    {"Start", SceneStart},
    {"Dispose", SceneDispose},
    {"IsRunning", SceneIsRunning},
    {"IsReady", SceneIsRunning},
    {nullptr, nullptr},
};
constexpr const char* kSceneTable = "HeadlessBattleScene";

// One side's part of a trace line.
std::string SideText(PlayerController& controller, bool battling) {
    if (!battling) return "-";
    const auto* proxy = dynamic_cast<const AnimObj::WeakProxy*>(controller.Delegate());
    const AnimObj* body = proxy ? proxy->Object() : nullptr;
    char text[160];
    std::snprintf(text, sizeof text, "f=%d hp=%d pw=%u:%.2f x=%.3f a=%d", controller.FighterId(),
                  controller.health.current, controller.powerGauge.stocks, controller.powerGauge.fraction,
                  body ? body->Position().x : 0.0f, body ? body->CurrentAction() : -1);
    return text;
}

// The script side: game parameters, event names, command and collision tables, the "Battle"
// library on the player port's sides, the scene table and the match script.
bool PrepareScripts(const MatchOptions& options, std::string& error) {
    MainLuaState = LuaState::Create();
    lua_State* L = MainLuaState->MainState();
    if (!RunDataScript(options.dataFolder, kGameParamsFile, error)) return false;
    LoadGameParams(*MainLuaState);
    std::string text;
    NamedEvent& events = NamedEvent::GetInstance();
    events.Load();
    if (ReadDataText(options.dataFolder, kEventFile, text)) events.Build(text);
    events.BindEngineEvents();
    CommandTableFactory::Instance().Attach(MainLuaState);
    if (ReadDataText(options.dataFolder, CommandTableFactory::kTableFile, text))
        CommandTableFactory::Instance().BuildFromText(text);
    CollisionEngine& collisions = CollisionEngine::Instance();
    collisions.Attach(MainLuaState);
    if (ReadDataText(options.dataFolder, CollisionEngine::kTableFile, text)) collisions.BuildFromText(text);
    // The computer opponents: the demo's own scripts, one difficulty for both (from the higher level).
    std::string configText;
    std::string scriptText;
    if (!ReadDataText(options.dataFolder, AIFactory::kConfigFile, configText) ||
        !ReadDataText(options.dataFolder, AIFactory::kScriptFile, scriptText)) {
        error = std::string("the opponents' scripts are missing: ") + AIFactory::kConfigFile + ", " +
                AIFactory::kScriptFile;
        return false;
    }
    AIFactory& opponents = AIFactory::Instance();
    opponents.Prepare(MainLuaState);
    opponents.Build(configText, scriptText);
    opponents.missionDifficulty = DifficultyOfLevel(std::max(options.aiLevels[0], options.aiLevels[1]));
    InstallPlayerPort();
    // The game's main library is not there headless; its empty table gives the script tables the
    // rules read (the continue service and the like) their empty answers.
    lua_newtable(L);
    lua_setglobal(L, "KZR");
    const int top = lua_gettop(L);
    MainLuaState->RegisterLibrary("Battle", kBattleLibraryEntries);
    MainLuaState->RegisterLibrary(kSceneTable, kSceneEntries);
    lua_settop(L, top);
    BattleProfile::Instance().ReadCountdownFrames(L);
    return RunDataScript(options.dataFolder, kMatchFile, error);
}

// The chunk the match coroutine runs: the whole match, answering the winner.
std::string MatchChunk(const MatchOptions& options) {
    std::string teams;
    for (const auto& team : options.teams)
        teams += "{" + std::to_string(team[0]) + "," + std::to_string(team[1]) + "," + std::to_string(team[2]) + "},";
    return "return Match.Play{teams = {" + teams + "}, computer = " + std::to_string(kBothComputerDriven) +
           ", round_time = " + (options.roundTime > 0 ? std::to_string(options.roundTime) : "nil") +
           ", scene = " + kSceneTable + "}";
}

}  // namespace

bool AsksForMatch(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--teams") return true;
    }
    return false;
}

bool ParseMatchArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error) {
    std::map<std::string, std::string> given;
    if (!CollectArguments(arguments, {"--teams", "--seed"}, given, error)) return false;
    for (const auto& [name, value] : given) {
        int64_t number = 0;
        bool ok = true;
        if (name == "--teams") {
            const size_t slash = value.find('/');
            ok = slash != std::string::npos && ParseTeam(value.substr(0, slash), options.teams[0]) &&
                 ParseTeam(value.substr(slash + 1), options.teams[1]);
        } else if (name == "--seed") {
            ok = ParseBounded(value, 0, UINT32_MAX, number);
            options.seed = static_cast<uint32_t>(number);
        } else if (name == "--ai") {
            ok = ParsePair(value, 1, kAILevelLimit, options.aiLevels);
        } else if (name == "--round-time") {
            ok = ParseBounded(value, 1, kRoundTimeLimit, number);
            options.roundTime = static_cast<int32_t>(number);
        } else if (name == "--trace") {
            options.traceFile = value;
        } else if (name == "--data") {
            options.dataFolder = value;
        } else {
            error = "unknown argument " + name;
            return false;
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

bool RunMatch(const MatchOptions& options, MatchResult& result, std::string& error) {
    auto [front, device] = gravnor_test::MakeFakeDevice();
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(std::move(front));
    FileContentsCache::Instance().SetFileOpener(MakeDataOpener(options.dataFolder));
    HeadlessScene scene;
    activeScene = &scene;
    SeedGameRandom(options.seed);
    const auto finish = [&](bool ok) {
        scene.Dispose();
        activeScene = nullptr;
        FileContentsCache::Instance().SetFileOpener(nullptr);
        return ok;
    };
    if (!PrepareScripts(options, error)) return finish(false);

    lua_State* L = MainLuaState->MainState();
    lua_State* match = lua_newthread(L);
    const int threadRef = luaL_ref(L, LUA_REGISTRYINDEX);  // keeps the coroutine alive
    const std::string chunk = MatchChunk(options);
    if (luaL_loadbuffer(match, chunk.data(), chunk.size(), "match") != 0) {
        error = LuaErrorText(match, -1);
        return finish(false);
    }
    PlayerPort& port = PlayerPort::Instance();
    BattleProfile& profile = BattleProfile::Instance();
    InputRoot& root = InputRoot::Instance();
    for (result.frames = 0; result.frames < kMatchFrameLimit; ++result.frames) {
        const int status = lua_resume(match, 0);
        if (status == 0) {
            if (lua_isnumber(match, -1)) result.winner = static_cast<int>(lua_tointeger(match, -1));
            luaL_unref(L, LUA_REGISTRYINDEX, threadRef);
            return finish(true);
        }
        if (status != LUA_YIELD) {
            error = "the match script failed: " + LuaErrorText(match, -1);
            luaL_unref(L, LUA_REGISTRYINDEX, threadRef);
            return finish(false);
        }
        profile.OnInput(root);
        port.OnInput(root);
        const bool battling = scene.Node() != nullptr;
        if (battling) {
            DrawOrderTable table;
            scene.Node()->UpdateSceneContents(table);
        }
        renderer.RenderFrame();
        char head[64];
        std::snprintf(head, sizeof head, "%" PRId64 " r=%d t=%d | ", result.frames, profile.round,
                      profile.GetRoundTimeCount());
        result.trace += head + SideText(port.Controller(0), battling) + " | " + SideText(port.Controller(1), battling) +
                        "\n";
    }
    luaL_unref(L, LUA_REGISTRYINDEX, threadRef);
    error = "the match did not end within " + std::to_string(kMatchFrameLimit) + " frames";
    return finish(false);
}

}  // namespace application::battle_run
