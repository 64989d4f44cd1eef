// Loading tasks and the runners they go to: the inline runner, and the threaded runner whose
// worker groups take the tasks of their mask and are joined when the last reference goes.
#include <pthread.h>

#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

#include "base/thread.h"
#include "uikit/loader.h"

namespace uikit {
namespace {

// The names workers take by the mask of their group, for debuggers and `top -H`.
constexpr struct {
    uint32_t mask;
    std::string_view name;
} kWorkerNames[] = {
    {kTaskFonts, "uikit-fonts"},
    {kTaskImages, "uikit-images"},
};
constexpr std::string_view kOtherWorkerName = "uikit-tasks";

std::string_view WorkerName(uint32_t mask) {
    for (const auto& entry : kWorkerNames) {
        if (entry.mask == mask) return entry.name;
    }
    return kOtherWorkerName;
}

class InlineRunner final : public TaskRunner {
public:
    void abandon_all() override {}
};

// Worker groups, each with its own queue; a task goes to the first group whose mask shares a bit
// with its own.
class ThreadedRunner final : public TaskRunner {
public:
    explicit ThreadedRunner(size_t default_stack) : defaultStack_(default_stack) {}
    ~ThreadedRunner() override;

    void add_workers(uint32_t mask, int count, size_t stack, int cpu) override;
    void submit(const Ref<Task>& task) override;
    void abandon_all() override;

private:
    struct Group {
        uint32_t mask = 0;
        std::deque<Ref<Task>> queue;
    };
    struct Worker {
        ThreadedRunner* runner;
        Group* group;
        pthread_t thread;
        bool named = false;
    };

    static void* Entry(void* worker);
    void Work(Group& group);

    const size_t defaultStack_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable started_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<std::unique_ptr<Worker>> workers_;
    bool stopping_ = false;
};

ThreadedRunner::~ThreadedRunner() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (const auto& worker : workers_) pthread_join(worker->thread, nullptr);
    // Nothing should be left, as every loading call holds a reference; wake any waiter anyway.
    for (const auto& group : groups_) {
        for (const Ref<Task>& task : group->queue) task->abandon();
    }
}

void ThreadedRunner::add_workers(uint32_t mask, int count, size_t stack, int /*cpu*/) {
    if (mask == 0 || count <= 0) return;
    const size_t stackSize = std::max(stack ? stack : defaultStack_, kMinWorkerStack);
    std::unique_lock lock(mutex_);
    auto found = std::find_if(groups_.begin(), groups_.end(), [mask](const auto& g) { return g->mask == mask; });
    Group* group = found != groups_.end() ? found->get() : groups_.emplace_back(std::make_unique<Group>()).get();
    group->mask = mask;
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>(Worker{this, group, {}, false});
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, stackSize);
        const bool started = pthread_create(&worker->thread, &attributes, &ThreadedRunner::Entry, worker.get()) == 0;
        pthread_attr_destroy(&attributes);
        if (started) workers_.push_back(std::move(worker));
    }
    // The workers carry their names by the time this returns.
    started_.wait(
        lock, [this] { return std::all_of(workers_.begin(), workers_.end(), [](const auto& w) { return w->named; }); });
}

void* ThreadedRunner::Entry(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    ThreadedRunner& runner = *worker->runner;
    vorlin::SetCurrentThreadName(WorkerName(worker->group->mask));
    {
        std::lock_guard lock(runner.mutex_);
        worker->named = true;
    }
    runner.started_.notify_all();
    runner.Work(*worker->group);
    return nullptr;
}

// Runs the group's tasks until the runner stops.
void ThreadedRunner::Work(Group& group) {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !group.queue.empty(); });
        if (stopping_) return;
        Ref<Task> task = std::move(group.queue.front());
        group.queue.pop_front();
        lock.unlock();
        task->run();
        task = nullptr;
        lock.lock();
    }
}

void ThreadedRunner::submit(const Ref<Task>& task) {
    {
        std::lock_guard lock(mutex_);
        for (const auto& group : groups_) {
            if ((group->mask & task->mask()) == 0) continue;
            // A group whose threads could not start takes nothing.
            const bool manned =
                std::any_of(workers_.begin(), workers_.end(), [&](const auto& w) { return w->group == group.get(); });
            if (!manned) continue;
            group->queue.push_back(task);
            wake_.notify_all();
            return;
        }
    }
    task->run();
}

void ThreadedRunner::abandon_all() {
    std::vector<Ref<Task>> abandoned;
    {
        std::lock_guard lock(mutex_);
        for (const auto& group : groups_) {
            std::move(group->queue.begin(), group->queue.end(), std::back_inserter(abandoned));
            group->queue.clear();
        }
    }
    for (const Ref<Task>& task : abandoned) task->abandon();
}

}  // namespace

Task::State Task::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

bool Task::run() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::queued) return false;
        state_ = State::running;
    }
    work_();
    std::function<void()> finished = std::move(work_);  // what the work holds goes before waking
    finished = nullptr;
    {
        std::lock_guard lock(mutex_);
        state_ = State::done;
    }
    settled_.notify_all();
    return true;
}

bool Task::abandon() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::queued) return false;
        state_ = State::abandoned;
    }
    std::function<void()> dropped = std::move(work_);
    dropped = nullptr;
    settled_.notify_all();
    return true;
}

bool Task::wait() {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return state_ == State::done || state_ == State::abandoned; });
    return state_ == State::done;
}

Ref<TaskRunner> TaskRunner::inline_runner() { return make_ref<InlineRunner>(); }

Ref<TaskRunner> TaskRunner::threaded(size_t default_stack) { return make_ref<ThreadedRunner>(default_stack); }

}  // namespace uikit
