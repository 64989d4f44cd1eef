// The render thread's time for one save through the save-data store: from RequestSave through
// every frame step until the store is idle again, summing only the time spent inside those calls
// (wall time: a blocking write counts in full), with the frames paced at 16 ms between the steps
// and the writes on the four IO threads as the game runs them. Saves of the profile's 114,688
// bytes and of a replay's 733,184 bytes, on an account of the benchmark's own.
// Counters: save_ms_p50 and save_ms_p99 over the saves; sync_save_ms_p99, the same saves written
// inside the request on the render thread, for comparison. The goal is save_ms_p99 at most 4.
// Also the progress file's image: building it from the record, scrambling it, and parsing it back
// into the record, as a save and a load do. Counter: progress_ms_p99; the goal is at most 1.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/io_job_queue.h"
#include "core/renderer.h"
#include "save/contents_storage.h"
#include "save/game_progress.h"
#include "shim/online/client.h"

namespace {
using application::ContentsStorage;

constexpr int kSaves = 100;
constexpr auto kFrame = std::chrono::milliseconds(16);

// The four IO threads, started once for every case and stopped at exit: a stopped queue takes no
// more jobs, so a case that stopped it would leave the next case writing inside the request.
class BenchIOThreads {
public:
    static void Start() { static BenchIOThreads running; }

private:
    BenchIOThreads() { application::StartIOThreads(threads_); }
    ~BenchIOThreads() {
        application::IOJobQueue::Instance().Stop();
        for (auto& thread : threads_) thread.Join();
    }

    std::array<application::IOThread, application::IOThread::kCount> threads_;
};

// The milliseconds the render thread spends on each of `kSaves` saves of `length` bytes.
std::vector<double> TimeSaves(int32_t length, bool onIOThreads) {
    ContentsStorage& store = ContentsStorage::Instance();
    store.SetWriteOnIOThreads(onIOThreads);
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    std::vector<double> times;
    for (int save = 0; save < kSaves; ++save) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + save);
        const double start = bench_support::WallSeconds();
        store.RequestSave("\\replays\\REPLAY0000.INF", bytes.data(), length);
        double spent = bench_support::WallSeconds() - start;
        while (store.IsActive()) {
            std::this_thread::sleep_for(kFrame);
            const double step = bench_support::WallSeconds();
            store.OnRendererEvent(application::kFrameEnd);
            spent += bench_support::WallSeconds() - step;
        }
        times.push_back(spent * 1000);
    }
    store.SetWriteOnIOThreads(false);
    return times;
}

void BM_SaveOnTheRenderThread(benchmark::State& state) {
    const std::filesystem::path home = bench_support::MakeDataHome("save_bench");
    shim::online::Client client;
    if (!client.start({home, "save_bench"}).ok) {
        state.SkipWithError("the account could not be started");
        return;
    }
    shim::online::set_default_client(client);
    BenchIOThreads::Start();
    const auto length = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        const std::vector<double> times = TimeSaves(length, true);
        const std::vector<double> sync = TimeSaves(length, false);
        state.SetIterationTime(bench_support::Median(times) / 1000);
        state.counters["save_ms_p50"] = bench_support::Median(times);
        state.counters["save_ms_p99"] = bench_support::Percentile(times, 0.99);
        state.counters["sync_save_ms_p99"] = bench_support::Percentile(sync, 0.99);
    }
    static shim::online::Client idle;
    shim::online::set_default_client(idle);
    client.stop();
    std::filesystem::remove_all(home);
}

BENCHMARK(BM_SaveOnTheRenderThread)
    ->Arg(ContentsStorage::kProfileBytes)
    ->Arg(ContentsStorage::kReplayBytes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The milliseconds of building, scrambling, unscrambling and applying the progress image once.
void BM_ProgressImage(benchmark::State& state) {
    constexpr int kRounds = 200;
    application::GameProgress progress;
    progress.InsertScoreRanking({{1, 2, 3}, 5'000'000});
    progress.onlineFighters[4].points = 0x80000000;
    for (auto _ : state) {
        std::vector<double> times;
        for (int round = 0; round < kRounds; ++round) {
            const double start = bench_support::WallSeconds();
            std::vector<uint8_t> image = progress.BuildImage();
            const auto length = static_cast<int32_t>(image.size());
            ContentsStorage::Scramble(image.data(), length);
            ContentsStorage::Scramble(image.data(), length);
            progress.ApplyImage(image);
            times.push_back((bench_support::WallSeconds() - start) * 1000);
        }
        state.SetIterationTime(bench_support::Median(times) / 1000);
        state.counters["progress_ms_p50"] = bench_support::Median(times);
        state.counters["progress_ms_p99"] = bench_support::Percentile(times, 0.99);
    }
}

BENCHMARK(BM_ProgressImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
