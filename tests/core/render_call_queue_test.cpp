// The render call queue: posts from the main, other and render threads, full queues and
// destruction.
#include "core/render_call_queue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/renderer.h"
#include "engine/device.h"
#include "fake_platform_device.h"
#include "shared_log.h"

namespace {

using application::Renderer;
using application::RendererCallable;
using application::RendererCallQueue;
using gravnor_test::SharedLog;
using ::testing::ElementsAre;

// Logs its name when called and counts its deletion; an optional action runs inside the call.
class LoggingCall : public RendererCallable {
public:
    // The log and the counter belong to the test and must outlive the call. The destructor writes
    // the counter even for a call that never ran.
    LoggingCall(SharedLog& log, std::string name, std::atomic<int>* deleted = nullptr)
        : log_(log), name_(std::move(name)), deleted_(deleted) {}
    ~LoggingCall() override {
        if (deleted_) ++*deleted_;
    }
    void Call(vorlin::VrDevice* device) override {
        // Logged before the action runs, so whatever a nested post logs comes after this name.
        log_.Add(name_);
        lastDevice = device;
        if (action) action();
    }
    std::function<void()> action;
    // Static because the call object is already deleted when a test looks, and atomic because the
    // call may have run on the render thread.
    static inline std::atomic<vorlin::VrDevice*> lastDevice{nullptr};

private:
    SharedLog& log_;
    std::string name_;
    std::atomic<int>* deleted_;
};

class LoggingHook : public application::RendererHook {
public:
    LoggingHook(SharedLog& log, std::function<void()> action = {}) : log_(log), action_(std::move(action)) {}
    void OnRendererEvent(uint32_t event) override {
        log_.Add("hook " + std::to_string(event));
        if (action_) action_();
    }

private:
    SharedLog& log_;
    std::function<void()> action_;
};

// A renderer on a fake device whose clock moves a frame on at every reading.
class CallQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        // Taken before the move, which leaves front empty; the tests compare this pointer with the
        // device each call receives.
        device_ = front.get();
        renderer_.SetDevice(std::move(front));
    }

    uint64_t now_ = 0;
    // Since every reading steps the clock by a full frame time, a single RenderPass is enough to
    // get a frame. now_ is declared first so that it is initialised before the renderer that reads
    // it.
    Renderer renderer_{[this] { return now_ += Renderer::kFrameMilliseconds; }};
    vorlin::VrDevice* device_ = nullptr;
    SharedLog log_;
};

TEST_F(CallQueueTest, AMainThreadPostRunsAndIsDeletedBeforePostReturns) {
    std::atomic<int> deleted{0};
    renderer_.Post(std::make_unique<LoggingCall>(log_, "now", &deleted));
    // No RenderPass is made in this test, so the line can only come from inside Post.
    EXPECT_THAT(log_.Lines(), ElementsAre("now"));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(LoggingCall::lastDevice.load(), device_);
}

TEST_F(CallQueueTest, OtherThreadsPostsRunInOrderOncePerFrameAfterListFour) {
    LoggingHook afterDraw(log_), frameEnd(log_);
    renderer_.AttachHook(afterDraw, application::kAfterDraw);
    renderer_.AttachHook(frameEnd, application::kFrameEnd);
    std::atomic<int> deleted{0};
    std::thread poster([&] {
        for (const char* name : {"one", "two", "three"}) {
            renderer_.Post(std::make_unique<LoggingCall>(log_, name, &deleted));
        }
    });
    // The join returns without any frame being rendered, because three posts fit in the queue. The
    // empty log then shows they were queued, not run on the posting thread.
    poster.join();
    EXPECT_TRUE(log_.Lines().empty());

    renderer_.RenderPass();
    // The hooks bracket the queue: all three calls run between list 4 and list 5 of a single pass,
    // in posting order.
    EXPECT_THAT(log_.Lines(), ElementsAre("hook 4", "one", "two", "three", "hook 5"));
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(LoggingCall::lastDevice.load(), device_);
}

