// VrThread on std::thread (names and priorities), the recursive locks, the condition variable and
// the barrier.
#include "base/thread.h"

#include <algorithm>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vorlin {
namespace {

thread_local VrThread* t_current = nullptr;
thread_local int t_priority = 0;

// One engine priority step in nice units.
constexpr int kNicePerStep = 2;

int CurrentNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

}  // namespace

void SetCurrentThreadName(std::string_view name) {
    const std::string cut(name.substr(0, kMaxThreadNameLength));
    pthread_setname_np(pthread_self(), cut.c_str());
}

VrThread::NullRunnable& VrThread::NullRunnable::Instance() {
    static NullRunnable instance;
    return instance;
}

VrThread::VrThread() : runnable_(&NullRunnable::Instance()), stackSize_(kStackSize), exitCode_(0) {
    MemoryBarrier();
    state_.store(0, std::memory_order_release);
}

VrThread::~VrThread() { Join(); }

void VrThread::SetStateBits(uint32_t bits) {
    uint32_t old = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(old, old | bits, std::memory_order_acq_rel)) {
    }
}

void VrThread::ClearStateBits(uint32_t bits) {
    uint32_t old = state_.load(std::memory_order_relaxed);
    while (!state_.compare_exchange_weak(old, old & ~bits, std::memory_order_acq_rel)) {
    }
}

// The operating system gives no portable way to pick a thread's stack size through
// std::thread; threads get the platform's default, which is larger than the recorded size.
bool VrThread::Start(Runnable* runnable, int priorityDelta) {
    if (handle_.joinable()) return false;
    runnable_ = runnable ? runnable : &NullRunnable::Instance();
    SetStateBits(kStarted);
    exitCode_ = 0;
    int creator = CurrentPriority();
    priority_ = std::clamp(creator - priorityDelta, kLowestPriority, kHighestPriority);
    baseNice_ = CurrentNice() + creator * kNicePerStep;  // the nice value of engine priority 0
    handle_ = std::thread(&VrThread::Entry, this);
    return true;
}

void VrThread::Entry(VrThread* self) {
    t_current = self;
    t_priority = self->priority_;
    if (!self->name_.empty()) SetCurrentThreadName(self->name_);
    // Best effort: lowering the priority always works, raising it may be refused.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), self->baseNice_ - self->priority_ * kNicePerStep);
    self->result_ = self->Run();
    self->SetStateBits(kFinished);
    t_current = nullptr;
}

void VrThread::RequestStop() {
    if (!(State() & kStarted)) return;
    SetStateBits(kStopRequested);
    OnStopRequested();
}

void VrThread::Join() {
    if (State() & kStarted) {
        if (handle_.joinable()) {
            if (handle_.get_id() == std::this_thread::get_id()) {
                handle_.detach();  // joining itself would never return
            } else {
                handle_.join();
                exitCode_ = result_;
            }
        }
    }
    MemoryBarrier();
    ClearStateBits(kStarted | kFinished | kStopRequested);
}

uint32_t VrThread::Run() { return runnable_->Run(*this); }

void VrThread::OnStopRequested() { runnable_->OnStopRequested(*this); }

VrThread* VrThread::Current() { return t_current; }

int VrThread::CurrentPriority() { return t_priority; }

void VrObjectLevelLockable::Lock() {
    mutex_.lock();
    ++depth_;
}

void VrObjectLevelLockable::Unlock() {
    --depth_;
    mutex_.unlock();
}

VrObjectLevelLockable::Guard::Guard(VrObjectLevelLockable& lockable) : lockable_(lockable), held_(true), released_(0) {
    lockable_.Lock();
}

VrObjectLevelLockable::Guard::~Guard() {
    if (released_ > 0) {
        for (; released_ > 0; --released_) lockable_.Lock();
    } else if (held_) {
        lockable_.Unlock();
    }
}

namespace {

// Presents a guard's lock to std::condition_variable_any: unlock releases every level the
// owner holds, lock takes them all back.
struct WholeLock {
    VrObjectLevelLockable& lockable;
    int& released;
    void unlock() {
        released = lockable.Depth();
        for (int i = 0; i < released; ++i) lockable.Unlock();
    }
    void lock() {
        for (; released > 0; --released) lockable.Lock();
    }
};

}  // namespace

void VrCondition::Wait(VrObjectLevelLockable::Guard& guard) {
    WholeLock whole{guard.lockable_, guard.released_};
    cv_.wait(whole);
}

void VrCondition::NotifyOne() { cv_.notify_one(); }

void VrCondition::NotifyAll() { cv_.notify_all(); }

}  // namespace vorlin
