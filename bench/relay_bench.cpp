// The relay of gravnor-service on loopback, measured through two of the game's clients over the
// udp link (the code path of online play), with the service as a child process.
//
// BM_RelayedPacketLatency: one-way latency of a relayed reliable input packet, from send_packet at
// one client until read_packet at the other gives it (the reader looks every kReadPollUs, so the
// figure holds no frame of waiting), one packet every kLatencyGapMs: `latency_ms_p50` and
// `latency_ms_p99`. The goal is latency_ms_p99 at most 2.
//
// BM_ServiceCpuForOneMatch: the service's CPU as a share of one core (its user and system time from
// /proc/<pid>/schedstat) while two players exchange a match's input, each sending kMatchPacketsPerSecond
// reliable packets a second for kMatchSeconds and pumping its callbacks every frame
// (`service_cpu_pct`), then while both stay signed in and send nothing for kIdleSeconds
// (`idle_service_cpu_pct`). The goals are service_cpu_pct at most 2 and idle_service_cpu_pct 0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "service_child.h"
#include "shim/online/client.h"

namespace {

namespace online = shim::online;

constexpr int kLatencySamples = 2000;
constexpr double kLatencyGapMs = 2;
constexpr int kMatchPacketsPerSecond = 120;
constexpr double kMatchSeconds = 10;
constexpr double kIdleSeconds = 5;
// The frame of the idle clients' callback pump.
constexpr double kFrameSeconds = 1.0 / 60;
// The channel of the input packets, and their size (a frame number and an input word).
constexpr int kInputChannel = 1;
constexpr size_t kInputBytes = 8;

// How often the reader looks for a packet: a reader that spins takes a core from the threads it
// waits for.
constexpr int kReadPollUs = 20;

// How long the clients may take to sign in and open their sessions, and one packet to come
// through, before the benchmark gives up.
constexpr uint32_t kSignInWaitMs = 5000;
constexpr double kSessionWaitSeconds = 5;
constexpr double kPacketWaitSeconds = 1;

// ---- Two players ----

// Two clients signed in to the service, each with its session to the other open.
struct Players {
    online::Client a, b;

    bool start(const std::filesystem::path& home, const std::string& port, std::string& error) {
        for (auto [client, name] : {std::pair{&a, "relay_a"}, std::pair{&b, "relay_b"}}) {
            online::Config config;
            config.data_root = home;
            config.account = name;
            config.service = "127.0.0.1:" + port;
            config.sign_in_timeout_ms = kSignInWaitMs;
            const online::InitResult started = client->start(config);
            if (!started.ok || !client->signed_in()) {
                error = std::string(name) + " did not sign in: " + started.message;
                return false;
            }
            client->subscribe<online::SessionRequested>(
                [client](const online::SessionRequested& request) { client->accept_session(request.from); });
        }
        // Each greets the other, and the sessions are open once both greetings were read.
        return send(a, b, 0) && send(b, a, 0) && receive(b, 0, error) && receive(a, 0, error);
    }

    void stop() {
        a.stop();
        b.stop();
    }

    // One input packet from `from` to `to`.
    static bool send(online::Client& from, online::Client& to, uint32_t frame) {
        std::byte packet[kInputBytes] = {};
        std::memcpy(packet, &frame, sizeof frame);
        return from.send_packet(to.self_id(), packet, online::SendMode::reliable, kInputChannel);
    }

    // Looks until the packet of `frame` is read at `to` (pumping its callbacks, which accept the
    // session); false after kPacketWaitSeconds (kSessionWaitSeconds for the greeting).
    static bool receive(online::Client& to, uint32_t frame, std::string& error) {
        const double give_up = bench_support::WallSeconds() + (frame == 0 ? kSessionWaitSeconds : kPacketWaitSeconds);
        std::byte packet[kInputBytes];
        while (bench_support::WallSeconds() < give_up) {
            if (const std::optional<online::PacketInfo> info = to.read_packet(packet, kInputChannel)) {
                uint32_t got = 0;
                std::memcpy(&got, packet, sizeof got);
                if (got == frame) return true;
                error = "frame " + std::to_string(got) + " came where " + std::to_string(frame) + " was due";
                return false;
            }
            if (frame == 0) to.run_callbacks();
            std::this_thread::sleep_for(std::chrono::microseconds(kReadPollUs));
        }
        error = "frame " + std::to_string(frame) + " did not come through";
        return false;
    }

