// Blocking work (file reads, decoding of loaded data) runs as jobs on four IO threads that serve
// one process-wide queue. Any thread may enqueue; the queue owns a job from then on and deletes
// it, run or not. CancelAll drops every waiting job without losing jobs that arrive while the
// cancel settles: until every job that was running at the cancel has ended, new jobs are parked
// and no IO thread starts another job.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>

#include "base/thread.h"

namespace application {

class IOJobBase {
public:
    virtual ~IOJobBase() = default;
    // Runs on an IO thread, with no lock of the queue held.
    virtual void Run() = 0;
};

class IOJobQueue {
public:
    IOJobQueue() = default;
    // Stops the queue and deletes every job still waiting. The IO threads must have ended.
    ~IOJobQueue();
    IOJobQueue(const IOJobQueue&) = delete;
    IOJobQueue& operator=(const IOJobQueue&) = delete;

    static IOJobQueue& Instance();

    void Enqueue(std::unique_ptr<IOJobBase> job);
    void CancelAll();
    // Drops the waiting jobs, refuses new ones and lets every waiting IO thread end.
    void Stop();
    // Runs one job; false once the queue is stopped and empty.
    bool FetchAndRun();

    // Jobs accepted and not yet finished or dropped: non-zero while loads are pending.
    int32_t GetOutstandingCount() const { return outstanding_.load(std::memory_order_acquire); }
    bool IsClosing() const { return closing_.load(std::memory_order_acquire); }
    bool IsStopped() const { return stopped_.load(std::memory_order_acquire); }

private:
    void Push(std::unique_ptr<IOJobBase> job);
    void DropWaitingJobs();

    vorlin::VrObjectLevelLockable lock_;
    // Flags and counts are changed under the lock; they are atomic for readers outside it.
    std::atomic<bool> stopped_{false};
    std::atomic<bool> closing_{false};
    std::atomic<int32_t> outstanding_{0};
    std::deque<std::unique_ptr<IOJobBase>> jobs_;
    std::deque<std::unique_ptr<IOJobBase>> parked_;
    int32_t running_ = 0;
    // Counts reopenings, so a thread waiting for one cannot miss it behind the next cancel.
    uint64_t reopenings_ = 0;
    vorlin::VrCondition jobAvailable_;
    vorlin::VrCondition reopened_;
};

// A thread that runs the queue's jobs until the queue stops or the thread is asked to stop.
class IOThread : public vorlin::VrThread {
public:
    static constexpr int kCount = 4;

    explicit IOThread(IOJobQueue& queue = IOJobQueue::Instance()) : queue_(queue) {}
    ~IOThread() override { Join(); }

protected:
    uint32_t Run() override;

private:
    IOJobQueue& queue_;
};

// Starts each thread one priority step above its creator.
void StartIOThreads(std::span<IOThread> threads);

}  // namespace application
