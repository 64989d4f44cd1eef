// The input lockstep of online play: two players' match sessions in one lobby, each stepping its
// lockstep with a seeded word and ending its frame as the render thread does.
//
// BM_StepLockstep: the owner's StepLockstep on a running lockstep between two sessions on the test
// hub (no faults, no pump threads), timed alone: the hub's clock, the guest's step and both frame
// ends run outside the timing. Counters: `step_us` (the mean per call), `step_us_p99` and
// `stalled_pct` (the measured side's stalled steps). The goal is step_us at most 5.
//
// BM_PumpThreadCpu: the two sessions with their pump threads on, over udp clients of a
// gravnor-service child on loopback, at kFramesPerSecond frames a second of StepLockstep and the
// frame-end hook for kMatchSeconds of wall time. Counter: `pump_cpu_pct`, the busier of the two
// "online pump" threads' CPU time as a share of the wall time (from the kernel's per-thread
// clocks); also `played_pct`, the frames both sides played of those stepped. The goal is
// pump_cpu_pct at most 3.
//   build/bench/lockstep_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "bench_support.h"
#include "core/renderer.h"
#include "online/online_steam_match.h"
#include "service_child.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace {

namespace online = shim::online;
using application::OnlineSteamMatch;
using application::Renderer;

constexpr uint64_t kHubSeed = 7;
constexpr uint64_t kWordSeed = 11;
constexpr int kStepFrames = 20'000;
// The frames the hub may take to make the lobby, connect and start the lockstep.
constexpr int kSetUpFrames = 2000;
constexpr uint64_t kHubFrameMs = Renderer::kFrameMilliseconds;

constexpr double kFramesPerSecond = 60;
constexpr double kMatchSeconds = 10;
// How long the udp players may take to make the lobby, connect and start the lockstep.
constexpr double kSetUpSeconds = 10;
constexpr const char* kPumpThreadName = "online pump";
constexpr uint32_t kSignInWaitMs = 5000;

// ---- Two players ----

// One player: a session over its client, with the renderer whose frame end it hooks.
struct Player {
    online::Client* client = nullptr;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<OnlineSteamMatch> match;

    // The game's seed is of no matter here.
    Player(online::Client& onlineClient, bool pumpThread)
        : client(&onlineClient), renderer(std::make_unique<Renderer>()) {
        OnlineSteamMatch::Setup setup{.pumpThread = pumpThread, .seedGameRandom = [](uint32_t) {}};
        match = std::make_unique<OnlineSteamMatch>(onlineClient, *renderer, std::move(setup));
    }

    // The frame's end, as the renderer calls it.
    void FrameEnd() { match->OnRendererEvent(application::kFrameEnd); }
};

// The owner and the guest of one lobby, stepped a frame at a time by Frame, which moves the
// clock on (the hub's, or the wall's) and then steps both players.
class Match {
public:
    using Clock = std::function<void()>;

    Match(online::Client& owner, online::Client& guest, bool pumpThreads, Clock clock)
        : owner_(owner, pumpThreads), guest_(guest, pumpThreads), clock_(std::move(clock)) {}

    // One frame: the clock, then each side's lockstep step with its word and its frame end. Answers
    // the seconds the owner's step took.
    double Frame(uint32_t ownerWord = 0, uint32_t guestWord = 0) {
        clock_();
        const auto start = std::chrono::steady_clock::now();
        owner_.match->StepLockstep(ownerWord);
        const std::chrono::duration<double> ownerStep = std::chrono::steady_clock::now() - start;
        guest_.match->StepLockstep(guestWord);
        owner_.FrameEnd();
        guest_.FrameEnd();
        return ownerStep.count();
    }

    // Frames until the condition holds, at most `max`; whether it held.
    template <class Condition>
    bool FramesUntil(Condition condition, int max) {
        for (int i = 0; i < max && !condition(); ++i) Frame();
        return condition();
    }

    // The owner makes a two-player lobby, the guest joins it, the guest's ticket connects them
    // and both start the lockstep; false with why when a step does not finish within `max` frames.
    bool Start(int max, std::string& error) {
        std::optional<online::LobbyCreated> created;
        owner_.client->await_result<online::LobbyCreated>(
            owner_.client->create_lobby(online::Visibility::public_lobby, 2),
            [&](const online::LobbyCreated& result) { created = result; });
        if (!FramesUntil([&] { return created.has_value(); }, max) || created->result != online::Result::ok) {
            error = "the owner made no lobby";
            return false;
        }
        owner_.match->SetLobbyId(created->lobby);
        guest_.match->SetLobbyId(created->lobby);
        std::optional<online::LobbyEntered> entered;
        guest_.client->await_result<online::LobbyEntered>(
            guest_.client->join_lobby(created->lobby), [&](const online::LobbyEntered& result) { entered = result; });
        if (!FramesUntil([&] { return entered.has_value() && owner_.match->GetPeer() != 0; }, max) ||
            entered->response != online::EnterResponse::success) {
            error = "the guest did not enter the lobby";
            return false;
        }
        owner_.match->ConnectSession(guest_.client->self_id());
        guest_.match->ConnectSession(owner_.client->self_id());
        if (!FramesUntil([&] { return owner_.match->IsPeerConnected() && guest_.match->IsPeerConnected(); }, max)) {
            error = "the guest's ticket did not connect the players";
            return false;
        }
        owner_.match->StartGameSync();
        guest_.match->StartGameSync();
        if (!FramesUntil([&] { return owner_.match->IsGameSync() && guest_.match->IsGameSync(); }, max)) {
            error = "the lockstep did not start";
            return false;
        }
        return true;
    }

