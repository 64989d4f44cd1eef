// The program's use of the UI kit heap: small objects are allocated from it, and
// MyDebugAllocator passes every request straight through to it.
#pragma once

#include <cstddef>

#include "base/debug_log.h"
#include "uikit/base.h"

namespace application {

// Frees a block through the UI kit's heap.
inline void KitHeapFree(void* block) { uikit::heap_free(block); }

// Base of small, frequently made objects (hooks, callables, draw items, nodes): allocated from
// the UI kit heap rather than the general-purpose heap.
class SmallObject {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* block) noexcept { KitHeapFree(block); }

protected:
    SmallObject() = default;
    ~SmallObject() = default;
};

// A pass-through allocator: each request goes unchanged to the UI kit heap, with no header
// and no tracking of its own.
class MyDebugAllocator {
public:
    static MyDebugAllocator& Instance();

    void Free(void* block) { uikit::heap_free(block); }
    void* Alloc(std::size_t size) { return uikit::heap_alloc(size); }
    void* Realloc(void* block, std::size_t size) { return uikit::heap_realloc(block, size); }
    void FreeAligned(void* block) { uikit::heap_free(block); }
    void* AllocAligned(std::size_t size, std::size_t align) { return uikit::heap_alloc_aligned(size, align); }
    bool GetStats(uikit::HeapStats& stats) { return uikit::heap_stats(stats); }
    void ShutdownHeap() {}
};

}  // namespace application

namespace vorlin {

// Writes the text; a memory-category line (when the mask has 0x20) also reports the kit heap's
// usage and its change since the previous report.
DebugLogStream LogLine(uint32_t category, std::string_view text);

}  // namespace vorlin
