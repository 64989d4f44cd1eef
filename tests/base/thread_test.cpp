// Engine threads: state bits, stop requests, exit codes, priorities relative to the creator and
// thread names.
#include "base/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using vorlin::VrThread;

// Starts small runnables on engine threads and compares what they noted from inside with what the
// thread object reports outside. The recording runnable notes its thread, priority and nice value,
// then spins until a stop is requested, so the tests that use it call Start, RequestStop and Join
// in that order; a Join without the request would wait forever. Apart from the atomic stop counter
// its fields are plain, and the tests read them after Join, when the finished thread can no longer
// write them.
class RecordingRunnable : public VrThread::Runnable {
public:
    uint32_t Run(VrThread& thread) override {
        ranOn = VrThread::Current();
        priority = VrThread::CurrentPriority();
        // On Linux PRIO_PROCESS with a thread id addresses that one thread, so this has to run on
        // the engine thread itself.
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        while (!thread.IsStopRequested()) std::this_thread::yield();
        return 42;
    }
    void OnStopRequested(VrThread&) override { stopCalls.fetch_add(1); }

    VrThread* ranOn = nullptr;
    // 99 lies outside -2..+2, so a Run that never took place cannot pass for a valid priority.
    int priority = 99;
    int nice = 0;
    std::atomic<int> stopCalls{0};
};

TEST(VrThread, NullRunnableEndsAtOnceWithExitCodeZero) {
    VrThread thread;
    EXPECT_EQ(thread.StackSize(), 0x4000u);
    ASSERT_TRUE(thread.Start());
    // The started bit stays set after the run has ended and goes only with Join, so this holds
    // even if the empty thread is already done.
    EXPECT_TRUE(thread.State() & VrThread::kStarted);
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 0u);
    EXPECT_EQ(thread.State(), 0u);
}

TEST(VrThread, StateBitsStopRequestAndExitCode) {
    RecordingRunnable runnable;
    VrThread thread;
    ASSERT_TRUE(thread.Start(&runnable));
    EXPECT_FALSE(thread.Start(&runnable));  // already running
    thread.RequestStop();
    EXPECT_TRUE(thread.State() & VrThread::kStopRequested);
    while (!(thread.State() & VrThread::kFinished)) std::this_thread::yield();
    // The three bits can be seen together only between the end of Run and Join, which sets the
    // state back to 0.
    EXPECT_EQ(thread.State(), VrThread::kStarted | VrThread::kFinished | VrThread::kStopRequested);
    thread.Join();
    EXPECT_EQ(thread.ExitCode(), 42u);
    EXPECT_EQ(thread.State(), 0u);
    EXPECT_EQ(runnable.ranOn, &thread);
    EXPECT_EQ(runnable.stopCalls.load(), 1);
    EXPECT_EQ(VrThread::Current(), nullptr);  // the test's own thread is no engine thread
}

TEST(VrThread, StopRequestOnAThreadNeverStartedChangesNothing) {
    RecordingRunnable runnable;
    VrThread thread;
    thread.RequestStop();
    EXPECT_EQ(thread.State(), 0u);
    EXPECT_EQ(runnable.stopCalls.load(), 0);
}

// Engine priority = creator's - delta, clamped to -2..+2. Lowering is always allowed, so its
// effect on the thread's nice value is checked too; raising is best effort and never fails.
TEST(VrThread, PriorityIsRelativeToTheCreatorAndClamped) {
    struct Case {
        int delta;
        int expected;
    } cases[] = {{0, 0}, {-1, 1}, {1, -1}, {-15, 2}, {15, -2}, {-2, 2}, {2, -2}};
    for (const Case& c : cases) {
        RecordingRunnable runnable;
        VrThread thread;
        thread.Start(&runnable, c.delta);
        // The request may arrive before Run begins. The samples are still taken, because Run
        // records them ahead of its first look at the stop flag.
        thread.RequestStop();
        thread.Join();
        EXPECT_EQ(runnable.priority, c.expected) << "delta " << c.delta;
        EXPECT_EQ(thread.Priority(), c.expected);
        // A larger nice value means a lower claim on the processor, so a lowered thread must show
        // more than the creating test thread.
        if (c.expected < 0) {
            EXPECT_GT(runnable.nice, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
        }
    }
}

// A thread started from an engine thread at +1 with delta -1 sits at +2.
TEST(VrThread, ChildOfAnEngineThreadStartsFromItsPriority) {
    struct Parent : VrThread::Runnable {
        uint32_t Run(VrThread&) override {
            VrThread child;
            child.Start(&grandchild, -1);
            child.RequestStop();
            // The child lives on this stack, so it must be joined before Run returns. The
            // grandchild runnable belongs to the parent object and can still be read afterwards.
            child.Join();
            return 0;
        }
        RecordingRunnable grandchild;
    } parent;
    VrThread thread;
    thread.Start(&parent, -1);
    thread.Join();
    // The test thread counts as 0: the parent gets 0 - (-1) = 1 and the child 1 - (-1) = 2.
    EXPECT_EQ(parent.grandchild.priority, 2);
}

// The name the operating system shows for the calling thread.
std::string CurrentThreadName() {
    std::ifstream comm("/proc/self/task/" + std::to_string(gettid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST(VrThread, TakesItsNameWhenItStartsCutToFifteenCharacters) {
    struct Naming : VrThread::Runnable {
        uint32_t Run(VrThread&) override {
            seen = CurrentThreadName();
            return 0;
        }
        std::string seen;
    };
    // Linux keeps 16 bytes for a thread name including the ending zero. The second name has 21
    // characters and keeps its first 15.
    const std::pair<const char*, const char*> cases[] = {{"render", "render"},
                                                         {"pcs-textures-and-more", "pcs-textures-an"}};
    for (const auto& [given, shown] : cases) {
        Naming naming;
        VrThread thread;
        thread.SetName(given);
        thread.Start(&naming);
        thread.Join();
        EXPECT_EQ(naming.seen, shown);
    }

    std::string seen;
    std::thread plain([&seen] {
        vorlin::SetCurrentThreadName("snd-io");
        seen = CurrentThreadName();
    });
    plain.join();
    EXPECT_EQ(seen, "snd-io");
}

}  // namespace
