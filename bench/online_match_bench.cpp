// What playing online costs the game's process: the process CPU per frame of one whole online
// match against the same match played offline.
//
// Online: on a gravnor-service child on loopback, the host (this program again, the game
// in-process with battle_run's online side installed over its title, its replay of the match
// kept) and, once the host says its room is there, the guest (battle_run itself, headless) play
// one whole match (--frames 1), each side on its own account and data home and on seeded random
// input. Offline: the host's replay of that match played back (this program again, the game
// in-process with battle_run's replay probe over its title), beside a second, headless playback of
// the match as the host played beside its guest: a second game on the machine lowers a game's CPU
// time per frame by several percent.
//
// BM_OnlineMatchCpu runs the host and the playback as the player runs the game: windowed on SDL's
// offscreen driver and the software rasteriser, on the game's own frame loop, its picture drawn.
// BM_OnlineMatchCpuHeadless runs both headless on the recording device, nothing drawn: what the
// online match adds beside the engine's frame alone. Headless, the playback is paced here as the
// runner's online loop paces the host: at the end of every frame it sleeps until a frame length
// after the previous frame's end (an unpaced playback runs with warm caches, no sleeps and its
// background threads' work spread over fewer frames: a quarter of the CPU per frame).
//
// Only the match's recorded frames count, the frames its replay plays back (the replay store
// records them in both runs), not the boot, the room or the menus: at the end of every frame the
// process's CPU time since the previous frame's end is added when the frame is recorded. Online,
// a recorded frame the lockstep stalled (waiting for the peer's words) adds its CPU but is not a
// frame of the match: the match's frames are those it played. The playback must say the match's
// digest (its trace covers the same frames), else the round fails.
//
// Figures, the medians of kRounds interleaved rounds (online, then its playback): online_cpu_ms
// and offline_cpu_ms (process CPU per recorded frame), online_cpu_ratio (online over offline,
// round by round), recorded_frames, online_stalled_frames. The goal: online_cpu_ratio at most
// 1.05 in BM_OnlineMatchCpu. A match takes near three minutes each way, so each benchmark's
// rounds take near twenty.
//   build/bench/online_match_bench [--benchmark_filter=BM_OnlineMatchCpu/]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "assets/data_files.h"
#include "base/debug_log.h"
#include "battle_run/battle_run.h"
#include "battle_run/match_run.h"
#include "battle_run/online_match_run.h"
#include "battle_run/replay_run.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "game_in_child.h"
#include "online/online_steam_match.h"
#include "save/replay_manager.h"
#include "service_child.h"
#include "shim/online/client.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace run = application::battle_run;
using application::OnlineSteamMatch;
using application::Renderer;
using application::ReplayManager;

constexpr int kRounds = 3;
// The sides' accounts and the seeds of their random input.
constexpr const char* kHostAccount = "hana";
constexpr const char* kGuestAccount = "goro";
constexpr uint32_t kHostInputSeed = 11;
constexpr uint32_t kGuestInputSeed = 22;
// The agreed frames each side plays: one is enough for one whole match.
constexpr int64_t kOneMatch = 1;
// How long the host may take to say its room is there, and a side or a playback its match.
constexpr int kCreatedWaitMs = 60'000;
constexpr int kMatchWaitMs = 900'000;
// How often the host's output is read for its room.
constexpr int kOutputPollMs = 50;

// The children of this program: the online host and the playback, each measuring in-process.
// Their arguments: the flag, what they play (the service's address, the replay file), their
// figures file and, for the host, its replay file and its room.
constexpr const char* kHostFlag = "--online-host-child";
constexpr const char* kPlaybackFlag = "--playback-child";
constexpr int kHostArguments = 7;
constexpr int kPlaybackArguments = 5;
// How the children's game draws: as the player runs it (windowed, on SDL's offscreen driver and the
// software rasteriser, its real frame loop pacing it), or headless on the recording device, paced
// here.
enum class Picture { kWindowed, kHeadless };
constexpr const char* kPictureNames[] = {"windowed", "headless"};
constexpr int kExitBadArguments = 2;

// What the children's environment leaves out of this one's: the game's variables and data home.
constexpr std::string_view kOwnVariables[] = {"GRAVNOR_", "XDG_DATA_HOME="};

const std::chrono::milliseconds kFrameLength(Renderer::kFrameMilliseconds);

