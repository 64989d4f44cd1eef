// What recording and playing back a replay add to one battle frame, headless on one core: the
// battle frame of battle_frame_bench (both sides on the seeded stand-in opponents) played three
// ways from the same seed, all in scene mode "online" but playback: with neither (no round
// begun), recording (the replay store's recording flag set by the replay step that begins a round,
// both sides' input pairs appended every frame) and playing back (scene mode "replay", the round
// the recording recorded loaded into both sides' replay queues, one pair taken a frame). The three
// play the same frames: the recording takes the opponents' words, playback gives them back (the
// traces' digests are compared; scene mode "online" has rules of its own, so neither runs in it).
//
// Only fighting frames are timed, at most kRoundFrames a battle: a battle ends at a knock-out.
// The game's singletons hold one battle a process, so each battle runs in a child process of its
// own that hands its frame times back through a pipe; the three ways alternate in interleaved
// rounds, each round on a seed of its own. A frame's time is the calling thread's CPU time, so
// that other processes' load reaches the figures less.
// Figures: the frame's time at the median and the 99th percentile with neither (plain_us_p50,
// plain_us_p99), recording (record_us_*) and playing back (play_us_*), and the time recording or
// playback adds to a frame (the larger of the two) at the median and the 99th percentile:
// replay_us_per_frame_p50 and replay_us_per_frame_p99; same_frames is 1 when every round's three
// traces were the same. The goal: recording or playback adds less than 5 microseconds per frame.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle_run/battle_run.h"
#include "bench_support.h"
#include "demo_battle.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "game/game_replay_battle.h"
#include "game/replay_side_services.h"
#include "save/replay_manager.h"
#include "save/replay_recording.h"

namespace {

namespace run = application::battle_run;
namespace steps = application::replay_steps;
using application::ReplayInputPair;

constexpr uint32_t kFirstSeed = 1234;
constexpr int kRounds = 20;
constexpr int64_t kRoundFrames = 2'000;
// The stage a recorded match names.
constexpr const char* kStage = "ST01";

enum class Way { kNeither, kRecord, kPlay };
constexpr std::array<Way, 3> kWays = {Way::kNeither, Way::kRecord, Way::kPlay};

// One side's pairs of a recorded round, both sides.
using RoundInput =
    std::array<std::array<ReplayInputPair, application::kReplayPairsPerRound>, application::kReplaySides>;

// What a battle's child hands back: its frame times, its trace's digest and, from a recording,
// the round it recorded.
struct Battle {
    std::vector<double> frameUs;
    uint64_t digest = 0;
    std::unique_ptr<RoundInput> recorded;
};
struct Header {
    int32_t failed;  // 1: the rest is the reason
    uint32_t frames;
    uint64_t digest;
};

// Whether a side has been knocked out: from then on the battle is a still picture.
bool IsOver() {
    application::PlayerPort& port = application::PlayerPort::Instance();
    return port.Controller(0).health.current <= 0 || port.Controller(1).health.current <= 0;
}

// The battle's first round as the replay steps begin it: neither and recording in scene mode
// "online" (whose rules differ from other modes', so all three ways play the same frames), the
// recording with its flag set; playback in scene mode "replay" with the recorded round as its
// body's first round.
void BeginRound(Way way, const RoundInput* recorded) {
    application::BattleProfile::Instance().round = 1;
    steps::SideNumbers answer{};
    if (way != Way::kPlay) {
        application::SetSceneModeByName(steps::kRecordMode);
        steps::InitReplayRecordGame(kStage);
        if (way == Way::kRecord) (void)steps::StartReplayRecord(answer);
        return;
    }
    application::SetSceneModeByName(steps::kPlaybackMode);
    application::ReplayManager& store = application::ReplayManager::Instance();
    store.NewBody();
    std::memcpy(store.Body()->rounds[0].input, recorded->data(), sizeof(RoundInput));
    (void)steps::StartReplayRecord(answer);
}

void WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t at = 0; at < size;) {
        const ssize_t n = write(fd, bytes + at, size - at);
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

// In the child: one battle the way asked, until a knock-out or kRoundFrames timed frames; writes
// the header, the frame times and, from a recording, the recorded round to the pipe.
[[noreturn]] void PlayBattle(Way way, uint32_t seed, const RoundInput* recorded, int pipeFd) {
    application::ReplaySideServices services;
    application::PlayerSideServices::Install(&services);
    application::GameReplayBattle replayBattle;
    application::ReplayBattle::Slot().Install(&replayBattle);
    std::string error;
    std::unique_ptr<run::BattleSession> session = bench_support::StartDemoBattle(seed, REPLAY_BENCH_DATA_DIR, error);
    if (!session) {
        const Header header{1, 0, 0};
        WriteAll(pipeFd, &header, sizeof header);
        WriteAll(pipeFd, error.data(), error.size());
        _exit(0);
    }
    BeginRound(way, recorded);
    std::vector<double> times;
    std::string trace;
    while (static_cast<int64_t>(times.size()) < kRoundFrames) {
        const double start = bench_support::CallingThreadCpuSeconds();
        std::string line = session->Step();
        times.push_back((bench_support::CallingThreadCpuSeconds() - start) * 1e6);
        trace += line;
        if (IsOver()) break;
    }
    steps::SideNumbers answer{};
    (void)steps::StopReplayRecord(answer);
    const Header header{0, static_cast<uint32_t>(times.size()), run::Digest(trace)};
    WriteAll(pipeFd, &header, sizeof header);
    WriteAll(pipeFd, times.data(), times.size() * sizeof(double));
    if (way == Way::kRecord)
        WriteAll(pipeFd, application::ReplayManager::Instance().Body()->rounds[0].input, sizeof(RoundInput));
    _exit(0);
}

// Runs one battle in a child process; fills `battle`, or answers the reason it failed.
std::string TimeBattle(Way way, uint32_t seed, const RoundInput* recorded, Battle& battle) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no child process";
    if (child == 0) {
        close(fds[0]);
        PlayBattle(way, seed, recorded, fds[1]);
    }
    close(fds[1]);
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    Header header{};
    if (bytes.size() < sizeof header) return "the battle's process ended without its times";
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.failed) return bytes.substr(sizeof header);
    const size_t timeBytes = header.frames * sizeof(double);
    const size_t roundBytes = way == Way::kRecord ? sizeof(RoundInput) : 0;
    if (bytes.size() != sizeof header + timeBytes + roundBytes)
        return "the battle's process handed back a short answer";
    battle.frameUs.resize(header.frames);
    std::memcpy(battle.frameUs.data(), bytes.data() + sizeof header, timeBytes);
    battle.digest = header.digest;
    if (roundBytes) {
        battle.recorded = std::make_unique<RoundInput>();
        std::memcpy(battle.recorded.get(), bytes.data() + sizeof header + timeBytes, roundBytes);
    }
    return {};
}

