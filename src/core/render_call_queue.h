// Work posted to the render thread: callables that touch the device from other threads wait in
// the call queue until the render thread runs it once per frame.
#pragma once

#include <deque>
#include <memory>
#include <semaphore>
#include <thread>

#include "core/kit_allocator.h"
#include "base/thread.h"

namespace vorlin {
class VrDevice;
}

namespace application {

// Posted render-thread work. Whoever runs a callable deletes it afterwards.
class RendererCallable : public SmallObject {
public:
    virtual ~RendererCallable() = default;
    // The device is null while the renderer holds none.
    virtual void Call(vorlin::VrDevice* device) = 0;
};

// The first-in first-out queue of waiting callables, at most kCapacity of them. Each queued
// callable holds one free slot from the moment it is queued until it has run.
class RendererCallQueue {
public:
    static constexpr int kCapacity = 256;

    RendererCallQueue() = default;
    // Deletes the callables still queued without calling them.
    ~RendererCallQueue();
    RendererCallQueue(const RendererCallQueue&) = delete;
    RendererCallQueue& operator=(const RendererCallQueue&) = delete;

    // Waits, without time limit, for a free slot, then queues the callable.
    void Push(std::unique_ptr<RendererCallable> callable);
    // Queues the callable when a slot is free; otherwise leaves it with the caller.
    bool TryPush(std::unique_ptr<RendererCallable>& callable);
    // Runs the queued callables in posting order, those queued meanwhile included.
    void RunAll(vorlin::VrDevice* device);

private:
    vorlin::VrObjectLevelLockable lock_;
    std::deque<std::unique_ptr<RendererCallable>> pending_;
    std::counting_semaphore<kCapacity> freeSlots_{kCapacity};
};

// The id of the thread that ran the program's static initialisers: the main thread.
std::thread::id MainThreadId();
inline bool IsMainThread() { return std::this_thread::get_id() == MainThreadId(); }

}  // namespace application