// ---- The match's recorded frames ----

// At the end of every frame: the process's CPU time since the previous frame's end, kept when
// the replay store records the frame. Online, a frame the lockstep stalled counts apart; a
// playback is paced here at the game's frame rate.
class RecordedFrames final : public application::RendererHook {
public:
    enum class Play { kOnline, kPlayback };

    RecordedFrames(Play play, Picture picture)
        : play_(play), pace_(play == Play::kPlayback && picture == Picture::kHeadless) {}

    void OnRendererEvent(uint32_t) override {
        const double now = bench_support::ProcessCpuSeconds();
        if (ReplayManager::Instance().IsRecording()) {
            cpuSeconds += now - lastFrameEnd_;
            const bool stalled = play_ == Play::kOnline && OnlineSteamMatch::Instance().IsStalled();
            ++(stalled ? stalledFrames : playedFrames);
        }
        lastFrameEnd_ = now;
        if (pace_) Pace();
    }

    double cpuSeconds = 0;
    int64_t playedFrames = 0;
    int64_t stalledFrames = 0;

private:
    // Sleeps until a frame length after the previous frame's end.
    void Pace() {
        if (frameStart_) std::this_thread::sleep_until(*frameStart_ + kFrameLength);
        frameStart_ = std::chrono::steady_clock::now();
    }

    Play play_;
    bool pace_;
    double lastFrameEnd_ = bench_support::ProcessCpuSeconds();
    std::optional<std::chrono::steady_clock::time_point> frameStart_;
};

// The figures of a run's recorded frames; false with why when it recorded none.
bool RecordedFigures(const RecordedFrames& frames, bench_child::Figures& figures, std::string& error) {
    if (frames.playedFrames == 0) {
        error = "no frame was recorded";
        return false;
    }
    figures["cpu_ms"] = frames.cpuSeconds * 1000 / static_cast<double>(frames.playedFrames);
    figures["recorded_frames"] = static_cast<double>(frames.playedFrames);
    figures["stalled_frames"] = static_cast<double>(frames.stalledFrames);
    return true;
}

// ---- The windowed game ----

// Drives a probe in the windowed game: puts it in once the game's main script is loaded (at a
// frame's start) and stops the game once it says its run has ended (at a frame's end).
class ProbeDriver final : public application::RendererHook {
public:
    ProbeDriver(std::function<bool(std::string&)> install, std::function<bool()> ended)
        : install_(std::move(install)), ended_(std::move(ended)) {
        Renderer::Instance().AttachHook(*this, application::kFrameBegin);
        Renderer::Instance().AttachHook(*this, application::kFrameEnd);
    }

    void OnRendererEvent(uint32_t event) override {
        if (stopped_) return;
        if (event == application::kFrameBegin) {
            if (!installed_ && bench_child::MainScriptLoaded()) {
                installed_ = true;
                if (!install_(error)) Stop();
            }
            return;
        }
        if (ended_()) Stop();
    }

    std::string error;

private:
    void Stop() {
        stopped_ = true;
        Renderer::Instance().RequestStop();
    }

    std::function<bool(std::string&)> install_;
    std::function<bool()> ended_;
    bool installed_ = false;
    bool stopped_ = false;
};

// The game as the player runs it (game_in_child.h), with a sound device as a player has unless
// the environment names one.
bool RunWindowedGame(std::string& error) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    return bench_child::RunWindowedGame(GRAVNOR_PROGRAM_DIR, BENCH_DATA_DIR, error);
}

// ---- The children's sides ----

// The online host's side (the child's): the match played by the runner's online side on the
// environment's account, its lines on standard output; headless through the runner's own loop, or
// in the windowed game.
bool MeasureOnlineHost(Picture picture, const std::string& service, const std::string& replayFile,
                       const std::string& room, bench_child::Figures& figures, std::string& error) {
    run::OnlineRoomOptions options;
    options.role = run::OnlineRoomOptions::Role::kHost;
    options.service = service;
    options.room = room;
    options.frames = kOneMatch;
    options.inputSeed = kHostInputSeed;
    options.replayFile = replayFile;
    options.dataFolder = BENCH_DATA_DIR;
    RecordedFrames frames(RecordedFrames::Play::kOnline, picture);
    Renderer::Instance().AttachHook(frames, application::kFrameEnd);
    int code = 0;
    if (picture == Picture::kHeadless) {
        code = run::RunOnlineMatch(options);
    } else {
        // The game starts its online client on the environment's account and service.
        setenv("GRAVNOR_SERVICE", service.c_str(), 1);
        run::OnlineSideProbe probe(options);
        ProbeDriver driver([&probe](std::string& why) { return probe.Install(why); },
                           [&probe] {
                               probe.AfterFrame(shim::online::default_client());
                               return probe.Exit().has_value();
                           });
        if (!RunWindowedGame(error)) return false;
        if (!driver.error.empty()) {
            error = driver.error;
            return false;
        }
        code = probe.Exit().value_or(run::kExitRoomFailed);
    }
    if (code != 0) {
        error = "the online host ended with exit code " + std::to_string(code);
        return false;
    }
    return RecordedFigures(frames, figures, error);
}

