// The four IO threads and their shared job queue: enqueue, cancel-all and stop.
#include "core/io_job_queue.h"

#include "core/exit_watch.h"

namespace application {
namespace {

using Guard = vorlin::VrObjectLevelLockable::Guard;

// Queued by CancelAll so that at least one job finishes and reopens the queue.
class NullJob final : public IOJobBase {
public:
    void Run() override {}
};

}  // namespace

IOJobQueue::~IOJobQueue() {
    Stop();
    Guard guard(lock_);
    parked_.clear();
    jobs_.clear();
}

IOJobQueue& IOJobQueue::Instance() {
    static IOJobQueue instance;
    return instance;
}

// A stopped queue deletes the job at once and does not count it, so the outstanding count can
// still fall to 0.
void IOJobQueue::Enqueue(std::unique_ptr<IOJobBase> job) {
    Guard guard(lock_);
    if (stopped_.load(std::memory_order_relaxed)) return;
    if (closing_.load(std::memory_order_relaxed)) {
        parked_.push_back(std::move(job));
    } else {
        Push(std::move(job));
    }
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
}

// Lock held; never called once the queue is stopped.
void IOJobQueue::Push(std::unique_ptr<IOJobBase> job) {
    jobs_.push_back(std::move(job));
    jobAvailable_.NotifyOne();
}

// Lock held.
void IOJobQueue::DropWaitingJobs() {
    outstanding_.fetch_sub(static_cast<int32_t>(parked_.size() + jobs_.size()), std::memory_order_acq_rel);
    parked_.clear();
    jobs_.clear();
}

void IOJobQueue::CancelAll() {
    Guard guard(lock_);
    DropWaitingJobs();
    if (stopped_.load(std::memory_order_relaxed)) return;  // no thread would take the null job
    closing_.store(true, std::memory_order_release);
    outstanding_.fetch_add(1, std::memory_order_acq_rel);
    Push(std::make_unique<NullJob>());
}

void IOJobQueue::Stop() {
    Guard guard(lock_);
    DropWaitingJobs();
    stopped_.store(true, std::memory_order_release);
    jobAvailable_.NotifyAll();
}

bool IOJobQueue::FetchAndRun() {
    std::unique_ptr<IOJobBase> job;
    {
        Guard guard(lock_);
        jobAvailable_.Wait(guard, [this] { return !jobs_.empty() || stopped_.load(std::memory_order_relaxed); });
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
    }

    job->Run();
    outstanding_.fetch_sub(1, std::memory_order_acq_rel);

    {
        Guard guard(lock_);
        --running_;
        if (closing_.load(std::memory_order_relaxed)) {
            if (running_ == 0) {
                // The last job of before the cancel has ended: reopen, parked jobs first in order.
                closing_.store(false, std::memory_order_release);
                while (!parked_.empty()) {
                    Push(std::move(parked_.front()));
                    parked_.pop_front();
                }
                ++reopenings_;
                reopened_.NotifyAll();
            } else {
                uint64_t seen = reopenings_;
                reopened_.Wait(guard, [&] { return reopenings_ != seen; });
            }
        }
    }
    job.reset();
    return true;
}

uint32_t IOThread::Run() {
    const ExitWatch watch;  // a job may end the program with exit()
    while (!IsStopRequested()) {
        if (!queue_.FetchAndRun()) break;
    }
    return 0;
}

void StartIOThreads(std::span<IOThread> threads) {
    for (IOThread& thread : threads) {
        thread.SetName("io");
        thread.Start(nullptr, -1);
    }
}

}  // namespace application
