// The renderer: owner of the render thread, the device, the per-frame updaters and the twelve hook
// lists. The render thread paces frames at 16 ms and renders them in a fixed order, sleeping until
// the next frame is due; the main thread pumps window messages, blocks on them (and on the render
// thread's wakes) between passes, tests the device and takes the render thread through a
// park/hold handshake while it resets the device or switches between windowed and full screen.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/kit_allocator.h"
#include "core/render_call_queue.h"
#include "base/thread.h"
#include "base/bi_linkable.h"
#include "base/ref_countable.h"

namespace vorlin {
class VrDevice;
namespace platform {
class DeviceBase;
}
}  // namespace vorlin

namespace application {

// Hook-list numbers; a hook receives its list's number as the event.
enum RendererEvent : uint32_t {
    kDeviceAttached = 0,        // main thread: the renderer took a device
    kRenderThreadStarted = 1,   // render thread: once, at start
    kFrameBegin = 2,            // render thread
    kAfterGameUpdate = 3,       // render thread
    kAfterDraw = 4,             // render thread
    kFrameEnd = 5,              // render thread: after the queued render-thread calls
    kDeviceResetCompleted = 6,  // main thread: before the clear
    kRenderThreadEnding = 7,    // render thread: once, after its loop
    kRendererShutdown = 8,      // main thread
    kMainLoopPass = 9,          // main thread: every pass of the main-thread loop
    kInputDeviceArrived = 10,   // render thread
    kInputDeviceRemoved = 11,   // render thread
};
constexpr uint32_t kHookListCount = 12;

// The link through which a hook sits in one list.
class RendererHookLink : public vorlin::VrBiLinkable<RendererHookLink> {};

// A per-frame service. It may sit in several lists at once; deleting it takes it out of all of
// them, even from inside its own call.
class RendererHook : public SmallObject {
public:
    RendererHook() = default;
    virtual ~RendererHook();
    RendererHook(const RendererHook&) = delete;
    RendererHook& operator=(const RendererHook&) = delete;

    virtual void OnRendererEvent(uint32_t event) = 0;

    // Makes one more proxy for this hook, unlinked, and returns its list link.
    RendererHookLink& AddProxy();

private:
    RendererHook* proxyChain_ = nullptr;  // the first proxy made for this hook
};

// Per-frame work with a device: the game updater (script host) and the draw updater.
class FrameUpdater : public vorlin::VrRefCountable<FrameUpdater> {
public:
    virtual void Update(vorlin::VrDevice& device) = 0;
};

class NullFrameUpdater final : public FrameUpdater {
public:
    void Update(vorlin::VrDevice&) override {}
};

using FrameUpdaterPtr = vorlin::VrRefCountablePtr<FrameUpdater>;

class Renderer : public vorlin::VrThread::Runnable {
public:
    class HookProxy;
    // Milliseconds on a steady clock; tests pass a clock they step themselves.
    using Clock = std::function<uint64_t()>;
    // Blocks the render thread until the clock reads at least the given time. Without a clock the
    // renderer sleeps on the steady clock; with a clock and no wait it does not wait at all.
    using Wait = std::function<void(uint64_t until)>;

    static constexpr uint64_t kFrameMilliseconds = 16;
    // Passes with a good device test after a reset before the hold is released.
    static constexpr int kPassesAfterReset = 1000;
    // How long a render thread with no frame to wait for (parked, or no good device test yet)
    // sleeps before it looks again.
    static constexpr uint64_t kIdlePassMilliseconds = 1;
    // The longest the main thread blocks on messages before it looks at the device again.
    static constexpr uint64_t kMessageWaitMilliseconds = 100;

    explicit Renderer(Clock clock = {}, Wait wait = {});
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    static Renderer& Instance();

    // Puts the clock in place of the one the renderer was made with (its time counts from now, and
    // with no wait given the renderer does not wait on it): for tests that step the process-wide
    // renderer's frame loop, pass by pass, on a clock of their own.
    void SetClock(Clock clock, Wait wait = {});

    // Hooks of one list run in the order they were attached.
    void AttachHook(RendererHook& hook, uint32_t list);

    // Takes the device; when its restore answers ok, clears it and calls kDeviceAttached.
    void SetDevice(std::unique_ptr<vorlin::VrDevice> device);
    vorlin::VrDevice* GetDevice() const { return device_.get(); }

    // A null updater installs the null updater.
    void SetFrameUpdater(FrameUpdaterPtr updater);
    void SetDrawUpdater(FrameUpdaterPtr updater);
    // The developer debug viewer's slot (the text drawer's drawing and the debug displays); the
    // frame runs it right after the draw updater.
    void SetThirdUpdater(FrameUpdaterPtr updater);

