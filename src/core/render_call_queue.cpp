// The render thread's call queue: posts from any thread, run once per frame on the render thread.
#include "core/render_call_queue.h"

namespace application {
namespace {

const std::thread::id g_mainThreadId = std::this_thread::get_id();

}  // namespace

std::thread::id MainThreadId() { return g_mainThreadId; }

RendererCallQueue::~RendererCallQueue() {
    vorlin::VrObjectLevelLockable::Guard guard(lock_);
    pending_.clear();
}

void RendererCallQueue::Push(std::unique_ptr<RendererCallable> callable) {
    // Taken before the lock: waiting for a slot with the lock held would keep RunAll from freeing
    // one.
    freeSlots_.acquire();
    vorlin::VrObjectLevelLockable::Guard guard(lock_);
    pending_.push_back(std::move(callable));
}

bool RendererCallQueue::TryPush(std::unique_ptr<RendererCallable>& callable) {
    // On failure the callable is not moved from, so Renderer::Post can still run it at once.
    if (!freeSlots_.try_acquire()) return false;
    vorlin::VrObjectLevelLockable::Guard guard(lock_);
    pending_.push_back(std::move(callable));
    return true;
}

void RendererCallQueue::RunAll(vorlin::VrDevice* device) {
    // Held until the queue is empty, so a callable must not wait for another thread's post.
    vorlin::VrObjectLevelLockable::Guard guard(lock_);
    while (!pending_.empty()) {
        std::unique_ptr<RendererCallable> callable = std::move(pending_.front());
        pending_.pop_front();
        callable->Call(device);
        // Deleted before its slot is freed, so queued and running callables together stay within
        // kCapacity.
        callable.reset();
        freeSlots_.release();
    }
}

}  // namespace application
