// The headless team match: the game booted in-process on the recording device, the match the
// runner asks of its title, the trace kept at the end of every frame, and the frame loop.
#include "battle_run/match_run.h"

#include <lauxlib.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "app/layer_policies.h"
#include "assets/file_contents.h"
#include "assets/pcs_texture_set.h"
#include "base/debug_log.h"
#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/battle_run.h"
#include "battle_run/replay_run.h"
#include "core/end_backstop.h"
#include "core/exit_watch.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/objects/anim_obj.h"
#include "fighter/player_port.h"
#include "game/game_scripter.h"
#include "save/replay_manager.h"
#include "script/game_random.h"
#include "script/lua_library.h"
#include "script/lua_state.h"
#include "script/script_gate.h"
#include "script/script_host.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"
#include "ui/gfx_loader.h"

namespace application::battle_run {
namespace {

constexpr int32_t kDemoFighterLimit = 2;
constexpr int32_t kRoundTimeLimit = 99;
// Both sides computer-driven, as the main flow's match request names it.
constexpr int kBothComputerDriven = 2;
// The runner's library in the main state: the title's calls that begin and end the match.
constexpr const char* kProbeLibrary = "BattleRun";
// The variable through which the sound kit's output is chosen.
constexpr const char* kSoundOutputVariable = "GRAVNOR_SOUND_OUTPUT";

// A whole number within [low, high].
bool ParseBounded(const std::string& text, uint64_t low, uint64_t high, uint64_t& out) {
    return ParseNumber(text, high, out) && out >= low;
}

// One side's part of a trace line; "-" while the side has no fighter body.
std::string SideText(PlayerController& controller) {
    const auto* proxy = dynamic_cast<const AnimObj::WeakProxy*>(controller.Delegate());
    const AnimObj* body = proxy ? proxy->Object() : nullptr;
    if (!body) return "-";
    char text[160];
    std::snprintf(text, sizeof text, "f=%d hp=%d pw=%u:%.2f x=%.3f a=%d", controller.FighterId(),
                  controller.health.current, controller.powerGauge.stocks, controller.powerGauge.fraction,
                  body->Position().x, body->CurrentAction());
    return text;
}

}  // namespace

std::string BattleStateText() {
    PlayerPort& port = PlayerPort::Instance();
    const BattleProfile& profile = BattleProfile::Instance();
    char head[64];
    std::snprintf(head, sizeof head, "r=%d t=%d lk=%d | ", profile.round, profile.GetRoundTimeCount(),
                  port.AreControlsLocked() ? 1 : 0);
    return head + SideText(port.Controller(0)) + " | " + SideText(port.Controller(1));
}

namespace {

// Fighters of the side's team still to fight.
uint32_t MembersLeft(int side) {
    const TeamRecord& team = BattleProfile::Instance().Side(side).team;
    return team.count - std::min(team.frontIndex, team.count);
}

// The chunk that skips the opening video, makes the title answer the match once and ends the run
// at the title's next call. The main flow plays what the title answers: {computer = side, teams =
// {..}, round_time = seconds}. A replay run's title plays the replay's match itself.
std::string RequestChunk(const MatchOptions& options) {
    if (options.replay) return ReplayChunk(options, kProbeLibrary);
    std::string teams;
    for (const auto& team : options.teams)
        teams += "{" + std::to_string(team[0]) + "," + std::to_string(team[1]) + "," + std::to_string(team[2]) + "},";
    const std::string roundTime = options.roundTime > 0 ? std::to_string(options.roundTime) : "nil";
    return "local request = {computer = " + std::to_string(kBothComputerDriven) + ", teams = {" + teams +
           "}, round_time = " + roundTime +
           "}\n"
           "local asked = false\n"
           "function Opening() end\n"
           "function Title()\n"
           "    if asked then\n"
           "        " +
           kProbeLibrary +
           ".EndMatch()\n"
           "        while true do coroutine.yield() end\n"
           "    end\n"
           "    asked = true\n"
           "    " +
           kProbeLibrary +
           ".BeginMatch()\n"
           "    return request\n"
           "end\n";
}

}  // namespace

// The IO thread of a headless game runs jobs only while FinishLoads lets it: a load queued during
// a frame then never ends within that frame, where a poll at the frame's end would see it ended or
// not by the threads' timing.
struct HeadlessLoads::Thread {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool stop = false;
    std::atomic<bool> finished{false};
    std::thread thread;

