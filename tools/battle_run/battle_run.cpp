// The headless battle runner: arguments, the environment of a battle without a window, the
// stand-in opponent, the frame loop and its trace.
#include "battle_run/battle_run.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <type_traits>

#include <unistd.h>

#include "assets/data_files.h"
#include "assets/file_contents.h"
#include "base/debug_log.h"
#include "battle_run/match_run.h"
#include "core/end_backstop.h"
#include "core/input_root.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/ai/ai_script.h"
#include "fighter/avatar_hook.h"
#include "fighter/battler_node.h"
#include "fighter/collision_engine.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/game_params.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/objects/anim_obj_bank.h"
#include "fighter/player_port.h"
#include "scene/scene_graph.h"
#include "scene/scene_manager.h"
#include "script/data_file_report.h"
#include "script/game_random.h"
#include "script/interrupt_check.h"
#include "script/lua_state.h"
#include "script/named_event.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "uikit/file.h"
#include "uikit/memory_file.h"

namespace application::battle_run {
namespace {

constexpr int32_t kFighterIdLimit = 37;
constexpr int32_t kColourLimit = 14;
// Frames the banks may take to load before the run gives up.
constexpr int kLoadFrameLimit = 10000;
// How long the start waits for the battle's textures to be filled, in waits of kFillWaitStep.
constexpr int kFillWaitLimit = 10000;
constexpr std::chrono::milliseconds kFillWaitStep{1};
constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
// The scene root the battle node runs under, as the game names its battle scene.
constexpr const char* kBattleSceneName = "battle_scene";

// Opens data files below the folder (masks removed, as the program's route does); a file the
// folder lacks is not found, whoever asks for it.
class BattleOpener final : public uikit::FileOpener {
public:
    explicit BattleOpener(std::string folder) : folder_(std::move(folder)) {}

    uikit::Ref<uikit::File> open(const char* path) override {
        std::string text;
        const bool found = ReadDataText(folder_, path, text);
        return uikit::make_ref<uikit::MemoryFile>(path, found ? text : std::string(), found,
                                                  found ? uikit::file_ok : uikit::file_not_found);
    }

private:
    std::string folder_;
};

// The receiver of data-file reports during a battle's set-up: keeps the first failure as the
// game's line (the path searched below the data folder) and logs each fallback once.
class DataFileCheck final : public DataFileReceiver {
public:
    explicit DataFileCheck(std::string folder) : folder_(std::move(folder)), previous_(SetDataFileReceiver(this)) {}
    ~DataFileCheck() override { SetDataFileReceiver(previous_); }

    void OnDataFileFailed(std::string_view file, std::string_view why) override {
        if (line_.empty())
            line_ = DataFileEndLine("cannot start", file, PathOf(file), DataFileReason(why, PathOf(file)));
    }

    void OnDataFileFellBack(std::string_view file, std::string_view why, std::string_view answer) override {
        vorlin::DebugLog(vorlin::kLogAlways) << DataFileFallbackLine(file, PathOf(file), why, answer) << "\n";
    }

    // Reports the file as failed when it cannot be read; answers whether it was read.
    bool Read(std::string_view file, std::string& text) {
        if (ReadDataText(folder_, std::string(file), text)) return true;
        OnDataFileFailed(file, {});
        return false;
    }

    // The first failure's line; empty while none.
    const std::string& Line() const { return line_; }

private:
    std::string PathOf(std::string_view file) const { return folder_ + "/" + std::string(file); }

