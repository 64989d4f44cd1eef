// The memory gate: the hooks that the IO memory (and later the engine) allocates through.
#include <sys/mman.h>

#include <cstdlib>
#include <mutex>

#include "internal.h"

namespace snd {
namespace {

// Pages from an anonymous map come zero-filled. MAP_FAILED is not null, so it is turned into the
// null that callers of an allocator can test for.
void* MapReserve(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void MapRelease(void* block, size_t bytes) { munmap(block, bytes); }

struct MemoryGate {
    std::mutex mu;
    MemoryHooks hooks{std::malloc, std::free, MapReserve, MapRelease};
    bool started = false;
};

MemoryGate& Gate() {
    static MemoryGate gate;
    return gate;
}

}  // namespace

// Each null hook falls back to its own default. A block is released through the hook that is
// current at that time, so hooks should change only while no reserved block is outstanding.
void set_memory_hooks(const MemoryHooks& hooks) {
    MemoryGate& gate = Gate();
    std::lock_guard lock(gate.mu);
    gate.hooks.alloc = hooks.alloc ? hooks.alloc : std::malloc;
    gate.hooks.free = hooks.free ? hooks.free : std::free;
    gate.hooks.reserve = hooks.reserve ? hooks.reserve : MapReserve;
    gate.hooks.release = hooks.release ? hooks.release : MapRelease;
}

Result memory_start(int max_pools) {
    if (max_pools < 1 || max_pools > 64) return Result::bad_param;
    // Asked before the gate is locked, since the fault check takes its own lock and may log
    // through the program's sink.
    if (detail::start_refused("memory")) return Result::fail;
    MemoryGate& gate = Gate();
    std::lock_guard lock(gate.mu);
    if (gate.started) return Result::already_started;
    gate.started = true;
    return Result::ok;
}

bool memory_started() {
    MemoryGate& gate = Gate();
    std::lock_guard lock(gate.mu);
    return gate.started;
}

// Refused while the stream manager exists or the engine is started, so memory is the last to stop.
Result memory_stop() {
    if (stream_manager_exists() || started()) return Result::fail;
    MemoryGate& gate = Gate();
    std::lock_guard lock(gate.mu);
    gate.started = false;
    return Result::ok;
}

namespace detail {

// The hooks may be the program's: they are called with no lock held.
void* reserve(size_t bytes) {
    MemoryGate& gate = Gate();
    std::unique_lock lock(gate.mu);
    // A copy of the pointer, so a hook may itself call into the gate without deadlock.
    auto hook = gate.hooks.reserve;
    lock.unlock();
    return hook(bytes);
}

void release(void* block, size_t bytes) {
    MemoryGate& gate = Gate();
    std::unique_lock lock(gate.mu);
    auto hook = gate.hooks.release;
    lock.unlock();
    hook(block, bytes);
}

}  // namespace detail
}  // namespace snd