    void Run() {
        const ExitWatch watch;  // a job may end the program with exit()
        IOJobQueue& queue = IOJobQueue::Instance();
        while (true) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || (open && queue.GetOutstandingCount() > 0); });
                if (stop) break;
            }
            if (!queue.FetchAndRun()) break;
        }
        finished = true;
    }

    void SetOpen(bool value) {
        std::lock_guard<std::mutex> lock(mutex);
        open = value;
        changed.notify_all();
    }
};

HeadlessLoads::HeadlessLoads(Renderer& renderer) : renderer_(renderer), thread_(std::make_unique<Thread>()) {
    thread_->thread = std::thread([this] { thread_->Run(); });
}

HeadlessLoads::~HeadlessLoads() {
    FinishLoads();
    IOJobQueue::Instance().Stop();
    {
        std::lock_guard<std::mutex> lock(thread_->mutex);
        thread_->stop = true;
        thread_->changed.notify_all();
    }
    while (!thread_->finished) {
        renderer_.RunQueuedCalls();
        std::this_thread::yield();
    }
    thread_->thread.join();
}

void HeadlessLoads::FinishLoads() {
    const IOJobQueue& queue = IOJobQueue::Instance();
    while (queue.GetOutstandingCount() > 0 || AnyTextureSetFilling()) {
        thread_->SetOpen(true);  // again each pass: a queued render call may have queued a job
        renderer_.RunQueuedCalls();
        std::this_thread::yield();
    }
    thread_->SetOpen(false);
    if (snd::started() && !snd::test::settle())
        vorlin::DebugLog(vorlin::kLogAlways) << "battle_run: the sound kit's bank requests did not settle\n";
}

HeadlessSound::HeadlessSound(vorlin::VrDevice& device, const std::string& dataFolder) {
    const bool chosen = std::getenv(kSoundOutputVariable) != nullptr;
    if (!chosen) ::setenv(kSoundOutputVariable, "silent", 1);
    started_ = WwiseIntegrator::Instance().Init(device, dataFolder);
    if (!chosen) ::unsetenv(kSoundOutputVariable);
}

HeadlessSound::~HeadlessSound() {
    if (started_) WwiseIntegrator::Instance().Term();
}

// The probe's state: the options, the trace hook at the end of every frame, and the result.
struct MatchProbe::State final : RendererHook {
    MatchOptions options;
    MatchResult result;
    bool installed = false;
    bool recording = false;
    bool ended = false;

    // Whether the frame that ends is traced: every frame of the match, or of a replay run only
    // those of the replay's rounds.
    bool Traces() const { return recording && (!options.replay || ReplayManager::Instance().IsRecording()); }

    // The line of the frame that ends.
    void OnRendererEvent(uint32_t) override {
        if (!Traces()) return;
        result.trace += std::to_string(result.frames) + " " + BattleStateText() + "\n";
        ++result.frames;
    }

    // The title answered the match: the game generators take the seed, the opponents the level.
    void BeginMatch() {
        SeedGameRandom(options.seed);
        AIFactory::Instance().missionDifficulty = DifficultyOfLevel(std::max(options.aiLevels[0], options.aiLevels[1]));
        recording = true;
    }

    // The recording's match has ended: its body is written as the store writes a slot file.
    void TakeRecording() {
        std::string error;
        if (options.replay && !WriteRecordedSlotFile(options.replay->file, error)) result.replayFailure = error;
    }

    // The recording went through the game's save into the account's replays (or not, and why).
    void ReplaySaved(bool saved, const std::string& why) {
        if (!saved && result.replayFailure.empty())
            result.replayFailure = "the replay was not saved in the account: " + (why.empty() ? "no reason" : why);
    }

    // The replay in hand was played back (or its battle could not be set up).
    void ReplayPlayed(bool played) {
        if (!played && result.replayFailure.empty())
            result.replayFailure = "the replay could not be played: its battle could not be set up (see above)";
    }

    // The main flow came back to the title: the match is over.
    void EndMatch() {
        recording = false;
        ended = true;
        if (MembersLeft(0) > 0) {
            result.winner = 0;
        } else if (MembersLeft(1) > 0) {
            result.winner = 1;
        }
    }
};