    // Reads every waiting packet at `to`; how many.
    static int drain(online::Client& to) {
        std::byte packet[kInputBytes];
        int count = 0;
        while (to.read_packet(packet, kInputChannel)) ++count;
        return count;
    }
};

// The service and the two players of one benchmark, in a data home of their own.
struct RelayRig {
    std::filesystem::path home = bench_support::MakeDataHome("relay_bench");
    bench_support::ServiceChild service;
    std::unique_ptr<Players> players = std::make_unique<Players>();

    bool start(std::string& error) { return service.start(home, error) && players->start(home, service.port(), error); }

    ~RelayRig() {
        players->stop();
        players.reset();
        std::filesystem::remove_all(home);
    }
};

void SleepUntil(double wall_seconds) {
    const double left = wall_seconds - bench_support::WallSeconds();
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

// Starts the service and both players; false (the benchmark skipped with why) when they do not.
bool StartRig(RelayRig& rig, benchmark::State& state) {
    std::string error;
    if (rig.start(error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}

// ---- Benchmarks ----

void BM_RelayedPacketLatency(benchmark::State& state) {
    RelayRig rig;
    std::string error;
    if (!StartRig(rig, state)) return;
    online::Client& a = rig.players->a;
    online::Client& b = rig.players->b;
    for (auto _ : state) {
        std::vector<double> latencies_ms;
        for (uint32_t frame = 1; frame <= kLatencySamples; ++frame) {
            const double sent = bench_support::WallSeconds();
            if (!Players::send(a, b, frame) || !Players::receive(b, frame, error)) {
                state.SkipWithError(error.empty() ? "a send was refused" : error.c_str());
                return;
            }
            latencies_ms.push_back((bench_support::WallSeconds() - sent) * 1000);
            a.run_callbacks();
            b.run_callbacks();
            SleepUntil(sent + kLatencyGapMs / 1000);
        }
        state.SetIterationTime(bench_support::Median(latencies_ms) / 1000);
        state.counters["latency_ms_p50"] = bench_support::Median(latencies_ms);
        state.counters["latency_ms_p99"] = bench_support::Percentile(latencies_ms, 0.99);
    }
}
BENCHMARK(BM_RelayedPacketLatency)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ServiceCpuForOneMatch(benchmark::State& state) {
    RelayRig rig;
    std::string error;
    if (!StartRig(rig, state)) return;
    online::Client& a = rig.players->a;
    online::Client& b = rig.players->b;
    for (auto _ : state) {
        // The match: both send one packet a frame and read what came, as the game's frame does.
        const double tick = 1.0 / kMatchPacketsPerSecond;
        const int frames = static_cast<int>(kMatchSeconds * kMatchPacketsPerSecond);
        int received = 0;
        double cpu = rig.service.cpu_seconds();
        double start = bench_support::WallSeconds();
        for (int frame = 0; frame < frames; ++frame) {
            if (!Players::send(a, b, static_cast<uint32_t>(frame)) ||
                !Players::send(b, a, static_cast<uint32_t>(frame))) {
                state.SkipWithError("a send was refused");
                return;
            }
            received += Players::drain(a) + Players::drain(b);
            a.run_callbacks();
            b.run_callbacks();
            SleepUntil(start + (frame + 1) * tick);
        }
        const double match_wall = bench_support::WallSeconds() - start;
        const double match_cpu = rig.service.cpu_seconds() - cpu;
        // The last packets, then silence.
        SleepUntil(bench_support::WallSeconds() + kPacketWaitSeconds);
        received += Players::drain(a) + Players::drain(b);

        cpu = rig.service.cpu_seconds();
        start = bench_support::WallSeconds();
        for (int frame = 0; frame < static_cast<int>(kIdleSeconds / kFrameSeconds); ++frame) {
            a.run_callbacks();
            b.run_callbacks();
            SleepUntil(start + (frame + 1) * kFrameSeconds);
        }
        const double idle_wall = bench_support::WallSeconds() - start;
        const double idle_cpu = rig.service.cpu_seconds() - cpu;

        if (received != 2 * frames) {
            error = std::to_string(received) + " of " + std::to_string(2 * frames) + " packets came through";
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(match_wall);
        state.counters["service_cpu_pct"] = 100 * match_cpu / match_wall;
        state.counters["idle_service_cpu_pct"] = 100 * idle_cpu / idle_wall;
        state.counters["packets"] = received;
    }
}
BENCHMARK(BM_ServiceCpuForOneMatch)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