// The playback's side (the child's): the replay file played back as battle_run --play-replay
// plays it, headless and paced, or in the windowed game; says "digest HEX" of its trace on
// standard output.
bool MeasurePlayback(Picture picture, const std::string& replayFile, bench_child::Figures& figures,
                     std::string& error) {
    run::MatchOptions options;
    options.dataFolder = BENCH_DATA_DIR;
    options.replay = run::ReplayRun{.kind = run::ReplayRun::Kind::kPlay, .file = replayFile};
    // As in the game, the replay's fighters are looked for in the data folder.
    application::InstallDataFileOpener(run::MakeDataOpener(options.dataFolder));
    if (!run::TakeSlotFile(replayFile, error)) return false;
    RecordedFrames frames(RecordedFrames::Play::kPlayback, picture);
    Renderer::Instance().AttachHook(frames, application::kFrameEnd);
    run::MatchResult result;
    if (picture == Picture::kHeadless) {
        if (!run::RunMatch(options, result, error)) return false;
    } else {
        // Offline: the game's own service inside it, no network.
        setenv("GRAVNOR_SERVICE", "local", 1);
        run::MatchProbe probe(options);
        ProbeDriver driver([&probe](std::string& why) { return probe.Install(why); },
                           [&probe] { return probe.HasEnded(); });
        if (!RunWindowedGame(error)) return false;
        if (!driver.error.empty() || !probe.HasEnded()) {
            error = driver.error.empty() ? "the playback did not end" : driver.error;
            return false;
        }
        result = probe.Result();
    }
    if (!result.replayFailure.empty()) {
        error = result.replayFailure;
        return false;
    }
    std::printf("digest %016" PRIx64 "\n", run::Digest(result.trace));
    std::fflush(stdout);
    return RecordedFigures(frames, figures, error);
}

// ---- Processes ----

// A process of a round: a program with its arguments and environment, its standard output into a
// file; killed when it is destroyed still running.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The environment is this one's without the game's variables and data home, with `additions`
    // ("NAME=VALUE"); false when it cannot be started.
    bool Start(const std::string& program, std::vector<std::string> arguments,
               const std::vector<std::string>& additions, const fs::path& output) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const std::string_view variable = *entry;
            if (std::none_of(std::begin(kOwnVariables), std::end(kOwnVariables),
                             [variable](std::string_view own) { return variable.starts_with(own); }))
                environment.emplace_back(variable);
        }
        environment.insert(environment.end(), additions.begin(), additions.end());
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv, envp;
        for (std::string& text : arguments) argv.push_back(text.data());
        for (std::string& text : environment) envp.push_back(text.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) pid_ = -1;
        return spawned == 0;
    }

    // Whether it has not ended yet.
    bool Running() {
        if (pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }

    // Its exit code once it ended within `waitMs`; killed and -1 when it runs longer.
    int Finish(int waitMs) {
        const double giveUp = bench_support::WallSeconds() + waitMs / 1000.0;
        while (Running()) {
            if (bench_support::WallSeconds() >= giveUp) {
                Kill();
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kOutputPollMs));
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    ~Process() { Kill(); }

private:
    void Kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int status_ = 0;
};

// The rest of the first line of the file that begins with `prefix`; empty when there is none.
std::string LineAfter(const fs::path& file, const std::string& prefix) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) return line.substr(prefix.size());
    }
    return {};
}