namespace {

// The probe the running chunk reaches.
MatchProbe::State* activeProbe = nullptr;

int BeginMatch(LuaStack*) {
    if (activeProbe) activeProbe->BeginMatch();
    return 0;
}

int EndMatch(LuaStack*) {
    if (activeProbe) activeProbe->EndMatch();
    return 0;
}

int TakeRecording(LuaStack*) {
    if (activeProbe) activeProbe->TakeRecording();
    return 0;
}

// ReplaySaved(saved, why): what SaveRecordedReplay answered.
int ReplaySaved(LuaStack* stack) {
    lua_State* L = stack->State();
    const char* why = lua_tostring(L, 2);
    if (activeProbe) activeProbe->ReplaySaved(lua_toboolean(L, 1) != 0, why ? why : "");
    return 0;
}

// ReplayPlayed(played): what PlayLoadedReplay answered.
int ReplayPlayed(LuaStack* stack) {
    if (activeProbe) activeProbe->ReplayPlayed(lua_toboolean(stack->State(), 1) != 0);
    return 0;
}

constexpr LuaLibEntry kProbeEntries[] = {
    {"BeginMatch", BeginMatch},   {"EndMatch", EndMatch},         {"TakeRecording", TakeRecording},
    {"ReplaySaved", ReplaySaved}, {"ReplayPlayed", ReplayPlayed}, {nullptr, nullptr},
};

}  // namespace

MatchProbe::MatchProbe(const MatchOptions& options) : state_(std::make_unique<State>()) {
    state_->options = options;
    Renderer::Instance().AttachHook(*state_, kFrameEnd);
}

MatchProbe::~MatchProbe() {
    if (activeProbe == state_.get()) activeProbe = nullptr;
}

bool MatchProbe::Install(std::string& error) {
    if (!MainLuaState) {
        error = "the game has no script state";
        return false;
    }
    lua_State* L = MainLuaState->MainState();
    const int top = lua_gettop(L);
    MainLuaState->RegisterLibrary(kProbeLibrary, kProbeEntries);
    lua_settop(L, top);
    const std::string chunk = RequestChunk(state_->options);
    std::string why;
    if (ScriptGate(L, ScriptEntry::kToolScript).Run(*MainLuaState, chunk, "BattleRunMatch", &why) != 0) {
        lua_settop(L, top);
        error = EndAsked() ? std::string(kEndAskedReason) : "the match request did not run: " + why;
        return false;
    }
    lua_settop(L, top);
    activeProbe = state_.get();
    state_->installed = true;
    return true;
}

bool MatchProbe::IsInstalled() const { return state_->installed; }

bool MatchProbe::HasEnded() const { return state_->ended; }

const MatchResult& MatchProbe::Result() const { return state_->result; }

bool AsksForMatch(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument == "--teams") return true;
    }
    return false;
}

bool ParseTeams(const std::string& text, bool distinct, std::array<std::array<int32_t, 3>, 2>& teams) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return false;
    const auto parseTeam = [distinct](const std::string& team, std::array<int32_t, 3>& out) {
        if (!ParseList(team, 0, kDemoFighterLimit, out)) return false;
        return !distinct || (out[0] != out[1] && out[1] != out[2] && out[0] != out[2]);
    };
    return parseTeam(text.substr(0, slash), teams[0]) && parseTeam(text.substr(slash + 1), teams[1]);
}

bool ParseSeed(const std::string& text, uint32_t& seed) {
    uint64_t number = 0;
    if (!ParseNumber(text, UINT32_MAX, number)) return false;
    seed = static_cast<uint32_t>(number);
    return true;
}

bool ParseMatchArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error) {
    std::map<std::string, std::string> given;
    if (!CollectArguments(arguments, {"--teams", "--seed"}, given, error)) return false;
    const std::map<std::string, ArgumentReader> readers = {
        {"--teams", [&](const std::string& value) { return ParseTeams(value, false, options.teams); }},
        {"--seed", [&](const std::string& value) { return ParseSeed(value, options.seed); }},
        {"--ai", [&](const std::string& value) { return ParsePair(value, 1, kAILevelLimit, options.aiLevels); }},
        {"--round-time",
         [&](const std::string& value) {
             uint64_t seconds = 0;
             if (!ParseBounded(value, 1, kRoundTimeLimit, seconds)) return false;
             options.roundTime = static_cast<int32_t>(seconds);
             return true;
         }},
        {"--trace", KeepText(options.traceFile)},
        {"--data", KeepText(options.dataFolder)},
    };
    return ReadArguments(given, readers, error);
}