    Player& owner() { return owner_; }
    Player& guest() { return guest_; }

private:
    Player owner_;
    Player guest_;
    Clock clock_;
};

// Two clients signed in to a service child over the udp link, in a data home of their own.
struct UdpRig {
    std::filesystem::path home = bench_support::MakeDataHome("lockstep_bench");
    bench_support::ServiceChild service;
    online::Client owner;
    online::Client guest;

    bool Start(std::string& error) {
        if (!service.start(home, error)) return false;
        for (auto [client, name] : {std::pair{&owner, "lockstep_owner"}, std::pair{&guest, "lockstep_guest"}}) {
            online::Config config;
            config.data_root = home;
            config.account = name;
            config.service = "127.0.0.1:" + service.port();
            config.sign_in_timeout_ms = kSignInWaitMs;
            const online::InitResult started = client->start(config);
            if (!started.ok || !client->signed_in()) {
                error = std::string(name) + " did not sign in: " + started.message;
                return false;
            }
        }
        return true;
    }

    ~UdpRig() {
        owner.stop();
        guest.stop();
        std::filesystem::remove_all(home);
    }
};

// ---- Measuring ----

// The CPU seconds of every thread of this process with the given name, by thread id.
std::map<pid_t, double> NamedThreadsCpu(const std::string& name) {
    std::map<pid_t, double> seconds;
    for (const auto& [tid, thread] : bench_support::CpuSnapshot::Take().threads) {
        if (thread.name == name) seconds[tid] = thread.seconds;
    }
    return seconds;
}

void SleepUntil(double wallSeconds) {
    const double left = wallSeconds - bench_support::WallSeconds();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// The frames a side played since its read frame was `startRead`.
int Played(const OnlineSteamMatch& match, int32_t startRead) { return match.Lockstep().readFrame - startRead; }

// The lockstep's stall and ping lines would flood the benchmark's output.
void QuietLog() { vorlin::VrDebuggerLog::Instance().SetMask(vorlin::kLogWarning); }

// ---- Benchmarks ----

void BM_StepLockstep(benchmark::State& state) {
    QuietLog();
    online::test::Hub hub(kHubSeed);
    Match match(hub.add_client("owner"), hub.add_client("guest"), false, [&hub] { hub.advance(kHubFrameMs); });
    std::string error;
    if (!match.Start(kSetUpFrames, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const OnlineSteamMatch& measured = *match.owner().match;
    std::mt19937 words(kWordSeed);
    std::vector<double> stepUs;
    stepUs.reserve(kStepFrames);
    int stalled = 0;
    for (auto _ : state) {
        const uint32_t ownerWord = words();
        const double spent = match.Frame(ownerWord, words());
        state.SetIterationTime(spent);
        stepUs.push_back(spent * 1e6);
        stalled += measured.IsStalled() ? 1 : 0;
    }
    state.counters["step_us"] = std::accumulate(stepUs.begin(), stepUs.end(), 0.0) / static_cast<double>(stepUs.size());
    state.counters["step_us_p99"] = bench_support::Percentile(stepUs, 0.99);
    state.counters["stalled_pct"] = 100.0 * stalled / static_cast<double>(stepUs.size());
}
BENCHMARK(BM_StepLockstep)->UseManualTime()->Iterations(kStepFrames)->Unit(benchmark::kMicrosecond);

void BM_PumpThreadCpu(benchmark::State& state) {
    QuietLog();
    UdpRig rig;
    std::string error;
    if (!rig.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const double frameSeconds = 1.0 / kFramesPerSecond;
    double nextFrame = bench_support::WallSeconds();
    Match match(rig.owner, rig.guest, true, [&] {
        nextFrame += frameSeconds;
        SleepUntil(nextFrame);
    });
    if (!match.Start(static_cast<int>(kSetUpSeconds * kFramesPerSecond), error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::mt19937 words(kWordSeed);
    for (auto _ : state) {
        const int frames = static_cast<int>(kMatchSeconds * kFramesPerSecond);
        const int32_t ownerRead = match.owner().match->Lockstep().readFrame;
        const int32_t guestRead = match.guest().match->Lockstep().readFrame;
        const std::map<pid_t, double> cpuBefore = NamedThreadsCpu(kPumpThreadName);
        const double start = bench_support::WallSeconds();
        nextFrame = start;
        for (int frame = 0; frame < frames; ++frame) {
            const uint32_t ownerWord = words();
            match.Frame(ownerWord, words());
        }
        const double wall = bench_support::WallSeconds() - start;
        const std::map<pid_t, double> cpuAfter = NamedThreadsCpu(kPumpThreadName);

        if (cpuBefore.size() != 2 || cpuAfter.size() != 2) {
            error = std::to_string(cpuAfter.size()) + " threads named \"" + kPumpThreadName + "\" where 2 were due";
            state.SkipWithError(error.c_str());
            return;
        }
        double busiest = 0;
        for (const auto& [tid, seconds] : cpuAfter) {
            const auto before = cpuBefore.find(tid);
            busiest = std::max(busiest, seconds - (before != cpuBefore.end() ? before->second : 0));
        }
        const int played = std::min(Played(*match.owner().match, ownerRead), Played(*match.guest().match, guestRead));
        state.SetIterationTime(wall);
        state.counters["pump_cpu_pct"] = 100 * busiest / wall;
        state.counters["played_pct"] = 100.0 * played / frames;
    }
}
BENCHMARK(BM_PumpThreadCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
