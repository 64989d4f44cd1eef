// The renderer: hook order and deletion, frame pacing and presents, device loss and restore, the
// main loop.
#include "core/renderer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/loop_end_service.h"
#include "engine/device.h"
#include "fake_platform_device.h"

namespace {

using application::Renderer;
using application::RendererHook;
using gravnor_test::FakePlatformDevice;
using ::testing::ElementsAre;
using vorlin::platform::kDeviceLost;
using vorlin::platform::kDeviceOk;
using vorlin::platform::kDeviceReset;

// Writes "name:event" into a log; an optional action runs inside the call.
class RecordingHook : public RendererHook {
public:
    RecordingHook(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnRendererEvent(uint32_t event) override {
        log_.push_back(name_ + ":" + std::to_string(event));
        if (action) action(event);
    }
    std::function<void(uint32_t)> action;

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// A renderer on a fake device and a clock the test steps.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer_ = std::make_unique<Renderer>([this] { return now_; });
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        fake_ = fake;
        renderer_->SetDevice(std::move(front));
        fake_->ClearLog();
    }

    // Steps the clock and runs one render-thread pass; true when a frame was presented.
    bool Pass(uint64_t milliseconds) {
        now_ += milliseconds;
        int before = fake_->presents;
        renderer_->RenderPass();
        return fake_->presents > before;
    }
    // Presented (true) or not, for each of the frames.
    std::vector<bool> Frames(int count, uint64_t milliseconds) {
        std::vector<bool> presented;
        for (int i = 0; i < count; ++i) presented.push_back(Pass(milliseconds));
        return presented;
    }
    // A recording hook attached to the lists, owned by the fixture.
    RecordingHook* Attach(std::string name, std::initializer_list<uint32_t> lists) {
        auto hook = std::make_unique<RecordingHook>(log_, std::move(name));
        for (uint32_t list : lists) renderer_->AttachHook(*hook, list);
        hooks_.push_back(std::move(hook));
        return hooks_.back().get();
    }
    // Hands a hook's ownership to the test.
    RecordingHook* Disown(RecordingHook* hook) {
        for (auto& owned : hooks_) {
            if (owned.get() == hook) owned.release();
        }
        return hook;
    }

