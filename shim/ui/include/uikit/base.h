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

namespace uikit {

// The kit's random generator: complementary multiply-with-carry of lag 8. Built with carry
// 362436, index 7 and seed 1, so runs are deterministic until the program reseeds it. Movie
// scripts draw from it. Safe from any thread.
class KitRandom {
public:
    KitRandom();
    // Refills the eight words from the seed by xorshift steps; carry and index are kept.
    void seed(uint32_t s);
    uint32_t next();

private:
    uint32_t q_[8];
    uint32_t carry_ = 362436;
    uint32_t index_ = 7;
};

KitRandom& kit_random();

}  // namespace uikit
