// Engine threads and locks: VrThread, the recursive per-object and per-class locks, the
// condition variable the queues wait on, and a full memory barrier.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vorlin {

// A full memory fence, issued before atomic counters and state words are first stored.
// ThreadSanitizer does not model fences; there a sequentially consistent read-modify-write
// stands in (the counters themselves carry the ordering it checks).
inline void MemoryBarrier() {
#if defined(__SANITIZE_THREAD__)
    static std::atomic<int> fence;
    fence.fetch_add(0, std::memory_order_seq_cst);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// The longest thread name the operating system keeps; longer names are cut to it.
inline constexpr size_t kMaxThreadNameLength = 15;

// Names the calling thread, so a debugger and /proc/self/task/*/comm show which is which.
void SetCurrentThreadName(std::string_view name);

// A thread that runs a runnable. The object must outlive its thread; its destructor joins.
class VrThread {
public:
    class Runnable {
    public:
        virtual ~Runnable() = default;
        virtual uint32_t Run(VrThread& thread) = 0;
        virtual void OnStopRequested(VrThread&) {}
    };

    // The runnable of every thread given none: Run answers 0 at once.
    class NullRunnable final : public Runnable {
    public:
        uint32_t Run(VrThread&) override { return 0; }
        static NullRunnable& Instance();
    };

    enum StateBit : uint32_t { kStarted = 1, kFinished = 2, kStopRequested = 4 };
    static constexpr uint32_t kStackSize = 0x4000;
    static constexpr int kLowestPriority = -2;
    static constexpr int kHighestPriority = 2;

    VrThread();
    virtual ~VrThread();
    VrThread(const VrThread&) = delete;
    VrThread& operator=(const VrThread&) = delete;

    // Starts the thread at (creator's priority - priorityDelta), clamped to -2..+2. Raising the
    // operating-system priority is best effort: without the right to do so the thread still runs.
    // Answers false when the thread was already started.
    bool Start(Runnable* runnable = nullptr, int priorityDelta = 0);
    void RequestStop();
    void Join();
    // The name the thread takes when it starts (cut to kMaxThreadNameLength).
    void SetName(std::string_view name) { name_ = name.substr(0, kMaxThreadNameLength); }

    uint32_t State() const { return state_.load(std::memory_order_acquire); }
    bool IsStopRequested() const { return (State() & kStopRequested) != 0; }
    uint32_t ExitCode() const { return exitCode_; }
    uint32_t StackSize() const { return stackSize_; }
    int Priority() const { return priority_; }

    // The VrThread whose body runs on the calling thread, or null.
    static VrThread* Current();
    // The engine priority of the calling thread (0 for threads the engine did not start).
    static int CurrentPriority();

protected:
    virtual uint32_t Run();
    virtual void OnStopRequested();

private:
    static void Entry(VrThread* self);
    void SetStateBits(uint32_t bits);
    void ClearStateBits(uint32_t bits);

    std::thread handle_;
    std::atomic<uint32_t> state_;
    Runnable* runnable_;
    uint32_t stackSize_;
    uint32_t exitCode_;
    uint32_t result_ = 0;
    int priority_ = 0;
    int baseNice_ = 0;  // nice value that stands for engine priority 0
    std::string name_;
};

// A recursive lock with a count of the levels its owner holds.
class VrObjectLevelLockable {
public:
    void Lock();
    void Unlock();
    // Levels held; meaningful only to the owning thread.
    int Depth() const { return depth_; }

    // Scoped hold of one level; a condition wait may release and take back all levels through it.
    class Guard {
    public:
        explicit Guard(VrObjectLevelLockable& lockable);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        friend class VrCondition;
        VrObjectLevelLockable& lockable_;
        bool held_;
        int released_;  // levels released by a wait and not yet taken back
    };

private:
    std::recursive_mutex mutex_;
    int depth_ = 0;
};

// One recursive lock per class, made on first use.
template <class T>
class VrClassLevelLockable {
public:
    static VrObjectLevelLockable& ClassLock() {
        static VrObjectLevelLockable lock;
        return lock;
    }
};

// A condition variable over a VrObjectLevelLockable. Wait releases the caller's lock completely,
// whatever its depth, and takes it back to the same depth. Waits are unbounded and may wake
// spuriously: wait on a predicate.
class VrCondition {
public:
    void Wait(VrObjectLevelLockable::Guard& guard);
    template <class Predicate>
    void Wait(VrObjectLevelLockable::Guard& guard, Predicate ready) {
        while (!ready()) Wait(guard);
    }
    void NotifyOne();
    void NotifyAll();

private:
    std::condition_variable_any cv_;
};

}  // namespace vorlin