TEST_F(CallQueueTest, APosterBlocksWhileAllSlotsWaitUntilAFrameRunsTheQueue) {
    // Counts posts that have returned, whereas called counts calls that have run; the gap between
    // them is what shows the blocking.
    std::atomic<int> posted{0};
    std::atomic<int> called{0};
    std::thread poster([&] {
        // The bound is inclusive, so one more call is posted than there are slots: with 256 slots,
        // calls 0 to 256, the last of which has to wait.
        for (int i = 0; i <= RendererCallQueue::kCapacity; ++i) {
            auto call = std::make_unique<LoggingCall>(log_, std::to_string(i));
            call->action = [&] { ++called; };
            renderer_.Post(std::move(call));
            ++posted;
        }
    });
    while (posted < RendererCallQueue::kCapacity) std::this_thread::yield();
    // Not a timing requirement: however long we wait, the 257th post must not return.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(posted, RendererCallQueue::kCapacity);

    while (posted <= RendererCallQueue::kCapacity) renderer_.RenderPass();
    poster.join();
    // The last post returning only means that its call was queued, possibly after the loop's final
    // pass had emptied the queue. One more pass makes sure it has run.
    renderer_.RenderPass();
    EXPECT_EQ(called, RendererCallQueue::kCapacity + 1);
    std::vector<std::string> lines = log_.Lines();
    // With a single poster, line i must be call i, including the one that waited for a slot.
    for (int i = 0; i <= RendererCallQueue::kCapacity; ++i) EXPECT_EQ(lines[i], std::to_string(i));
}

TEST(RendererCallQueue, AFullQueueRefusesATryAndDestructionDeletesWithoutCalling) {
    SharedLog log;
    std::atomic<int> deleted{0};
    {
        RendererCallQueue queue;
        for (int i = 0; i < RendererCallQueue::kCapacity; ++i) {
            // Nothing empties this queue, so the loop pushes exactly as many calls as fit.
            queue.Push(std::make_unique<LoggingCall>(log, "queued", &deleted));
        }
        // Declared with the base type because TryPush takes the pointer by reference; a refusal
        // must leave it with the caller.
        std::unique_ptr<RendererCallable> extra = std::make_unique<LoggingCall>(log, "extra", &deleted);
        EXPECT_FALSE(queue.TryPush(extra));
        EXPECT_NE(extra, nullptr);
    }
    // Leaving the block destroys both owners: the queue deletes its 256 calls and extra deletes
    // the refused one, 257 in all. The empty log shows that none was called.
    EXPECT_EQ(deleted, RendererCallQueue::kCapacity + 1);
    EXPECT_TRUE(log.Lines().empty());
}

// On the render thread itself: a queued call that posts sees its post run in the same pass, and
// a post while every slot is taken runs at once instead of waiting for a slot only this thread
// could free.
TEST(RendererCallQueueThreads, RenderThreadPostsNeverWaitForASlot) {
    Renderer renderer;
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    renderer.SetDevice(std::move(front));
    SharedLog log;
    std::atomic<int> called{0};

    // Runs on the render thread in list 4, before the queue is run, so nothing frees a slot while
    // this hook fills them.
    LoggingHook afterDraw(log, [&] {
        auto first = std::make_unique<LoggingCall>(log, "first");
        first->action = [&] { renderer.Post(std::make_unique<LoggingCall>(log, "follow-up")); };
        renderer.Post(std::move(first));
        // "first" already holds one slot, so i = 1 to 255 fill the remaining 255, and i = 256,
        // named "overflow", finds the queue full.
        for (int i = 1; i <= RendererCallQueue::kCapacity; ++i) {
            auto call = std::make_unique<LoggingCall>(log, i == RendererCallQueue::kCapacity ? "overflow" : "filler");
            call->action = [&] { ++called; };
            renderer.Post(std::move(call));
        }
        // Requested inside the first frame, which still finishes its queue and list 5; the hook
        // therefore doesn't fill the queue again.
        renderer.RequestStop();
    });
    LoggingHook frameEnd(log);
    renderer.AttachHook(afterDraw, application::kAfterDraw);
    renderer.AttachHook(frameEnd, application::kFrameEnd);

    vorlin::VrThread thread;
    thread.Start(&renderer);
    thread.Join();

    std::vector<std::string> lines = log.Lines();
    // Stops the test here if the log is too short, since the lines below index it directly.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "hook 4");
    EXPECT_EQ(lines[1], "overflow");  // ran inside its Post, before the queue
    EXPECT_EQ(lines[2], "first");
    // Searched for by name because the fillers were queued ahead of it, so it isn't at a fixed
    // place near the front.
    auto followUp = std::find(lines.begin(), lines.end(), "follow-up");
    EXPECT_NE(followUp, lines.end());  // in the same pass: before hook list 5
    EXPECT_EQ(lines.back(), "hook 5");
    // Only the 255 fillers and the overflow call count themselves, which makes 256; "first" and
    // "follow-up" do not.
    EXPECT_EQ(called, RendererCallQueue::kCapacity);
}

}  // namespace
