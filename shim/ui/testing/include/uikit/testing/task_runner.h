// A task runner for tests: it keeps every task until the test runs it, so a test decides when
// each task of a load runs and can place a cancel between two of them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

#include "uikit/loader.h"

namespace uikit::testing {

class ManualTaskRunner final : public TaskRunner {
public:
    // Queues the task, whatever its mask.
    void submit(const Ref<Task>& task) override;
    // Abandons every queued task (waking their waiters).
    void abandon_all() override;

    // Runs the oldest queued task on the calling thread; false when none is queued.
    bool run_one();
    // Runs queued tasks, oldest first, until none is left; answers how many ran.
    int run_all();
    size_t queued() const;
    // Blocks until at least `count` tasks are queued: for a load running on another thread.
    void wait_queued(size_t count);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Ref<Task>> queue_;
};

}  // namespace uikit::testing