void BM_ReplayFrame(benchmark::State& bench) {
    std::array<std::vector<double>, kWays.size()> frameUs;
    bool sameFrames = true;
    for (auto _ : bench) {
        double total = 0;
        for (int round = 0; round < kRounds; ++round) {
            const uint32_t seed = kFirstSeed + static_cast<uint32_t>(round);
            // The recording comes first (playback needs its round); the plain battle runs before
            // it in even rounds and after playback in odd ones.
            std::array<Battle, kWays.size()> battles;
            std::vector<Way> order = {Way::kRecord, Way::kPlay};
            order.insert(round % 2 == 0 ? order.begin() : order.end(), Way::kNeither);
            for (const Way way : order) {
                const size_t w = static_cast<size_t>(way);
                const RoundInput* recorded = battles[static_cast<size_t>(Way::kRecord)].recorded.get();
                const std::string error = TimeBattle(way, seed, recorded, battles[w]);
                if (!error.empty()) {
                    bench.SkipWithError(error.c_str());
                    return;
                }
                frameUs[w].insert(frameUs[w].end(), battles[w].frameUs.begin(), battles[w].frameUs.end());
                for (const double us : battles[w].frameUs) total += us;
            }
            sameFrames = sameFrames && battles[0].digest == battles[1].digest && battles[0].digest == battles[2].digest;
        }
        bench.SetIterationTime(total / 1e6);
    }
    const auto p50 = [&](Way way) { return bench_support::Median(frameUs[static_cast<size_t>(way)]); };
    const auto p99 = [&](Way way) { return bench_support::Percentile(frameUs[static_cast<size_t>(way)], 0.99); };
    bench.counters["frames"] = static_cast<double>(frameUs[0].size());
    bench.counters["plain_us_p50"] = p50(Way::kNeither);
    bench.counters["plain_us_p99"] = p99(Way::kNeither);
    bench.counters["record_us_p50"] = p50(Way::kRecord);
    bench.counters["record_us_p99"] = p99(Way::kRecord);
    bench.counters["play_us_p50"] = p50(Way::kPlay);
    bench.counters["play_us_p99"] = p99(Way::kPlay);
    bench.counters["replay_us_per_frame_p50"] = std::max(p50(Way::kRecord), p50(Way::kPlay)) - p50(Way::kNeither);
    bench.counters["replay_us_per_frame_p99"] = std::max(p99(Way::kRecord), p99(Way::kPlay)) - p99(Way::kNeither);
    bench.counters["same_frames"] = sameFrames ? 1 : 0;
}
BENCHMARK(BM_ReplayFrame)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