// Whether the process says the line within `waitMs` (false once it has ended without it).
bool Says(Process& process, const fs::path& output, const std::string& line, int waitMs) {
    const double giveUp = bench_support::WallSeconds() + waitMs / 1000.0;
    while (bench_support::WallSeconds() < giveUp) {
        std::ifstream in(output);
        for (std::string said; std::getline(in, said);) {
            if (said == line) return true;
        }
        if (!process.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOutputPollMs));
    }
    return false;
}

// The account's data home in the benchmark's folder, as the environment's additions; the same in
// every round (the service keeps an account's name for the key in its home).
std::vector<std::string> AccountEnvironment(const fs::path& scratch, const std::string& account) {
    const fs::path home = scratch / (account + "_home");
    fs::create_directories(home);
    return {"XDG_DATA_HOME=" + home.string(), "GRAVNOR_ACCOUNT=" + account};
}

// This program's file, which the children run.
std::string ThisProgram() {
    std::error_code missing;
    return fs::read_symlink("/proc/self/exe", missing).string();
}

// ---- A round ----

struct RoundFigures {
    bench_child::Figures online, offline;
};

// One whole online match, its files in a folder of the round's, then its replay played back: both
// runs' figures, or false with why.
bool PlayRound(Picture picture, int number, const std::string& service, const fs::path& scratch, RoundFigures& figures,
               std::string& error) {
    const std::string pictureName = kPictureNames[static_cast<int>(picture)];
    const fs::path folder = scratch / ("round" + std::to_string(number));
    fs::create_directories(folder);
    const std::string room = "bench" + std::to_string(number);
    const fs::path replay = folder / "host.replay", hostOutput = folder / "host.out";
    const fs::path onlineFigures = folder / "online_figures.txt", offlineFigures = folder / "offline_figures.txt";
    {
        Process host, guest;
        if (!host.Start(ThisProgram(), {kHostFlag, service, onlineFigures.string(), replay.string(), room, pictureName},
                        AccountEnvironment(scratch, kHostAccount), hostOutput) ||
            !Says(host, hostOutput, "created " + room, kCreatedWaitMs)) {
            error = "the online host made no room " + room;
            return false;
        }
        const std::vector<std::string> guestArguments = {"--online",  "guest",
                                                         "--service", service,
                                                         "--room",    room,
                                                         "--frames",  std::to_string(kOneMatch),
                                                         "--input",   "random:" + std::to_string(kGuestInputSeed),
                                                         "--data",    BENCH_DATA_DIR};
        if (!guest.Start(GRAVNOR_BATTLE_RUN_PROGRAM, guestArguments, AccountEnvironment(scratch, kGuestAccount),
                         folder / "guest.out")) {
            error = "the guest could not be started";
            return false;
        }
        const int guestCode = guest.Finish(kMatchWaitMs), hostCode = host.Finish(kMatchWaitMs);
        if (!bench_child::ReadFigures(onlineFigures, figures.online, error)) {
            error = "the online host: " + error;
            return false;
        }
        if (guestCode != 0 || hostCode != 0) {
            error = "the online match failed: the host exited " + std::to_string(hostCode) + ", the guest " +
                    std::to_string(guestCode);
            return false;
        }
    }

    // The playback beside a second one, headless as the host's guest is: a second game on the
    // machine changes the first's CPU time per frame by several percent.
    const fs::path playbackOutput = folder / "playback.out";
    Process playback, neighbour;
    if (!playback.Start(ThisProgram(), {kPlaybackFlag, replay.string(), offlineFigures.string(), pictureName},
                        {"XDG_DATA_HOME=" + (folder / "playback_home").string()}, playbackOutput) ||
        !neighbour.Start(ThisProgram(),
                         {kPlaybackFlag, replay.string(), (folder / "neighbour_figures.txt").string(),
                          kPictureNames[static_cast<int>(Picture::kHeadless)]},
                         {"XDG_DATA_HOME=" + (folder / "neighbour_home").string()}, folder / "neighbour.out")) {
        error = "the playbacks could not be started";
        return false;
    }
    const int playbackCode = playback.Finish(kMatchWaitMs), neighbourCode = neighbour.Finish(kMatchWaitMs);
    if (!bench_child::ReadFigures(offlineFigures, figures.offline, error)) {
        error = "the playback: " + error;
        return false;
    }
    if (playbackCode != 0 || neighbourCode != 0) {
        error = "the playback exited " + std::to_string(playbackCode) + ", the one beside it " +
                std::to_string(neighbourCode);
        return false;
    }
    const std::string fought = LineAfter(hostOutput, "match 1 digest "), played = LineAfter(playbackOutput, "digest ");
    if (fought.empty() || played != fought) {
        error =
            "round " + std::to_string(number) + ": the playback's digest " + played + " is not the match's " + fought;
        return false;
    }
    if (figures.online["recorded_frames"] != figures.offline["recorded_frames"]) {
        error = "round " + std::to_string(number) + ": the playback recorded other frames than the match";
        return false;
    }
    return true;
}

