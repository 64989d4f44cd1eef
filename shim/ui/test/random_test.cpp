// The kit's random generator: its seed-one start, reseeding, and distinct draws from many threads.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "uikit/base.h"

namespace {

TEST(KitRandom, StartsFromSeedOneAndReseedingKeepsCarryAndIndex) {
    uikit::KitRandom fresh;
    EXPECT_EQ(fresh.next(), 0x489C57ECu);
    EXPECT_EQ(fresh.next(), 0xFAD3CC35u);

    uikit::KitRandom moved, restarted;
    for (int k = 0; k < 3; ++k) moved.next();
    moved.seed(1);
    restarted.seed(1);
    EXPECT_EQ(restarted.next(), 0x489C57ECu);  // index 7 steps to word 0
    EXPECT_NE(moved.next(), 0x489C57ECu);      // index kept at 2: steps to word 3
}

TEST(KitRandom, DrawsFromManyThreadsAreAllDistinctSteps) {
    uikit::KitRandom& shared = uikit::kit_random();
    std::vector<std::vector<uint32_t>> drawn(4);
    std::vector<std::thread> threads;
    for (auto& out : drawn)
        threads.emplace_back([&shared, &out] {
            for (int i = 0; i < 1000; ++i) out.push_back(shared.next());
        });
    for (auto& t : threads) t.join();
    std::set<uint32_t> all;
    for (auto& out : drawn) all.insert(out.begin(), out.end());
    EXPECT_GT(all.size(), 3990u);  // no step handed to two threads (a repeat is possible, not likely)
}

}  // namespace
