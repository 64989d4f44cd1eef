// The IO job queue: cancels with and without running jobs, stopping, and random enqueues and
// cancels.
#include "core/io_job_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "shared_log.h"

namespace {

using application::IOJobBase;
using application::IOJobQueue;
using application::IOThread;
using ::testing::ElementsAre;

using gravnor_test::SharedLog;

// A door that jobs wait at until the test opens it.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Logs "name start" and "name end" around its run (waiting at its gate, if any) and "name
// deleted" when the queue deletes it.
class LoggedJob : public IOJobBase {
public:
    LoggedJob(SharedLog& log, std::string name, Gate* gate = nullptr)
        : log_(log), name_(std::move(name)), gate_(gate) {}
    ~LoggedJob() override { log_.Add(name_ + " deleted"); }
    void Run() override {
        log_.Add(name_ + " start");
        if (gate_) gate_->Pass();
        log_.Add(name_ + " end");
    }

private:
    SharedLog& log_;
    std::string name_;
    Gate* gate_;
};

void WaitUntilIdle(IOJobQueue& queue) {
    while (queue.GetOutstandingCount() != 0) std::this_thread::yield();
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

TEST(IOJobQueue, ACancelWithNothingRunningDropsTheQueueAndRunsLaterJobsInOrder) {
    SharedLog log;
    IOJobQueue queue;
    IOThread thread(queue);
    queue.Enqueue(std::make_unique<LoggedJob>(log, "dropped"));
    queue.CancelAll();
    EXPECT_TRUE(queue.IsClosing());
    EXPECT_EQ(queue.GetOutstandingCount(), 1);  // the cancel's own null job
    queue.Enqueue(std::make_unique<LoggedJob>(log, "a"));
    queue.Enqueue(std::make_unique<LoggedJob>(log, "b"));

    application::StartIOThreads({&thread, 1});
    WaitUntilIdle(queue);
    queue.Stop();
    thread.Join();
    EXPECT_FALSE(queue.IsClosing());
    EXPECT_THAT(log.Lines(),
                ElementsAre("dropped deleted", "a start", "a end", "a deleted", "b start", "b end", "b deleted"));
}

// Two jobs run at the cancel: the one that ends first waits, the one that ends last reopens the
// queue, and only then may a job of after the cancel start.
TEST(IOJobQueue, ACancelWithRunningJobsHoldsNewJobsUntilTheLastOfThemEnds) {
    SharedLog log;
    Gate gateA, gateB;
    IOJobQueue queue;
    std::array<IOThread, 2> threads{IOThread(queue), IOThread(queue)};
    application::StartIOThreads(threads);
    queue.Enqueue(std::make_unique<LoggedJob>(log, "a", &gateA));
    queue.Enqueue(std::make_unique<LoggedJob>(log, "b", &gateB));
    log.WaitFor("a start");
    log.WaitFor("b start");
    queue.Enqueue(std::make_unique<LoggedJob>(log, "waiting"));
    queue.CancelAll();
    queue.Enqueue(std::make_unique<LoggedJob>(log, "c"));

    gateA.Open();
    log.WaitFor("a end");
    gateB.Open();
    WaitUntilIdle(queue);
    queue.Stop();
    for (IOThread& thread : threads) thread.Join();

    std::vector<std::string> lines = log.Lines();
    EXPECT_TRUE(Contains(lines, "waiting deleted"));
    EXPECT_FALSE(Contains(lines, "waiting start"));
    EXPECT_LT(IndexOf(lines, "b end"), IndexOf(lines, "c start"));
    EXPECT_TRUE(Contains(lines, "c deleted"));
    EXPECT_FALSE(queue.IsClosing());
}

TEST(IOJobQueue, StopEndsAllFourThreadsAndRefusesLaterJobs) {
    SharedLog log;
    IOJobQueue queue;
    std::array<IOThread, IOThread::kCount> threads{IOThread(queue), IOThread(queue), IOThread(queue), IOThread(queue)};
    application::StartIOThreads(threads);
    queue.Enqueue(std::make_unique<LoggedJob>(log, "before"));
    WaitUntilIdle(queue);

    queue.Stop();
    for (IOThread& thread : threads) {
        while (!(thread.State() & vorlin::VrThread::kFinished)) std::this_thread::yield();
        thread.Join();
        EXPECT_EQ(thread.ExitCode(), 0u);
    }
    queue.Enqueue(std::make_unique<LoggedJob>(log, "after"));
    queue.CancelAll();
    EXPECT_EQ(queue.GetOutstandingCount(), 0);
    EXPECT_FALSE(queue.IsClosing());
    EXPECT_THAT(log.Lines(), ElementsAre("before start", "before end", "before deleted", "after deleted"));
}

// Counts its runs and deletions.
class CountedJob : public IOJobBase {
public:
    CountedJob(std::atomic<int>& ran, std::atomic<int>& deleted) : ran_(ran), deleted_(deleted) {}
    ~CountedJob() override { ++deleted_; }
    void Run() override { ++ran_; }

private:
    std::atomic<int>& ran_;
    std::atomic<int>& deleted_;
};

// Random enqueues and cancels from two threads against four IO threads: nothing hangs, every
// job is deleted once, and the outstanding count settles at 0.
TEST(IOJobQueue, RandomEnqueuesAndCancelsSettleWithEveryJobDeleted) {
    constexpr int kSteps = 10000;
    IOJobQueue queue;
    std::array<IOThread, IOThread::kCount> threads{IOThread(queue), IOThread(queue), IOThread(queue), IOThread(queue)};
    application::StartIOThreads(threads);
    std::atomic<int> made{0}, ran{0}, deleted{0};

    auto steps = [&](unsigned seed, int count) {
        std::mt19937 random(seed);
        for (int step = 0; step < count; ++step) {
            if (random() % 10 == 0) {
                queue.CancelAll();
            } else {
                ++made;
                queue.Enqueue(std::make_unique<CountedJob>(ran, deleted));
            }
        }
    };
    std::thread other(steps, 7u, kSteps / 2);
    steps(11u, kSteps / 2);
    other.join();

    WaitUntilIdle(queue);
    queue.Stop();
    for (IOThread& thread : threads) thread.Join();
    EXPECT_FALSE(queue.IsClosing());
    EXPECT_EQ(deleted, made);
    EXPECT_LE(ran, made);
    EXPECT_GT(ran, 0);
}

}  // namespace
