// Weak references of both kinds: they answer null once the object is gone and outlive it, and the
// thread-safe kind upgrades safely while other threads release the object.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/ref_countable.h"

namespace {

using vorlin::VrRefCountablePtr;

// Follows objects through references that do not keep them alive, first on one thread and then
// with several threads racing the owner's release. The constructor and destructor of the shared
// type move this counter, so a test can see the destruction without touching the object. It is
// atomic because the last strong reference may be dropped on a reader thread.
std::atomic<int> g_shared_alive{0};

struct Shared : vorlin::VrThreadSafeWeakCountable {
    Shared() { g_shared_alive.fetch_add(1); }
    ~Shared() override {
        // A reader holding an object already being destroyed could find 0 here instead of 7, which
        // the threaded test counts as a bad read.
        value = 0;
        g_shared_alive.fetch_sub(1);
    }
    int value = 7;
};

// Its count is a plain integer, so objects of this type must stay on one thread.
struct Local : vorlin::VrRefCountable<Local, vorlin::VrPlainInt>, vorlin::VrWeakSupport<Local> {};

TEST(VrWeakRef, AnswersNullOnceTheObjectIsGone) {
    auto object = vorlin::VrMakeRef<Local>();
    std::vector<vorlin::VrWeakRef<Local>> weak(2, vorlin::VrWeakRef<Local>(*object));
    EXPECT_TRUE(weak[1].IsAlive());
    // The strong reference from Lock is a temporary that ends with this statement, so the Reset
    // below drops the last one.
    EXPECT_EQ(weak[1].Lock().Get(), object.Get());
    object.Reset();
    EXPECT_FALSE(weak[0].IsAlive());
    EXPECT_FALSE(weak[1].Lock());
    EXPECT_FALSE(vorlin::VrWeakRef<Local>().Lock());
}

TEST(VrRefCountable, TryAddRefRefusesAnObjectWhoseCountReachedZero) {
    vorlin::VrAtomicInt count(1);
    EXPECT_TRUE(count.AddIfNotZero());
    EXPECT_EQ(count.Get(), 2);
    // The count goes 1, 2, 0. Zero is final: the refused add must leave it at 0, or an upgrade
    // could revive a dying object.
    count.Add(-2);
    EXPECT_FALSE(count.AddIfNotZero());
    EXPECT_EQ(count.Get(), 0);
    vorlin::VrPlainInt plain(0);
    EXPECT_FALSE(plain.AddIfNotZero());
}

TEST(VrThreadSafeWeakRef, ExpiresWithTheObjectAndOutlivesIt) {
    // A new object starts with a count of 1 that belongs to the test, so the upgrade below makes
    // it 2 and the explicit Release ends the object.
    auto* object = new Shared;
    vorlin::VrThreadSafeWeakRef<Shared> weak(object);
    EXPECT_FALSE(weak.IsExpired());
    {
        VrRefCountablePtr<Shared> strong = weak.TryRetain();
        EXPECT_EQ(strong.Get(), object);
        EXPECT_EQ(object->RefCount(), 2);
    }
    object->Release();
    EXPECT_EQ(g_shared_alive.load(), 0);
    EXPECT_TRUE(weak.IsExpired());
    EXPECT_FALSE(weak.TryRetain());
    EXPECT_TRUE(vorlin::VrThreadSafeWeakRef<Shared>().IsExpired());
}

TEST(VrThreadSafeWeakRef, UpgradesFromManyThreadsWhileTheOwnerLetsGo) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        auto owner = vorlin::VrMakeRef<Shared>();
        vorlin::VrThreadSafeWeakRef<Shared> weak(owner.Get());
        std::atomic<bool> go{false};
        std::atomic<int> badReads{0};
        std::vector<std::thread> readers;
        // Each reader captures its own weak reference by value. The gate and the error counter are
        // captured by reference and stay valid because the readers are joined within the round.
        for (int t = 0; t < 3; ++t)
            readers.emplace_back([weak, &go, &badReads] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    vorlin::VrThreadSafeWeakRef<Shared> copy = weak;
                    if (VrRefCountablePtr<Shared> live = copy.TryRetain()) {
                        if (live->value != 7) badReads.fetch_add(1);
                    }
                }
            });
        go.store(true);
        // The readers are let go just before this, so upgrades overlap with the release and the
        // object may die on any of the threads.
        owner.Reset();
        for (std::thread& reader : readers) reader.join();
        EXPECT_EQ(badReads.load(), 0);
        // After the joins no strong reference is left, whichever thread held the last one.
        EXPECT_TRUE(weak.IsExpired());
    }
    EXPECT_EQ(g_shared_alive.load(), 0);
}

}  // namespace
