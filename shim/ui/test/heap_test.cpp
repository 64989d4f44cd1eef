// The kit heap's counters over alloc, realloc and free, block alignment and use from several
// threads.
#include "uikit/base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Subtracts the taken-back counter c[5] from the handed-out counter c[4], so the result is what is
// outstanding at this moment.
uint64_t InUse() {
    uikit::HeapStats s;
    EXPECT_TRUE(uikit::heap_stats(s));
    return s.c[4] - s.c[5];
}

TEST(KitHeap, CountersBalanceOverAllocReallocFree) {
    uikit::HeapStats before;
    uikit::heap_stats(before);
    // The pairs cover shrinking, growing, an unchanged size, a realloc to zero bytes and a first
    // request of zero bytes.
    struct Step {
        size_t first, second;
    } steps[] = {{1, 0}, {16, 64}, {100, 3}, {0, 10}, {4096, 4096}};
    for (const Step& step : steps) {
        void* p = uikit::heap_alloc(step.first);
        // A zero-byte request may answer null or a block; the other sizes must succeed.
        ASSERT_TRUE(p != nullptr || step.first == 0);
        p = uikit::heap_realloc(p, step.second);
        // Null is expected from the {1, 0} step alone, and heap_free then has to accept that null.
        EXPECT_EQ(p == nullptr, step.second == 0);
        uikit::heap_free(p);
    }
    uikit::HeapStats after;
    uikit::heap_stats(after);
    // Differences are compared because the counters need not start at zero.
    EXPECT_EQ(after.c[0] - before.c[0], after.c[1] - before.c[1]);  // every allocation freed
    EXPECT_EQ(after.c[2] - before.c[2], after.c[3] - before.c[3]);  // reserved all given back
    EXPECT_EQ(after.c[4] - before.c[4], after.c[5] - before.c[5]);  // handed out all taken back
    EXPECT_EQ(after.c[7], 0u);
}

TEST(KitHeap, ReallocKeepsContentsAndAlignedBlocksAreAligned) {
    char* p = static_cast<char*>(uikit::heap_alloc(8));
    std::memcpy(p, "abcdefgh", 8);
    p = static_cast<char*>(uikit::heap_realloc(p, 1000));
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    uikit::heap_free(p);
    // 24 is a multiple of none of these alignments, so the size alone cannot produce an aligned
    // address.
    for (size_t align : {16u, 64u, 256u, 4096u}) {
        void* q = uikit::heap_alloc_aligned(24, align);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % align, 0u);
        uikit::heap_free(q);
    }
    EXPECT_EQ(uikit::heap_alloc_aligned(8, 24), nullptr);  // not a power of two
    uikit::heap_free(nullptr);
}

TEST(KitHeap, ConcurrentUseKeepsCounts) {
    uint64_t before = InUse();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            // Sizes run from 0 to 96, so zero-byte requests are mixed in.
            for (int i = 0; i < 2000; ++i) uikit::heap_free(uikit::heap_alloc(static_cast<size_t>(i % 97)));
        });
    // Joining first means no block is still held by a thread when the counters are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(InUse(), before);
}

}  // namespace