    uint64_t now_ = 5000;
    std::vector<std::string> log_;
    std::unique_ptr<Renderer> renderer_;
    FakePlatformDevice* fake_ = nullptr;
    std::vector<std::unique_ptr<RecordingHook>> hooks_;
};

TEST_F(RendererTest, HooksRunInAttachOrderWithinAListAndInFrameOrderAcrossLists) {
    Attach("a", {4});
    Attach("b", {4});
    Attach("c", {2, 5});
    Attach("d", {3});
    Attach("idle", {0, 1, 6, 7, 8, 9, 10, 11});
    ASSERT_TRUE(Pass(16));
    EXPECT_THAT(log_, ElementsAre("c:2", "d:3", "a:4", "b:4", "c:5"));
}

TEST_F(RendererTest, AHookDeletedInItsCallLeavesEveryListAndTheWalkGoesOn) {
    RecordingHook* self = Disown(Attach("self", {2, 5, 2}));
    Attach("after", {2});
    Attach("end", {5});
    self->action = [self](uint32_t) { delete self; };
    ASSERT_TRUE(Pass(16));
    EXPECT_THAT(log_, ElementsAre("self:2", "after:2", "end:5"));

    log_.clear();
    ASSERT_TRUE(Pass(16));
    EXPECT_THAT(log_, ElementsAre("after:2", "end:5"));
}

TEST_F(RendererTest, AHookMayDeleteTheHookItRunsBefore) {
    RecordingHook* first = Attach("first", {2});
    RecordingHook* second = Disown(Attach("second", {2, 4}));
    Attach("third", {2});
    first->action = [second](uint32_t) { delete second; };
    ASSERT_TRUE(Pass(16));
    EXPECT_THAT(log_, ElementsAre("first:2", "third:2"));
}

TEST_F(RendererTest, FramesArePacedAtSixteenMilliseconds) {
    ASSERT_TRUE(Pass(0));  // the first pass renders at once
    EXPECT_FALSE(Pass(15));
    EXPECT_TRUE(Pass(1));
    EXPECT_EQ(fake_->beginScenes, 2);
}

// Steady frame times, once the estimate has settled: frames presented in a window of 60.
struct SteadyRate {
    uint64_t frameMilliseconds;
    int presentedOf60;
    size_t longestUnpresentedRun;
    friend void PrintTo(const SteadyRate& rate, std::ostream* os) { *os << rate.frameMilliseconds << " ms"; }
};

class FrameSkipTest : public RendererTest, public ::testing::WithParamInterface<SteadyRate> {};

TEST_P(FrameSkipTest, SteadyFrameTimesGiveTheirPresentPattern) {
    const SteadyRate& rate = GetParam();
    Frames(300, rate.frameMilliseconds);
    std::vector<bool> window = Frames(60, rate.frameMilliseconds);
    EXPECT_EQ(std::count(window.begin(), window.end(), true), rate.presentedOf60);
    size_t run = 0, longest = 0;
    for (bool presented : window) longest = std::max(longest, run = presented ? 0 : run + 1);
    EXPECT_EQ(longest, rate.longestUnpresentedRun);
}

INSTANTIATE_TEST_SUITE_P(Rates, FrameSkipTest,
                         ::testing::Values(SteadyRate{16, 60, 0},   // capped at 60 per second
                                           SteadyRate{20, 48, 1},   // 48: one of five through the carry
                                           SteadyRate{33, 30, 1},   // 30: one of two
                                           SteadyRate{50, 20, 2}),  // 20: two of three
                         [](const auto& info) { return std::to_string(info.param.frameMilliseconds) + "ms"; });

TEST_F(RendererTest, SeventeenMillisecondFramesLeaveAboutOneInFiftyUnpresented) {
    Frames(300, 17);
    std::vector<bool> window = Frames(520, 17);
    EXPECT_THAT(std::count(window.begin(), window.end(), false), ::testing::AllOf(::testing::Ge(8), ::testing::Le(12)));
}

TEST_F(RendererTest, ALongPauseHoldsPresentingBackUntilTheAverageFalls) {
    Frames(100, 16);
    EXPECT_FALSE(Pass(2000));
    std::vector<bool> after = Frames(40, 16);
    EXPECT_FALSE(after.front());
    EXPECT_TRUE(after.back());
}

struct FrameSkipCase {
    const char* name;
    Renderer::FrameSkipPolicy policy;
    bool skips;
    friend void PrintTo(const FrameSkipCase& c, std::ostream* os) { *os << c.name; }
};

class FrameSkipPolicyTest : public RendererTest, public ::testing::WithParamInterface<FrameSkipCase> {};

// Frames that take longer than the frame time skip presents only where the policy allows it.
TEST_P(FrameSkipPolicyTest, SlowFramesSkipOnlyWhereThePolicyAllows) {
    const FrameSkipCase& c = GetParam();
    renderer_->SetFrameSkipPolicy(c.policy);
    std::vector<bool> presented = Frames(200, 50);
    bool anySkipped = std::count(presented.begin(), presented.end(), false) > 0;
    EXPECT_EQ(anySkipped, c.skips);
    if (!c.skips) {
        EXPECT_EQ(renderer_->GetSkipCount(), 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, FrameSkipPolicyTest,
                         ::testing::Values(FrameSkipCase{"NoPolicy", nullptr, true},
                                           FrameSkipCase{"Allows", [] { return true; }, true},
                                           FrameSkipCase{"Refuses", [] { return false; }, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The main-thread loop's device handshake, one pass at a time. No render thread runs, so the
// wait for the render thread to park ends at once.
class HandshakeTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        reset_ = Attach("reset", {6});
        reset_->action = [this](uint32_t) { fake_->Note("hook 6"); };
    }
    int CountLog(const std::string& line) {
        std::vector<std::string> log = fake_->Log();
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
    // Passes of the main loop until the hold is released; -1 when it is not within the limit.
    int PassesUntilReleased(int limit) {
        for (int pass = 1; pass <= limit; ++pass) {
            EXPECT_TRUE(renderer_->MainLoopPass());
            if (!fake_->IsHoldRequested()) return pass;
        }
        return -1;
    }

    RecordingHook* reset_ = nullptr;
};

TEST_F(HandshakeTest, AResetRunsHookSixThenAClearAndHoldsRenderingForTheOkPasses) {
    fake_->testAnswer = kDeviceReset;
    ASSERT_TRUE(renderer_->MainLoopPass());
    EXPECT_TRUE(fake_->IsHoldRequested());
    renderer_->RenderPass();  // the render thread parks instead of rendering
    EXPECT_TRUE(fake_->IsRenderParked());

    ASSERT_TRUE(renderer_->MainLoopPass());  // restores the device
    EXPECT_THAT(fake_->Log(), ElementsAre("hook 6", "clear"));
    vorlin::ClearRecord clear = fake_->Clears().back();
    EXPECT_EQ(clear.colour, 0u);
    EXPECT_EQ(clear.depth, 1.0f);
    EXPECT_EQ(clear.flags, vorlin::kClearColour | vorlin::kClearDepth);

    // Held for 1000 good passes and the one that ends the count; released on the next.
    EXPECT_EQ(PassesUntilReleased(1100), Renderer::kPassesAfterReset + 2);
    EXPECT_FALSE(fake_->IsRenderParked());
    EXPECT_EQ(CountLog("hook 6"), 1);
    EXPECT_TRUE(Pass(16));
}

TEST_F(HandshakeTest, ADeviceLostAgainDuringTheOkPassesIsRestoredAgain) {
    fake_->testAnswer = kDeviceReset;
    renderer_->MainLoopPass();
    renderer_->MainLoopPass();
    ASSERT_EQ(CountLog("hook 6"), 1);
    for (int pass = 0; pass < 10; ++pass) renderer_->MainLoopPass();

    fake_->testAnswer = kDeviceReset;
    EXPECT_NE(PassesUntilReleased(1100), -1);
    EXPECT_EQ(CountLog("hook 6"), 2);
    EXPECT_TRUE(Pass(16));
}

TEST_F(HandshakeTest, ARestoreThatFailsIsTriedAgainOnTheNextPass) {
    fake_->testAnswer = kDeviceReset;
    fake_->ScriptRestores({kDeviceLost, kDeviceLost});
    for (int pass = 0; pass < 3; ++pass) renderer_->MainLoopPass();
    EXPECT_EQ(CountLog("hook 6"), 0);
    EXPECT_TRUE(fake_->IsHoldRequested());
    renderer_->MainLoopPass();  // the modelled restore resets the device
    EXPECT_EQ(CountLog("hook 6"), 1);
}

TEST_F(HandshakeTest, ADisplaySwitchIsAppliedWhileParkedAndTheHoldEndsAtOnce) {
    fake_->switchPending = true;
    renderer_->MainLoopPass();
    EXPECT_TRUE(fake_->IsHoldRequested());
    EXPECT_EQ(PassesUntilReleased(3), 1);
    EXPECT_EQ(fake_->displaySwitches, 1);
    EXPECT_EQ(CountLog("hook 6"), 0);
}

TEST_F(HandshakeTest, ALostDeviceParksRenderingUntilItTestsOkAgain) {
    fake_->testAnswer = kDeviceLost;
    EXPECT_FALSE(Pass(16));
    renderer_->MainLoopPass();
    EXPECT_FALSE(Pass(16));
    EXPECT_TRUE(fake_->IsRenderParked());

    fake_->testAnswer = kDeviceOk;
    renderer_->MainLoopPass();
    EXPECT_TRUE(Pass(16));
}

TEST_F(HandshakeTest, TheMainLoopEndsOnTheQuitMessage) {
    fake_->quit = true;
    EXPECT_FALSE(renderer_->MainLoopPass());
}

// The loops wait instead of spinning. The render thread's waits and the main thread's message
// waits step the test's clock, so a loop that spun would never see its next frame come; the
// clock stops such a loop after a limit of reads.
class PacingTest : public ::testing::Test {
protected:
    static constexpr int kClockReadLimit = 10000;

    void SetUp() override {
        renderer_ = std::make_unique<Renderer>(
            [this] {
                if (++clockReads_ > kClockReadLimit) renderer_->RequestStop();
                return now_;
            },
            [this](uint64_t until) {
                waits_.push_back(until - now_);
                now_ = std::max(now_, until);
                if (now_ >= stopAt_) renderer_->RequestStop();
            });
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        fake_ = fake;
        fake_->onMessageWait = [this](uint64_t timeout) {
            messageWaits_.push_back(timeout);
            now_ += timeout;
        };
        renderer_->SetDevice(std::move(front));
    }
    // Runs the render-thread loop on this thread until `frames` frames have begun; their start times.
    std::vector<uint64_t> RunFrames(size_t frames) {
        std::vector<uint64_t> starts;
        std::vector<std::string> log;
        RecordingHook frame(log, "frame");
        frame.action = [&](uint32_t) {
            starts.push_back(now_);
            if (starts.size() == frames) renderer_->RequestStop();
        };
        renderer_->AttachHook(frame, application::kFrameBegin);
        vorlin::VrThread thread;
        renderer_->Run(thread);
        return starts;
    }

    uint64_t now_ = 5000;
    uint64_t stopAt_ = UINT64_MAX;
    int clockReads_ = 0;
    std::vector<uint64_t> waits_;
    std::vector<uint64_t> messageWaits_;
    std::unique_ptr<Renderer> renderer_;
    FakePlatformDevice* fake_ = nullptr;
};

TEST_F(PacingTest, TheRenderThreadSleepsUntilEachFrameIsDue) {
    EXPECT_THAT(RunFrames(4), ElementsAre(5000, 5016, 5032, 5048));
    EXPECT_THAT(waits_, ElementsAre(16, 16, 16));
}

TEST_F(PacingTest, AParkedRenderThreadLooksAgainEveryMillisecond) {
    fake_->SetHoldRequested(true);
    stopAt_ = now_ + Renderer::kFrameMilliseconds;
    EXPECT_TRUE(RunFrames(1).empty());
    EXPECT_TRUE(fake_->IsRenderParked());
    EXPECT_EQ(waits_.size(), Renderer::kFrameMilliseconds / Renderer::kIdlePassMilliseconds);
    EXPECT_TRUE(
        std::all_of(waits_.begin(), waits_.end(), [](uint64_t w) { return w == Renderer::kIdlePassMilliseconds; }));
}

// Between passes the main loop blocks on messages for its longest wait: what it must act on wakes
// it. The pass that lets a hold go goes on at once, so that the next pass's hooks (list 9) see the
// render thread resume.
TEST_F(PacingTest, TheMainLoopBlocksOnMessagesAndGoesOnAtOnceAfterAHold) {
    constexpr uint64_t kWait = Renderer::kMessageWaitMilliseconds;
    for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(renderer_->MainLoopPass());
    EXPECT_THAT(messageWaits_, ElementsAre(kWait, kWait, kWait));

    messageWaits_.clear();
    fake_->SetHoldRequested(true);  // as a finished restore leaves it
    renderer_->RenderPass();        // parks
    ASSERT_TRUE(renderer_->MainLoopPass());
    EXPECT_FALSE(fake_->IsHoldRequested());
    EXPECT_TRUE(messageWaits_.empty());
    ASSERT_TRUE(renderer_->MainLoopPass());
    EXPECT_THAT(messageWaits_, ElementsAre(kWait));
}

// The thousand passes that hold rendering after a reset are not stretched by message waits.
TEST_F(PacingTest, TheMainLoopDoesNotWaitWhileItHoldsTheRenderThread) {
    const int restoresBefore = fake_->restores;
    fake_->testAnswer = kDeviceReset;
    ASSERT_TRUE(renderer_->MainLoopPass());  // requests the hold
    renderer_->RenderPass();                 // parks
    for (int pass = 0; pass < 20; ++pass) ASSERT_TRUE(renderer_->MainLoopPass());
    EXPECT_TRUE(fake_->IsHoldRequested());
    EXPECT_EQ(fake_->restores, restoresBefore + 1);
    EXPECT_TRUE(messageWaits_.empty());
}

// A render thread that parks on a bad device test, or ends, wakes the main thread's message wait.
TEST_F(PacingTest, ParkingOnABadDeviceAndEndingWakeTheMainThread) {
    fake_->testAnswer = kDeviceLost;
    renderer_->RenderPass();
    EXPECT_EQ(fake_->wakes, 1);
    fake_->testAnswer = kDeviceOk;
    renderer_->RequestStop();
    vorlin::VrThread thread;
    renderer_->Run(thread);
    EXPECT_EQ(fake_->wakes, 2);
}

TEST(RendererDevice, AttachingADeviceClearsItAndCallsListZeroOnlyWhenItRestoresOk) {
    for (int answer : {kDeviceOk, kDeviceLost}) {
        std::vector<std::string> log;
        RecordingHook hook(log, "attach");
        Renderer renderer([] { return uint64_t{0}; });
        renderer.AttachHook(hook, application::kDeviceAttached);
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        fake->testAnswer = answer;
        renderer.SetDevice(std::move(front));
        EXPECT_EQ(log.size(), answer == kDeviceOk ? 1u : 0u);
        EXPECT_EQ(fake->Clears().size(), answer == kDeviceOk ? 1u : 0u);
    }
}

TEST(RendererDevice, ShutdownDropsTheUpdatersCallsListEightAndHandsTheDeviceBack) {
    struct CountingUpdater : application::FrameUpdater {
        void Update(vorlin::VrDevice&) override {}
    };
    std::vector<std::string> log;
    RecordingHook hook(log, "shutdown");
    Renderer renderer([] { return uint64_t{0}; });
    renderer.AttachHook(hook, application::kRendererShutdown);
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    vorlin::VrDevice* device = front.get();
    renderer.SetDevice(std::move(front));
    auto updater = vorlin::VrMakeRef<CountingUpdater>();
    renderer.SetFrameUpdater(updater);
    EXPECT_EQ(updater->RefCount(), 2);

    std::unique_ptr<vorlin::VrDevice> returned = renderer.Shutdown();
    EXPECT_EQ(returned.get(), device);
    EXPECT_EQ(renderer.GetDevice(), nullptr);
    EXPECT_EQ(updater->RefCount(), 1);
    EXPECT_THAT(log, ElementsAre("shutdown:8"));
}

// The whole handshake on two threads: a frame hook makes the device need a reset; the main
// thread parks the render thread, restores the device and lets it go; a later frame stops.
TEST(RendererThreads, TheMainLoopRestoresALostDeviceAndReturnsTheRenderThreadsExitCode) {
    Renderer renderer;
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    fake->exitCode = 7;
    renderer.SetDevice(std::move(front));

    std::vector<std::string> renderLog;
    std::vector<std::string> mainLog;
    std::atomic<int> frames{0};
    std::atomic<int> resets{0};
    RecordingHook frame(renderLog, "frame");
    frame.action = [&, fake = fake](uint32_t) {
        if (++frames == 3) fake->testAnswer = kDeviceReset;
        if (resets > 0) renderer.RequestStop();
    };
    renderer.AttachHook(frame, application::kFrameBegin);
    RecordingHook reset(mainLog, "reset");
    reset.action = [&](uint32_t) { ++resets; };
    renderer.AttachHook(reset, application::kDeviceResetCompleted);
    RecordingHook ending(renderLog, "ending");
    renderer.AttachHook(ending, application::kRenderThreadEnding);

    EXPECT_EQ(renderer.RunMainLoop(), 7);
    EXPECT_EQ(resets, 1);
    EXPECT_GE(frames, 4);
    EXPECT_EQ(renderLog.back(), "ending:7");
}

// A script stops the game just as the device needs a reset: the render thread ends without
// parking while the main thread waits for it to park. The wait must end with the thread.
TEST(RendererThreads, TheMainLoopDoesNotWaitForAParkThatAnEndedRenderThreadNeverMakes) {
    Renderer renderer;
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    renderer.SetDevice(std::move(front));
    std::vector<std::string> log;
    std::atomic<bool> heldPassBegun{false};

    RecordingHook frame(log, "frame");
    frame.action = [&, fake = fake](uint32_t) {
        fake->testAnswer = kDeviceReset;
        renderer.RequestStop();
    };
    renderer.AttachHook(frame, application::kFrameBegin);
    RecordingHook ending(log, "ending");
    ending.action = [&, fake = fake](uint32_t) {
        // Ends only once the main thread has begun a pass that waits for the park.
        while (!heldPassBegun) std::this_thread::yield();
    };
    renderer.AttachHook(ending, application::kRenderThreadEnding);
    std::vector<std::string> mainLog;
    RecordingHook pass(mainLog, "pass");
    pass.action = [&, fake = fake](uint32_t) {
        if (fake->IsHoldRequested()) heldPassBegun = true;
    };
    renderer.AttachHook(pass, application::kMainLoopPass);

    EXPECT_EQ(renderer.RunMainLoop(), 0);
    EXPECT_FALSE(fake->IsRenderParked());
}

// The render loop's end starts the loop-end service's ending and renders frames while it ends.
TEST(RendererThreads, TheLoopsEndRendersOnWhileTheLoopEndServiceEnds) {
    class Ending final : public application::LoopEndService {
    public:
        void StartEnding() override { ++starts; }
        bool IsEnding() const override { return starts > 0 && --checksLeft >= 0; }
        std::atomic<int> starts{0};
        mutable std::atomic<int> checksLeft{3};
    } service;
    application::LoopEndService::Slot().Install(&service);
    Renderer renderer;
    auto [front, fake] = gravnor_test::MakeFakeDevice();
    renderer.SetDevice(std::move(front));
    std::vector<std::string> log;
    std::atomic<int> framesAfterStart{0};
    RecordingHook frame(log, "frame");
    frame.action = [&](uint32_t) {
        if (service.starts > 0) ++framesAfterStart;
        renderer.RequestStop();
    };
    renderer.AttachHook(frame, application::kFrameBegin);

    renderer.RunMainLoop();
    application::LoopEndService::Slot().Install(nullptr);
    EXPECT_EQ(service.starts, 1);
    EXPECT_EQ(service.checksLeft, -1) << "asked until it had ended";
    EXPECT_GE(framesAfterStart, 1) << "frames went on while it ended";
}

}  // namespace
