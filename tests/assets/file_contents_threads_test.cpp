// The file contents cache with four IO threads serving its queue while the requesting thread
// shares, takes and abandons loads.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "assets/file_contents.h"
#include "assets/file_loaders.h"
#include "memory_opener.h"

namespace {

using application::FileContentsBase;
using application::FileContentsCache;
using application::FileData;
using application::FileLoadState;
using application::IOJobQueue;
using application::IOThread;
using vorlin::VrRefCountablePtr;

// A private queue and cache with their own IO threads.
class CacheWithIOThreads : public ::testing::Test {
protected:
    void SetUp() override {
        opener_ = uikit::make_ref<MemoryOpener>();
        // The opener is in place before any thread runs, so no load can fail for want of one.
        cache_.SetFileOpener(opener_);
        application::StartIOThreads(threads_);
    }
    void TearDown() override {
        // Stopping the queue lets the threads finish; joining them first could wait forever.
        queue_.Stop();
        for (IOThread& thread : threads_) thread.Join();
    }

    FileLoadState Request(const std::string& path) {
        return cache_.Request(path, std::make_unique<FileData::Loader>());
    }

    // Spins until the load has ended; loads here always end.
    static application::LoadStatus WaitForEnd(const FileLoadState& state) {
        application::LoadStatus status;
        // The status is read once per turn, so the value returned is the very one that ended the
        // loop.
        while ((status = state.GetStatus()) == application::kLoadQueued || status == application::kLoadLoading) {
            std::this_thread::yield();
        }
        return status;
    }

    using MemoryOpener = gravnor_test::MemoryOpener;
    IOJobQueue queue_;
    FileContentsCache cache_{queue_};
    // One initialiser per thread, each on the same queue; the list has to be kept in step with
    // kCount.
    std::array<IOThread, IOThread::kCount> threads_{IOThread(queue_), IOThread(queue_), IOThread(queue_),
                                                    IOThread(queue_)};
    uikit::Ref<MemoryOpener> opener_;
};

TEST_F(CacheWithIOThreads, SharedTakenAndAbandonedLoadsEndConsistently) {
    constexpr int kFiles = 8;
    // Size and letter both tell the files apart: f0 holds 32768 bytes of 'a', f7 holds 262144
    // bytes of 'h'.
    for (int i = 0; i < kFiles; ++i)
        opener_->Put("f" + std::to_string(i), std::string(0x8000 * (i + 1), char('a' + i)));

    for (int round = 0; round < 20; ++round) {
        std::vector<FileLoadState> kept, shared;
        for (int i = 0; i < kFiles; ++i) {
            const std::string path = "f" + std::to_string(i);
            kept.push_back(Request(path));
            // The remainder lies between 0 and i, so this names a file already held in kept: i = 3
            // in round 6 gives 9 % 4 = 1, thus f1. Dropping the extra handle must not cancel that
            // load.
            Request("f" + std::to_string((i + round) % (i + 1)));  // a further holder, gone at once
            // No file is stored under a name ending in "?", so this load cannot end ready, whether
            // or not a thread reaches it before the handle goes.
            Request(path + "?");                                   // abandoned: cancelled or failed
            shared.push_back(Request(path));
        }
        for (int i = 0; i < kFiles; ++i) {
            ASSERT_EQ(WaitForEnd(kept[i]), application::kLoadReady);
            ASSERT_EQ(WaitForEnd(shared[i]), application::kLoadReady);
            VrRefCountablePtr<FileContentsBase> a, b;
            cache_.TakeContents(a, kept[i]);
            // The first take must leave the contents available to the second holder, and both must
            // get the same object.
            cache_.TakeContents(b, shared[i]);
            ASSERT_TRUE(a);
            EXPECT_EQ(a, b);
            const auto& bytes = static_cast<FileData*>(a.Get())->Bytes();
            EXPECT_EQ(bytes.size(), 0x8000u * (i + 1));
            EXPECT_EQ(bytes.back(), 'a' + i);
        }
    }
}

TEST_F(CacheWithIOThreads, CancellingTheQueueEndsEveryLoad) {
    // At 2 MiB the file takes many times longer to read than the small ones, which makes it
    // likelier that the cancel lands during a read.
    opener_->Put("big", std::string(0x8000 * 64, 'b'));
    std::vector<FileLoadState> states;
    // Odd turns ask for the stored file and share its load while it can be shared; even turns ask
    // for a name that was never stored.
    for (int i = 0; i < 16; ++i) states.push_back(Request("big" + std::string(i % 2 ? "" : "?")));
    queue_.CancelAll();
    // The status is ignored, since a load may end ready before the cancel reaches it. What counts
    // is that each one ends: a load lost by the cancel would keep this loop spinning.
    for (const FileLoadState& state : states) WaitForEnd(state);
    // The queue opens again for later loads.
    FileLoadState later = Request("big");
    EXPECT_EQ(WaitForEnd(later), application::kLoadReady);
}

}  // namespace
