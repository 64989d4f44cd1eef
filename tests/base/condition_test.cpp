// The condition variable under recursive locks: waits at depth, notify one and all, a producer and
// consumer.
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using vorlin::VrCondition;
using vorlin::VrObjectLevelLockable;

TEST(VrCondition, WaitGivesBackARecursiveLockAtItsDepth) {
    VrObjectLevelLockable lock;
    VrCondition condition;
    bool waiting = false;
    bool ready = false;
    bool otherTookLock = false;
    int depthAfterWait = 0;

    std::thread waiter([&] {
        VrObjectLevelLockable::Guard outer(lock);
        VrObjectLevelLockable::Guard middle(lock);
        VrObjectLevelLockable::Guard inner(lock);
        waiting = true;
        condition.Wait(inner, [&] { return ready; });
        depthAfterWait = lock.Depth();
    });
    // Seeing the flag under the lock proves the waiter gave up all three levels inside Wait.
    while (!otherTookLock) {
        {
            VrObjectLevelLockable::Guard guard(lock);
            if (waiting) {
                otherTookLock = true;
                EXPECT_EQ(lock.Depth(), 1);
                ready = true;
                condition.NotifyOne();
            }
        }
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(otherTookLock);
    EXPECT_EQ(depthAfterWait, 3);
    VrObjectLevelLockable::Guard guard(lock);  // fully released by the waiter's guards
    EXPECT_EQ(lock.Depth(), 1);
}

// Many waiters, woken one at a time and then all at once; each wakes exactly for its token.
TEST(VrCondition, NotifyOneAndNotifyAllWithManyWaiters) {
    constexpr int kWaiters = 16;
    VrObjectLevelLockable lock;
    VrCondition condition;
    int tokens = 0;
    bool releaseAll = false;
    int waiting = 0;
    std::atomic<int> woken{0};

    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&] {
            VrObjectLevelLockable::Guard guard(lock);
            ++waiting;
            condition.NotifyAll();  // tells the test thread that one more waits
            condition.Wait(guard, [&] { return tokens > 0 || releaseAll; });
            if (!releaseAll) --tokens;
            woken.fetch_add(1);
        });

    {
        VrObjectLevelLockable::Guard guard(lock);
        condition.Wait(guard, [&] { return waiting == kWaiters; });
        for (int i = 0; i < kWaiters / 2; ++i) {
            ++tokens;
            condition.NotifyOne();
        }
    }
    while (woken.load() < kWaiters / 2) std::this_thread::yield();
    {
        VrObjectLevelLockable::Guard guard(lock);
        EXPECT_EQ(tokens, 0);
        releaseAll = true;
        condition.NotifyAll();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(woken.load(), kWaiters);
}

TEST(VrCondition, ProducerConsumerHandsOverEveryItem) {
    VrObjectLevelLockable lock;
    VrCondition condition;
    std::vector<int> queue;
    long long sum = 0;
    constexpr int kItems = 5000;

    std::thread consumer([&] {
        for (int received = 0; received < kItems;) {
            VrObjectLevelLockable::Guard guard(lock);
            condition.Wait(guard, [&] { return !queue.empty(); });
            for (int v : queue) sum += v;
            received += static_cast<int>(queue.size());
            queue.clear();
        }
    });
    for (int i = 1; i <= kItems; ++i) {
        VrObjectLevelLockable::Guard guard(lock);
        queue.push_back(i);
        condition.NotifyOne();
    }
    consumer.join();
    EXPECT_EQ(sum, static_cast<long long>(kItems) * (kItems + 1) / 2);
}

}  // namespace