    // Starts the render thread and runs the main-thread loop; answers the render thread's exit code.
    int RunMainLoop();
    // Calls the main-loop end hook and ends the render thread: asks it to stop and joins it, or,
    // called on the render thread itself (an exit() there), only asks. Answers the render thread's
    // exit code, or kNoRenderThreadExitCode when there was no thread to join.
    int StopRenderThread();
    static constexpr int kNoRenderThreadExitCode = -1;
    // For an exit() on another thread, before what the main thread uses is torn down: asks the
    // main thread to stop for good where it next looks (a pass of its loop, its waits for the
    // render thread, or HoldMainThread) and waits until it has. Does nothing on the main thread.
    void HoldMainThreadForExit();
    // Stops the main thread for good: the exit under way on another thread ends the program.
    [[noreturn]] void HoldMainThread();
    // One pass of the main-thread loop; false when the loop is to end.
    bool MainLoopPass();
    // The render-thread body.
    uint32_t Run(vorlin::VrThread& thread) override;
    // One pass of the render-thread loop: parks, or renders a frame when one is due.
    void RenderPass();
    // Between two passes of the render-thread loop: sleeps until the next frame is due.
    void WaitForNextPass();
    // The clock's time at which the next frame is due, or 0 before the first frame.
    uint64_t NextFrameDue() const { return nextFrameDue_.load(std::memory_order_acquire); }
    void RenderFrame();
    void UpdateFrameSkip();

    // Ends the render-thread loop after its current pass.
    void RequestStop() { stopRequested_.store(true, std::memory_order_release); }
    bool IsStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }

    // Runs the callable at once on the main thread; queues it from any other thread. The render
    // thread itself runs its post at once when every slot is taken, as only it frees slots.
    void Post(std::unique_ptr<RendererCallable> callable);
    // Runs the queued calls; the main thread does so during shutdown, once the render thread ended.
    void RunQueuedCalls();

    // Drops the updaters, calls kRendererShutdown, deletes the call queue and hands the device back.
    std::unique_ptr<vorlin::VrDevice> Shutdown();
    bool IsShutDown() const { return !callQueue_; }

    // Frames still to be drawn without being presented; the online lockstep widens its delay by it.
    float GetSkipCount() const { return skipCount_; }

    // Whether this frame may run the frame-skip estimate (answered by the layers above, which know
    // the player's frame-rate setting and the online game); without a policy frames may always skip.
    using FrameSkipPolicy = bool (*)();
    void SetFrameSkipPolicy(FrameSkipPolicy policy) { frameSkipPolicy_ = policy; }
    // Called on the main thread once its loop has ended, before the render thread is joined.
    using MainLoopEndHook = void (*)();
    void SetMainLoopEndHook(MainLoopEndHook hook) { mainLoopEndHook_ = hook; }

private:
    void CallHooks(uint32_t list);
    bool IsRenderThreadRunning() const;
    void WaitForRenderParked();
    void HoldMainThreadIfAsked();
    void WaitForMessages(vorlin::platform::DeviceBase& platform);
    void ResetUpdaters(FrameUpdater* updater);

    std::atomic<bool> started_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> mainHoldAsked_{false};
    std::atomic<bool> mainHeld_{false};
    std::unique_ptr<vorlin::VrDevice> device_;
    std::unique_ptr<RendererCallQueue> callQueue_;
    std::unique_ptr<vorlin::VrThread> renderThread_;
    FrameUpdaterPtr nullUpdater_;
    FrameUpdaterPtr gameUpdater_;
    FrameUpdaterPtr drawUpdater_;
    FrameUpdaterPtr thirdUpdater_;
    std::array<RendererHookLink, kHookListCount> hookLists_;

    FrameSkipPolicy frameSkipPolicy_ = nullptr;
    MainLoopEndHook mainLoopEndHook_ = nullptr;

    Clock clock_;
    Wait wait_;
    uint64_t startTime_;
    std::atomic<uint64_t> nextFrameDue_{0};  // read by the main thread
    uint64_t currentTime_ = 0;
    bool hasPreviousFrame_ = false;
    uint64_t previousFrameStart_ = 0;

    // Frame-skip estimate.
    static constexpr int kRingSize = 10;
    float skipCount_ = 0.0f;
    float smoothedFrameTime_ = 0.01667f;
    float smoothingWeight_ = 0.9f;
    float fractionCarry_ = 0.0f;
    uint64_t previousEstimateTime_ = 0;
    std::array<float, kRingSize> frameTimes_{};
    int ringIndex_ = 0;

    // Main-thread loop state.
    bool switchPending_ = false;
    bool resetDone_ = false;
    int passesSinceReset_ = 0;
};

}  // namespace application