    std::string folder_;
    DataFileReceiver* previous_;
    std::string line_;
};

// A side driven by a file of words, one a frame; 0 once the file ends (or with no file).
class FileInput final : public AI {
public:
    explicit FileInput(const std::vector<uint32_t>& words) : words_(words) {}
    void GetInput() override { word_ = next_ < words_.size() ? words_[next_++] : 0; }
    BattleInputWord CurrentInput() const override { return word_; }

private:
    const std::vector<uint32_t>& words_;
    size_t next_ = 0;
    BattleInputWord word_ = 0;
};

// The side's fighter body, or null.
const AnimObj* BodyOf(const PlayerController& controller) {
    const auto* proxy = dynamic_cast<const AnimObj::WeakProxy*>(controller.Delegate());
    return proxy ? proxy->Object() : nullptr;
}

// The events waiting on the side's body, comma-separated; "-" without a body.
std::string PendingEvents(const PlayerController& controller) {
    const AnimObj* body = BodyOf(controller);
    if (!body) return "-";
    std::string text;
    for (const int32_t event : body->PostedEvents()) text += (text.empty() ? "" : ",") + std::to_string(event);
    return text;
}

// One side's part of a trace line, with the events the port's frame asked of its body.
std::string SideText(PlayerController& controller, uint32_t word, const std::string& events) {
    const AnimObj* body = BodyOf(controller);
    char text[320];
    const vorlin::Vec3 at = body ? body->Position() : vorlin::Vec3{0, 0, 0};
    std::snprintf(text, sizeof(text),
                  "in=%06" PRIx32
                  " a=%d st=%d x=%.3f y=%.3f hp=%d pw=%u:%.2f hd=%.2f gd=%.2f sn=%.2f hs=%d cb=%u pb=%.3f ev=",
                  word, body ? body->CurrentAction() : -1, body ? body->CurrentState() : -1, at.x, at.y,
                  controller.health.current, controller.powerGauge.stocks, controller.powerGauge.fraction,
                  controller.hdGauge.value, controller.guardGauge.value, controller.stunGauge.value,
                  controller.hitStopFrames, controller.comboCount, controller.pushBackVelocity);
    std::string line = text;
    if (const auto* hook = body ? dynamic_cast<const AvatarHook*>(&body->Hook()) : nullptr) {
        const CollisionResult& result = hook->LastResult();
        std::snprintf(text, sizeof(text), "cr=%04" PRIx32 ":%d:%d:%.3f:%d cx=%.3f ", result.flags, result.damage,
                      result.hitStop, result.push, result.reaction, hook->Entry().position.x);
        line.insert(line.size() - 3, text);
    }
    return line + events;
}

// Runs the queued loads, then waits until the sound kit has answered every bank request: a load
// takes the same frames in every run.
void RunJobs() {
    IOJobQueue& queue = IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0) queue.FetchAndRun();
    if (snd::started()) snd::test::settle();
}

}  // namespace

bool ReadDataText(const std::string& folder, const std::string& path, std::string& text) {
    std::ifstream file(folder + "/" + path, std::ios::binary);
    if (!file) return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    text = bytes.str();
    UnmaskDataFile(path, reinterpret_cast<uint8_t*>(text.data()), text.size());
    return true;
}

bool ParseList(const std::string& text, int32_t low, int32_t high, std::span<int32_t> out) {
    size_t at = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t comma = i + 1 < out.size() ? text.find(',', at) : text.size();
        if (comma == std::string::npos) return false;
        const std::string part = text.substr(at, comma - at);
        char* end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || value < low || value > high) return false;
        out[i] = static_cast<int32_t>(value);
        at = comma + 1;
    }
    return true;
}

bool CollectArguments(const std::vector<std::string>& arguments, std::initializer_list<const char*> required,
                      std::map<std::string, std::string>& given, std::string& error) {
    for (size_t i = 0; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) {
            error = arguments[i] + " needs a value";
            return false;
        }
        given[arguments[i]] = arguments[i + 1];
    }
    for (const char* name : required) {
        if (!given.count(name)) {
            error = std::string(name) + " is missing";
            return false;
        }
    }
    return true;
}

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out) {
    if (text.empty() || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || value > limit) return false;
    out = value;
    return true;
}

bool ReadArguments(const std::map<std::string, std::string>& given,
                   const std::map<std::string, ArgumentReader>& readers, std::string& error) {
    for (const auto& [name, value] : given) {
        const auto reader = readers.find(name);
        if (reader == readers.end()) {
            error = "unknown argument " + name;
            return false;
        }
        if (!reader->second(value)) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

ArgumentReader KeepText(std::string& out) {
    return [&out](const std::string& value) {
        out = value;
        return true;
    };
}

bool ParseArguments(const std::vector<std::string>& arguments, RunOptions& options, std::string& error) {
    std::map<std::string, std::string> given;
    if (!CollectArguments(arguments, {"--fighters", "--colors", "--seed", "--frames", "--ai"}, given, error))
        return false;
    const auto number = [](uint64_t limit, auto& out) {
        return [limit, &out](const std::string& value) {
            uint64_t read = 0;
            if (!ParseNumber(value, limit, read)) return false;
            out = static_cast<std::remove_reference_t<decltype(out)>>(read);
            return true;
        };
    };
    const std::map<std::string, ArgumentReader> readers = {
        {"--fighters",
         [&](const std::string& value) { return ParsePair(value, 0, kFighterIdLimit, options.fighters); }},
        {"--colors", [&](const std::string& value) { return ParsePair(value, 0, kColourLimit, options.colours); }},
        {"--ai", [&](const std::string& value) { return ParsePair(value, 0, kAILevelLimit, options.aiLevels); }},
        {"--seed", number(UINT32_MAX, options.seed)},
        {"--frames", number(static_cast<uint64_t>(kFrameLimit), options.frames)},
        {"--input-p1", KeepText(options.inputFiles[0])},
        {"--input-p2", KeepText(options.inputFiles[1])},
        {"--trace", KeepText(options.traceFile)},
        {"--data", KeepText(options.dataFolder)},
    };
    return ReadArguments(given, readers, error);
}

bool ReadInputWords(const std::string& path, std::vector<uint32_t>& words, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        uint64_t word = 0;
        if (!ParseNumber(line, UINT32_MAX, word)) {
            error = path + ":" + std::to_string(number) + ": not an input word";
            return false;
        }
        words.push_back(static_cast<uint32_t>(word));
    }
    return true;
}

namespace {
// The stream of the runner's results: standard output as it was at the start.
std::FILE* resultStream = stdout;
}  // namespace

void KeepStandardOutputForResults() {
    std::fflush(stdout);
    const int results = ::dup(STDOUT_FILENO);
    if (results < 0) return;
    std::FILE* stream = ::fdopen(results, "w");
    if (!stream) {
        ::close(results);
        return;
    }
    resultStream = stream;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

void SayResult(const std::string& line) {
    std::fprintf(resultStream, "%s\n", line.c_str());
    std::fflush(resultStream);
}

uint64_t Digest(const std::string& text) {
    uint64_t hash = kFnvOffset;
    for (const unsigned char c : text) hash = (hash ^ c) * kFnvPrime;
    return hash;
}

std::string HexDigest(uint64_t digest) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, digest);
    return text;
}

