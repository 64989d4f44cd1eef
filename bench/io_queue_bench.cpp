// IO-queue throughput: tiny jobs per second through the four IO threads, enqueued from one
// thread in batches and waited for until the outstanding count is back at 0.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "core/io_job_queue.h"

namespace {

class TinyJob : public application::IOJobBase {
public:
    explicit TinyJob(std::atomic<int64_t>& done) : done_(done) {}
    void Run() override { done_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<int64_t>& done_;
};

void BM_TinyJobsOnFourIOThreads(benchmark::State& state) {
    const int64_t batch = state.range(0);
    application::IOJobQueue queue;
    std::array<application::IOThread, application::IOThread::kCount> threads{
        application::IOThread(queue), application::IOThread(queue), application::IOThread(queue),
        application::IOThread(queue)};
    application::StartIOThreads(threads);
    std::atomic<int64_t> done{0};

    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) queue.Enqueue(std::make_unique<TinyJob>(done));
        while (queue.GetOutstandingCount() != 0) std::this_thread::yield();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    queue.Stop();
    for (auto& thread : threads) thread.Join();
}
BENCHMARK(BM_TinyJobsOnFourIOThreads)->Arg(1000)->Arg(10000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
