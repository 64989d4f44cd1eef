// Basics of the UI movie kit: the kit heap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace uikit {

// Counters of the kit heap. In use = c[4] - c[5]; reserved = c[2] - c[3].
struct HeapStats {
    uint64_t c[8];  // allocations, frees, reserved, reserved given back, handed out, taken back, peak in use, 0
};

// The kit heap: malloc with a 16-byte header. Safe from any thread.
void* heap_alloc(size_t n);
void* heap_alloc_aligned(size_t n, size_t align);
void* heap_realloc(void* p, size_t n);  // n == 0 frees and answers null
void heap_free(void* p);                // null is ignored
bool heap_stats(HeapStats& out);        // always true

}  // namespace uikit