// The device, the sound kit and the data opener of the game, kept until the program's end.
struct HeadlessGame::State {
    std::unique_ptr<HeadlessSound> sound;
    gravnor_test::FakePlatformDevice* device = nullptr;
    uikit::Ref<uikit::Object> kitOpener;
    bool kitOpenerSet = false;
    vorlin::VrRefCountablePtr<GameScripter> scripter;
    std::unique_ptr<HeadlessLoads> loads;
};

HeadlessGame::HeadlessGame() : state_(std::make_unique<State>()) {}

// As the program ends: the renderer drops its updaters and hands back the device before the
// process's statics go.
HeadlessGame::~HeadlessGame() {
    Renderer& renderer = Renderer::Instance();
    if (state_->scripter) {
        renderer.SetFrameUpdater({});
        state_->scripter.Reset();
    }
    if (state_->loads) state_->loads->FinishLoads();
    renderer.Shutdown();
    state_->loads.reset();
    state_->sound.reset();
    FileContentsCache::Instance().SetFileOpener(nullptr);
    if (state_->kitOpenerSet) GetGFxLoader().loader.set_slot(uikit::Slot::file_opener, state_->kitOpener);
}

bool HeadlessGame::Start(const std::string& dataFolder, std::string& error) {
    auto [front, device] = gravnor_test::MakeFakeDevice();
    state_->device = device;
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(std::move(front));
    // The sound kit reads its banks from the data folder, which also gives the data files' paths
    // as the game's lines name them.
    state_->sound = std::make_unique<HeadlessSound>(*renderer.GetDevice(), dataFolder);
    if (!state_->sound->Started()) {
        error = "the sound kit did not start";
        return false;
    }
    // The data folder serves the file-contents cache and the UI kit's loader (the movies).
    uikit::Ref<uikit::FileOpener> opener = MakeDataOpener(dataFolder);
    FileContentsCache::Instance().SetFileOpener(opener);
    uikit::Loader& kitLoader = GetGFxLoader().loader;
    state_->kitOpener = kitLoader.get_slot(uikit::Slot::file_opener);
    state_->kitOpenerSet = true;
    kitLoader.set_slot(uikit::Slot::file_opener, opener);
    InstallGameServices();
    return true;
}

void HeadlessGame::Boot() {
    state_->scripter = GameScripter::Create();
    Renderer::Instance().SetFrameUpdater(state_->scripter);
    state_->loads = std::make_unique<HeadlessLoads>(Renderer::Instance());
}

bool HeadlessGame::Frame(std::string& error) {
    if (EndAsked()) {
        error = kEndAskedReason;
        return false;
    }
    state_->loads->FinishLoads();
    Renderer::Instance().RenderFrame();
    if (state_->device) state_->device->ForgetRecords();
    if (!state_->scripter->IsIdle()) return true;
    // Scripts that stopped because the end was asked during the frame stopped for that end.
    if (EndAsked()) {
        error = kEndAskedReason;
        return false;
    }
    error = state_->scripter->EndLine().empty() ? "the game's scripts stopped (their error is above)"
                                                : state_->scripter->EndLine();
    return false;
}

bool HeadlessGame::IsRunningMain() const { return state_->scripter && state_->scripter->IsRunningMain(); }

bool RunMatch(const MatchOptions& options, MatchResult& result, std::string& error) {
    // Unlike the program, nothing of the player's saved data is read or written (but for a
    // recording filed in the account, whose environment turns the saved data on).
    CoinIndicator::Instance().SetAutoSave(false);
    // A replay run's additions (its input, its account, its file's replay) over the game's; they
    // go after the game.
    ReplayEnvironment replayEnvironment;
    HeadlessGame game;
    if (!game.Start(options.dataFolder, error)) return false;
    if (options.replay && !replayEnvironment.Start(*options.replay, error)) return false;
    game.Boot();
    MatchProbe probe(options);
    for (int64_t frame = 0; frame < kMatchFrameLimit && !probe.HasEnded(); ++frame) {
        if (!game.Frame(error)) return false;
        if (!probe.IsInstalled() && game.IsRunningMain() && !probe.Install(error)) return false;
    }
    if (!probe.HasEnded()) {
        error = "the match did not end within " + std::to_string(kMatchFrameLimit) + " frames";
        return false;
    }
    result = probe.Result();
    return true;
}

}  // namespace application::battle_run