// ---- Benchmark ----

// The rounds on one service child, their figures' medians: the children's game drawn as `picture`.
void OnlineMatchCpu(benchmark::State& state, Picture picture) {
    const fs::path scratch = bench_support::MakeDataHome("online_match_bench");
    bench_support::ServiceChild service;
    std::string error;
    if (!service.start(scratch, error)) {
        state.SkipWithError(error.c_str());
        fs::remove_all(scratch);
        return;
    }
    const std::string address = "127.0.0.1:" + service.port();
    for (auto _ : state) {
        std::vector<double> online, offline, ratios, frames, stalled;
        for (int round = 1; round <= kRounds && error.empty(); ++round) {
            RoundFigures figures;
            if (!PlayRound(picture, round, address, scratch, figures, error)) break;
            online.push_back(figures.online["cpu_ms"]);
            offline.push_back(figures.offline["cpu_ms"]);
            ratios.push_back(figures.online["cpu_ms"] / figures.offline["cpu_ms"]);
            frames.push_back(figures.online["recorded_frames"]);
            stalled.push_back(figures.online["stalled_frames"]);
            // Each round's figures, to tell a round that strays from the others.
            std::fprintf(
                stderr,
                "round %d: online %.2f ms, offline %.2f ms per recorded frame, ratio %.3f, %.0f frames, %.0f stalled\n",
                round, online.back(), offline.back(), ratios.back(), frames.back(), stalled.back());
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(bench_support::Median(online) / 1000);
        state.counters["online_cpu_ms"] = bench_support::Median(online);
        state.counters["offline_cpu_ms"] = bench_support::Median(offline);
        state.counters["online_cpu_ratio"] = bench_support::Median(ratios);
        state.counters["recorded_frames"] = bench_support::Median(frames);
        state.counters["online_stalled_frames"] = bench_support::Median(stalled);
    }
    fs::remove_all(scratch);
}
// The game as the player runs it, its picture drawn: the goal's figures.
void BM_OnlineMatchCpu(benchmark::State& state) { OnlineMatchCpu(state, Picture::kWindowed); }
// The game headless, nothing drawn: what the online match adds beside the engine's own frame.
void BM_OnlineMatchCpuHeadless(benchmark::State& state) { OnlineMatchCpu(state, Picture::kHeadless); }
// The rounds' processes are the measured runs.
BENCHMARK(BM_OnlineMatchCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OnlineMatchCpuHeadless)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A child's measuring: the figures file or the error, as game_in_child.h's children write them.
int RunAsChild(int argc, char** argv) {
    // As the program does: the log shows only what is always shown.
    vorlin::VrDebuggerLog::Instance().SetMask(0);
    const bool host = std::strcmp(argv[1], kHostFlag) == 0 && argc == kHostArguments;
    const bool playback = std::strcmp(argv[1], kPlaybackFlag) == 0 && argc == kPlaybackArguments;
    if (!host && !playback) return kExitBadArguments;
    const std::string_view pictureName = argv[argc - 1];
    const Picture picture =
        pictureName == kPictureNames[static_cast<int>(Picture::kWindowed)] ? Picture::kWindowed : Picture::kHeadless;
    if (host) {
        return bench_child::RunChild(
            argv, [argv, picture](const std::string& service, bench_child::Figures& figures, std::string& error) {
                return MeasureOnlineHost(picture, service, argv[4], argv[5], figures, error);
            });
    }
    return bench_child::RunChild(
        argv, [picture](const std::string& replayFile, bench_child::Figures& figures, std::string& error) {
            return MeasurePlayback(picture, replayFile, figures, error);
        });
}

// Whether this process is one of the children.
bool IsChild(int argc, char** argv) {
    return argc > 1 && (std::strcmp(argv[1], kHostFlag) == 0 || std::strcmp(argv[1], kPlaybackFlag) == 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (IsChild(argc, argv)) return RunAsChild(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