// The session's state; as a hook at the start of the frame, right after the input root's hooks
// (the player port among them), it keeps the words the port took and the events it asked of the
// bodies, before the battle node's tick.
struct BattleSession::State final : RendererHook {
    RunOptions options;
    std::array<std::vector<uint32_t>, 2> inputs;
    SceneRoot* root = nullptr;
    gravnor_test::FakePlatformDevice* device = nullptr;  // owned by the renderer
    std::array<uint32_t, 2> words{};
    std::array<std::string, 2> events;
    int64_t frame = 0;
    std::unique_ptr<HeadlessSound> sound;

    void OnRendererEvent(uint32_t) override {
        PlayerPort& port = PlayerPort::Instance();
        for (int side = 0; side < 2; ++side) {
            words[static_cast<size_t>(side)] = port.Controller(side).history->WordAt(0);
            events[static_cast<size_t>(side)] = PendingEvents(port.Controller(side));
        }
    }
};

BattleSession::BattleSession() : state_(std::make_unique<State>()) {}

BattleSession::~BattleSession() {
    if (!state_->root) return;
    SceneManager::Instance().DisposeScene(kBattleSceneName, false);
    RunJobs();
    FileContentsCache::Instance().SetFileOpener(nullptr);
}

bool BattleSession::Start(const RunOptions& options, std::string& error) {
    State& state = *state_;
    state.options = options;
    for (size_t side = 0; side < 2; ++side) {
        if (!options.inputFiles[side].empty() && !ReadInputWords(options.inputFiles[side], state.inputs[side], error))
            return false;
    }
    auto [front, device] = gravnor_test::MakeFakeDevice();
    state.device = device;
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(std::move(front));
    // The sound kit as the game starts it: the battle waits for its sound banks too.
    state.sound = std::make_unique<HeadlessSound>(*renderer.GetDevice(), options.dataFolder);
    if (!state.sound->Started()) {
        error = "the sound kit did not start";
        return false;
    }
    FileContentsCache::Instance().SetFileOpener(uikit::make_ref<BattleOpener>(options.dataFolder));

    // The script side of a battle: game parameters, fighter event names, command tables and the
    // collision table. A file the game cannot do without ends the set-up with the game's line.
    DataFileCheck files(options.dataFolder);
    MainLuaState = LuaState::Create();
    std::string text;
    if (files.Read(kGameParamsFile, text)) {
        lua_State* L = MainLuaState->MainState();
        std::string why;
        if (ScriptGate(L, ScriptEntry::kStartupScript).Run(*MainLuaState, text, kGameParamsFile, &why) != 0) {
            files.OnDataFileFailed(kGameParamsFile, why);
            lua_settop(L, 0);
        } else {
            LoadGameParams(*MainLuaState);
        }
    }
    NamedEvent& events = NamedEvent::GetInstance();
    events.Load();
    if (files.Read(kEventFile, text)) events.Build(text);
    events.BindEngineEvents();
    CommandTableFactory::Instance().Attach(MainLuaState);
    if (files.Read(CommandTableFactory::kTableFile, text)) CommandTableFactory::Instance().BuildFromText(text);
    CollisionEngine& collisions = CollisionEngine::Instance();
    collisions.Attach(MainLuaState);
    if (files.Read(CollisionEngine::kTableFile, text)) collisions.BuildFromText(text);
    // The computer opponents: the demo's own scripts, one difficulty for both (from the higher level).
    AIFactory& opponents = AIFactory::Instance();
    ComputerOpponents::Slot().Install(&opponents);
    std::string configText;
    std::string scriptText;
    if (files.Read(AIFactory::kConfigFile, configText) && files.Read(ScriptAI::kScriptFile, scriptText)) {
        opponents.Prepare(MainLuaState);
        opponents.Build(configText, scriptText);
    }
    if (!files.Line().empty()) {
        error = files.Line();
        return false;
    }
    const int32_t level = std::max(options.aiLevels[0], options.aiLevels[1]);
    opponents.missionDifficulty = level > 0 ? DifficultyOfLevel(level) : AIFactory::kNoMissionDifficulty;
    SeedGameRandom(options.seed);

    PlayerPort& port = PlayerPort::Instance();
    for (int side = 0; side < 2; ++side) {
        PlayerController& controller = port.Controller(side);
        controller.LoadCommandTable(options.fighters[static_cast<size_t>(side)],
                                    options.colours[static_cast<size_t>(side)], false);
        controller.SetOperator(nullptr, true);
        controller.InitializeGauges();
        controller.StartRound();
        // A side with a file of words, or without an opponent level, plays the file (or stands).
        const size_t index = static_cast<size_t>(side);
        if (!options.inputFiles[index].empty() || options.aiLevels[index] == 0) {
            controller.SetComputerAI(
                vorlin::VrRefCountablePtr<AI>(new FileInput(state.inputs[index]), vorlin::kAdoptRef));
        }
    }
    port.SetControlsLocked(false);

    // The battle scene as the game runs it: a scene root of the scene manager, updated after the
    // game update of every frame, its node built once its banks have loaded.
    SceneManager& scenes = SceneManager::Instance();
    if (!scenes.IsBooted()) {
        scenes.AttachDevice(renderer.GetDevice());
        renderer.SetDrawUpdater(FrameUpdaterPtr(scenes.CreateDrawOrderTable().Get()));
        scenes.SetBooted();
    }
    auto root = std::make_unique<SceneRoot>(kBattleSceneName);
    SceneRoot::AddChild(*root, new BattlerNode);
    root->Init();
    root->SetRunning();
    state.root = root.get();
    scenes.Roots(false).push_back(std::move(root));
    InputRoot::Instance();  // its hooks run first at the frame's start
    renderer.AttachHook(state, kFrameBegin);
    for (int frame = 0; frame < kLoadFrameLimit && !state.root->IsStarted() && !state.root->HasLoadFailed(); ++frame) {
        RunJobs();
        renderer.RenderFrame();
    }
    if (!state.root->IsStarted()) {
        error = files.Line().empty() ? std::string("the fighters' banks did not load") : files.Line();
        return false;
    }
    // The banks' textures are still being filled on their workers. In the game the fight begins
    // long after, behind the round's introduction; here the session's first frame waits for them
    // (running the render thread's queued calls, with no frame played), so that no battle frame
    // shares its time with the filling.
    const auto busy = [&state] {
        bool any = false;
        state.root->ForEachInPreOrder([&any](SceneNode& node) { any = any || node.IsBusy(); });
        return any;
    };
    for (int wait = 0; wait < kFillWaitLimit && busy(); ++wait) {
        RunJobs();
        renderer.RunQueuedCalls();
        std::this_thread::sleep_for(kFillWaitStep);
    }
    return true;
}

