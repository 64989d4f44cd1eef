// The UI kit heap: counted, 16-byte-headed blocks with aligned allocation, reallocation and usage
// statistics.
#include "uikit/base.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace uikit {
namespace {

// Every block starts with this header; the caller's memory follows at offset 16.
struct alignas(16) Header {
    void* base;      // what malloc returned (differs from the header for aligned blocks)
    uint32_t size;   // bytes handed out
    uint32_t extra;  // bytes reserved beyond the size (header and alignment padding)
};
static_assert(sizeof(Header) == 16);

std::atomic<uint64_t> g_counters[7];

enum Counter { kAllocs, kFrees, kReserved, kReservedBack, kHandedOut, kTakenBack, kPeak };

void Count(Counter c, uint64_t n) { g_counters[c].fetch_add(n, std::memory_order_relaxed); }

void NotePeak() {
    uint64_t inUse =
        g_counters[kHandedOut].load(std::memory_order_relaxed) - g_counters[kTakenBack].load(std::memory_order_relaxed);
    uint64_t peak = g_counters[kPeak].load(std::memory_order_relaxed);
    while (inUse > peak && !g_counters[kPeak].compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
    }
}

Header* HeaderOf(void* p) { return static_cast<Header*>(p) - 1; }

void* Allocate(size_t n, size_t align) {
    if (n > UINT32_MAX - 2 * 4096 || align > 4096 || (align & (align - 1)) != 0) return nullptr;
    align = std::max<size_t>(align, alignof(Header));
    size_t reserved = sizeof(Header) + (align - alignof(Header)) + n;
    char* base = static_cast<char*>(std::malloc(reserved));
    if (!base) return nullptr;
    uintptr_t user = (reinterpret_cast<uintptr_t>(base) + sizeof(Header) + align - 1) & ~(uintptr_t(align) - 1);
    Header* h = reinterpret_cast<Header*>(user) - 1;
    h->base = base;
    h->size = static_cast<uint32_t>(n);
    h->extra = static_cast<uint32_t>(reserved - n);
    Count(kAllocs, 1);
    Count(kReserved, reserved);
    Count(kHandedOut, n);
    NotePeak();
    return reinterpret_cast<void*>(user);
}

}  // namespace

void* heap_alloc(size_t n) { return Allocate(n, alignof(Header)); }

void* heap_alloc_aligned(size_t n, size_t align) { return Allocate(n, align); }

void heap_free(void* p) {
    if (!p) return;
    Header* h = HeaderOf(p);
    Count(kFrees, 1);
    Count(kReservedBack, uint64_t(h->size) + h->extra);
    Count(kTakenBack, h->size);
    std::free(h->base);
}

void* heap_realloc(void* p, size_t n) {
    if (!p) return n ? heap_alloc(n) : nullptr;
    if (n == 0) {
        heap_free(p);
        return nullptr;
    }
    void* q = heap_alloc(n);
    if (!q) return nullptr;  // the old block stays valid, as with realloc
    std::memcpy(q, p, std::min<size_t>(n, HeaderOf(p)->size));
    heap_free(p);
    return q;
}

bool heap_stats(HeapStats& out) {
    for (int i = 0; i < 7; ++i) out.c[i] = g_counters[i].load(std::memory_order_relaxed);
    out.c[7] = 0;
    return true;
}

}  // namespace uikit
