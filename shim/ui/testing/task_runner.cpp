// The manual task runner of the kit's tests.
#include "uikit/testing/task_runner.h"

#include <vector>

namespace uikit::testing {

void ManualTaskRunner::submit(const Ref<Task>& task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(task);
    }
    changed_.notify_all();
}

void ManualTaskRunner::abandon_all() {
    std::deque<Ref<Task>> abandoned;
    {
        // The swap takes the whole queue under the lock, and the tasks are abandoned after it is
        // released, so an abandon() that submits again does not deadlock.
        std::lock_guard lock(mutex_);
        abandoned.swap(queue_);
    }
    for (const Ref<Task>& task : abandoned) task->abandon();
}

bool ManualTaskRunner::run_one() {
    Ref<Task> task;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        // The task leaves the queue before it runs unlocked, so it may call submit() itself.
        task = std::move(queue_.front());
        queue_.pop_front();
    }
    task->run();
    return true;
}

int ManualTaskRunner::run_all() {
    // Tasks submitted by running tasks are run and counted too.
    int ran = 0;
    while (run_one()) ++ran;
    return ran;
}

size_t ManualTaskRunner::queued() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ManualTaskRunner::wait_queued(size_t count) {
    std::unique_lock lock(mutex_);
    // There is no timeout.
    changed_.wait(lock, [&] { return queue_.size() >= count; });
}

}  // namespace uikit::testing