// One frame of the game; the words and events the hook kept at its start, the sides after it.
std::string BattleSession::Step() {
    State& state = *state_;
    RunJobs();
    Renderer::Instance().RenderFrame();
    if (state.device) state.device->ForgetRecords();
    PlayerPort& port = PlayerPort::Instance();
    return std::to_string(state.frame++) + " | " + SideText(port.Controller(0), state.words[0], state.events[0]) +
           " | " + SideText(port.Controller(1), state.words[1], state.events[1]) + "\n";
}

bool IsGameEndLine(const std::string& reason) { return reason.starts_with("the game "); }

float DifficultyOfLevel(int32_t level) { return static_cast<float>(level - 1) / static_cast<float>(kAILevelLimit - 1); }

uikit::Ref<uikit::FileOpener> MakeDataOpener(const std::string& folder) {
    return uikit::make_ref<BattleOpener>(folder);
}

void TakeEndRequests() {
    StartEndBackstop("battle_run", kEndGracePeriod, [] { SetScriptsInterrupted(true); });
    TakeEndSignals();
}

bool RunBattle(const RunOptions& options, std::string& trace, std::string& error) {
    BattleSession session;
    if (!session.Start(options, error)) return false;
    for (int64_t frame = 0; frame < options.frames; ++frame) {
        if (EndAsked()) {
            error = kEndAskedReason;
            return false;
        }
        trace += session.Step();
    }
    return true;
}

}  // namespace application::battle_run
