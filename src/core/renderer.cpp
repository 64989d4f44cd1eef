// The renderer: the render thread's paced frames and hook lists, device loss and restore, and the
// main loop.
#include "core/renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/exit_watch.h"
#include "core/loop_end_service.h"
#include "engine/device.h"

namespace application {
namespace {

constinit vorlin::InstallSlot<LoopEndService> installedLoopEnd;

}  // namespace

LoopEndService::~LoopEndService() = default;

vorlin::InstallSlot<LoopEndService>& LoopEndService::Slot() { return installedLoopEnd; }

// One list membership of a hook: sits in a list and forwards the event to its hook. The proxies
// of one hook form a chain from the hook; each deletes the rest of the chain with itself.
class Renderer::HookProxy final : public RendererHook, public RendererHookLink {
public:
    explicit HookProxy(RendererHook& hook) : hook_(hook) {}
    ~HookProxy() override;

    void OnRendererEvent(uint32_t event) override { hook_.OnRendererEvent(event); }

private:
    RendererHook& hook_;
};

namespace renderer_detail {

// A hook-list walk in progress on this thread: the link it visits next. A proxy that is deleted
// while a walk stands before it moves the walk on, so a hook may delete itself, or another hook,
// from inside its call.
struct WalkCursor {
    RendererHookLink::VrBiLinkable* next;
    WalkCursor* outer;
};

thread_local WalkCursor* t_walks = nullptr;

// The renderer whose render thread runs on this thread, or null.
thread_local const Renderer* t_renderThreadOf = nullptr;

void StepWalksPast(RendererHookLink& link) {
    for (WalkCursor* walk = t_walks; walk; walk = walk->outer) {
        if (walk->next == &link) walk->next = link.Previous();
    }
}

const vorlin::ClearRecord kDefaultClear = {0x00000000, 1.0f, 0, vorlin::kClearColour | vorlin::kClearDepth};

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepOneMillisecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The wait that goes with the steady clock: sleeps until it reads `until` milliseconds.
void SleepUntilSteadyMilliseconds(uint64_t until) {
    using namespace std::chrono;
    std::this_thread::sleep_until(steady_clock::time_point(milliseconds(until)));
}

// The wait given, else the steady clock's sleep; a clock given without a wait is a test's, which
// steps it itself, so nothing waits.
Renderer::Wait ChooseWait(bool clockGiven, Renderer::Wait wait) {
    if (wait) return wait;
    return clockGiven ? Renderer::Wait() : Renderer::Wait(SleepUntilSteadyMilliseconds);
}

}  // namespace renderer_detail

using namespace renderer_detail;

Renderer::HookProxy::~HookProxy() {
    StepWalksPast(*this);
    Unlink();
}

RendererHook::~RendererHook() { delete proxyChain_; }

RendererHookLink& RendererHook::AddProxy() {
    RendererHook* last = this;
    while (last->proxyChain_) last = last->proxyChain_;
    auto* proxy = new Renderer::HookProxy(*this);
    last->proxyChain_ = proxy;
    return *proxy;
}

Renderer::Renderer(Clock clock, Wait wait)
    : callQueue_(std::make_unique<RendererCallQueue>()),
      nullUpdater_(vorlin::VrMakeRef<NullFrameUpdater>()),
      gameUpdater_(nullUpdater_),
      drawUpdater_(nullUpdater_),
      thirdUpdater_(nullUpdater_),
      clock_(clock ? clock : Clock(SteadyMilliseconds)),
      wait_(ChooseWait(clock != nullptr, std::move(wait))),
      startTime_(clock_()) {}

void Renderer::SetClock(Clock clock, Wait wait) {
    const bool given = clock != nullptr;
    clock_ = given ? std::move(clock) : Clock(SteadyMilliseconds);
    wait_ = ChooseWait(given, std::move(wait));
    startTime_ = clock_();
    hasPreviousFrame_ = false;
}

// At exit the application has normally stopped the thread and taken the device already. Else
// (an exit() outside the watched stretches) the thread is joined, unless this is the render
// thread itself, and the device deleted.
Renderer::~Renderer() {
    RequestStop();
    renderThread_.reset();  // joins; on the render thread itself it lets the thread go
    if (!IsShutDown()) Shutdown();
    for (RendererHookLink& head : hookLists_) head.Unlink();
}

Renderer& Renderer::Instance() {
    static Renderer instance;
    return instance;
}

void Renderer::AttachHook(RendererHook& hook, uint32_t list) {
    if (list >= kHookListCount) return;
    RendererHookLink& head = hookLists_[list];
    hook.AddProxy().InsertBetween(&head, head.Next());
}

// Walks from the head's previous link, so hooks run in the order they were attached.
void Renderer::CallHooks(uint32_t list) {
    RendererHookLink::VrBiLinkable* head = &hookLists_[list];
    WalkCursor walk{head->Previous(), t_walks};
    t_walks = &walk;
    while (walk.next != head) {
        auto* proxy = static_cast<HookProxy*>(walk.next->GetOwner());
        walk.next = walk.next->Previous();
        proxy->OnRendererEvent(list);
    }
    t_walks = walk.outer;
}

void Renderer::SetDevice(std::unique_ptr<vorlin::VrDevice> device) {
    device_ = std::move(device);
    vorlin::platform::DeviceBase* platform = device_ ? device_->Platform() : nullptr;
    if (platform && platform->Restore() == vorlin::platform::kDeviceOk) {
        platform->Clear(kDefaultClear);
        CallHooks(kDeviceAttached);
    }
    if (platform) platform->ReleaseThread();  // the render thread draws from now on
}

void Renderer::SetFrameUpdater(FrameUpdaterPtr updater) { gameUpdater_ = updater ? updater : nullUpdater_; }

void Renderer::SetDrawUpdater(FrameUpdaterPtr updater) { drawUpdater_ = updater ? updater : nullUpdater_; }

void Renderer::SetThirdUpdater(FrameUpdaterPtr updater) { thirdUpdater_ = updater ? updater : nullUpdater_; }

void Renderer::ResetUpdaters(FrameUpdater* updater) {
    gameUpdater_.Reset(updater);
    drawUpdater_.Reset(updater);
    thirdUpdater_.Reset(updater);
}

bool Renderer::IsRenderThreadRunning() const {
    if (!renderThread_) return false;
    uint32_t state = renderThread_->State();
    return (state & vorlin::VrThread::kStarted) && !(state & vorlin::VrThread::kFinished);
}

// Also ends when the render thread has ended: a thread stopped by a script never parks.
void Renderer::WaitForRenderParked() {
    while (!device_->IsRenderParked() && IsRenderThreadRunning()) {
        HoldMainThreadIfAsked();
        SleepOneMillisecond();
    }
}

// Waits on a flag the main thread sets once it holds.
void Renderer::HoldMainThreadForExit() {
    if (IsMainThread()) return;
    mainHoldAsked_.store(true, std::memory_order_release);
    if (vorlin::platform::DeviceBase* platform = device_ ? device_->Platform() : nullptr)
        platform->WakeMessageWait();  // it may be waiting for messages
    while (!mainHeld_.load(std::memory_order_acquire)) SleepOneMillisecond();
}

// Sleeps for good; the process ends around the held thread.
void Renderer::HoldMainThread() {
    mainHeld_.store(true, std::memory_order_release);
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The main thread looks for an exit's hold wherever it waits.
void Renderer::HoldMainThreadIfAsked() {
    if (mainHoldAsked_.load(std::memory_order_acquire)) HoldMainThread();
}

int Renderer::RunMainLoop() {
    // The render thread runs 15 steps above the main thread, which clamps to the highest priority.
    renderThread_ = std::make_unique<vorlin::VrThread>();
    renderThread_->SetName("render");
    renderThread_->Start(this, -15);
    while (!started_.load(std::memory_order_acquire) && IsRenderThreadRunning()) {
        HoldMainThreadIfAsked();
        SleepOneMillisecond();
    }

    switchPending_ = false;
    resetDone_ = false;
    passesSinceReset_ = 0;
    while (IsRenderThreadRunning() && MainLoopPass()) {
    }

    return StopRenderThread();
}

// The main loop's end and the exit path's render-thread step.
int Renderer::StopRenderThread() {
    if (mainLoopEndHook_) mainLoopEndHook_();
    RequestStop();
    if (!renderThread_ || t_renderThreadOf == this) return kNoRenderThreadExitCode;
    // The main thread waits where an exit() on another thread can hold it.
    while (IsMainThread() && IsRenderThreadRunning()) {
        HoldMainThreadIfAsked();
        SleepOneMillisecond();
    }
    renderThread_->Join();
    const int exitCode = static_cast<int>(renderThread_->ExitCode());
    renderThread_.reset();
    return exitCode;
}

// A device that needs a reset, or a pending display switch, makes the main thread hold the render
// thread; once it has parked, the switch is applied and the device restored. After a completed
// reset the hold lasts until the device has tested ok in more than 1000 further passes.
bool Renderer::MainLoopPass() {
    using namespace vorlin::platform;
    HoldMainThreadIfAsked();
    DeviceBase* platform = device_ ? device_->Platform() : nullptr;
    if (!platform || platform->PumpMessage()) return false;
    CallHooks(kMainLoopPass);
    const bool heldAtStart = device_->IsHoldRequested();

    if (heldAtStart && !resetDone_) {
        WaitForRenderParked();
        if (switchPending_) {
            device_->ApplyDisplayModeSwitch();
            switchPending_ = false;
        }
        int restored = platform->Restore();
        if (restored == kDeviceReset) {
            CallHooks(kDeviceResetCompleted);
            platform->Clear(kDefaultClear);
        }
        platform->ReleaseThread();  // for the render thread, once the hold is released
        if (restored == kDeviceReset) {
            resetDone_ = true;
            return true;
        }
        SleepOneMillisecond();
    }

    switch (platform->Test()) {
        case kDeviceOk:
            if (resetDone_) {
                if (++passesSinceReset_ > kPassesAfterReset) {
                    passesSinceReset_ = 0;
                    resetDone_ = false;
                    SleepOneMillisecond();
                }
            } else if (device_->IsDisplayModeSwitchPending()) {
                device_->SetHoldRequested(true);
                switchPending_ = true;
            } else {
                device_->SetRenderParked(false);
                device_->SetHoldRequested(false);
            }
            break;
        case kDeviceReset:
            // Lost again after a reset: the restore has to run again, so the count starts over.
            resetDone_ = false;
            passesSinceReset_ = 0;
            device_->SetHoldRequested(true);
            switchPending_ = device_->IsDisplayModeSwitchPending();
            break;
        default:
            break;
    }
    // A pass that lets a hold go does not wait: the next pass's hooks see the render thread resume.
    if (!heldAtStart && !device_->IsHoldRequested() && !resetDone_) WaitForMessages(*platform);
    return true;
}

// Blocks on window and pad messages, and on wakes from the render thread, for at most
// kMessageWaitMilliseconds: whatever the main thread must act on between messages (a device to
// restore, a display switch, a quit, the render thread's end) wakes it.
void Renderer::WaitForMessages(vorlin::platform::DeviceBase& platform) {
    platform.WaitForMessage(kMessageWaitMilliseconds);
}

uint32_t Renderer::Run(vorlin::VrThread&) {
    const ExitWatch watch;  // a frame may end the program with exit()
    t_renderThreadOf = this;
    CallHooks(kRenderThreadStarted);
    hasPreviousFrame_ = false;
    while (!IsStopRequested()) {
        RenderPass();
        if (!IsStopRequested()) WaitForNextPass();
    }
    // What ends with the loop starts ending; frames go on while it does.
    LoopEndService& loopEnd = LoopEndService::Slot().Get();
    loopEnd.StartEnding();
    while (loopEnd.IsEnding()) {
        RenderPass();
        WaitForNextPass();
    }
    ResetUpdaters(nullUpdater_.Get());
    CallHooks(kRenderThreadEnding);
    t_renderThreadOf = nullptr;
    vorlin::platform::DeviceBase* platform = device_ ? device_->Platform() : nullptr;
    if (platform) {
        platform->ReleaseThread();    // the main thread deletes the device
        platform->WakeMessageWait();  // the main loop ends with this thread
    }
    return static_cast<uint32_t>(platform ? platform->GetExitCode() : -1);
}

void Renderer::RenderPass() {
    using namespace vorlin::platform;
    currentTime_ = clock_() - startTime_;
    DeviceBase* platform = device_ ? device_->Platform() : nullptr;

    if (platform && (platform->IsHoldRequested() || platform->IsRenderParked())) {
        platform->ReleaseThread();  // the main thread may restore the device while this one is parked
        platform->SetRenderParked(true);
    } else {
        if (platform) {
            platform->SetRenderParked(false);
            if (platform->TakeDeviceArrival()) CallHooks(kInputDeviceArrived);
            if (platform->TakeDeviceRemoval()) CallHooks(kInputDeviceRemoved);
        }
        switch (platform ? platform->Test() : kDeviceFatal) {
            case kDeviceOk:
                if (!platform->IsHoldRequested() && !platform->IsRenderParked()) {
                    int64_t sincePrevious = static_cast<int64_t>(currentTime_ - previousFrameStart_);
                    if (!hasPreviousFrame_ || sincePrevious >= static_cast<int64_t>(kFrameMilliseconds)) {
                        hasPreviousFrame_ = true;
                        previousFrameStart_ = currentTime_;
                        nextFrameDue_.store(startTime_ + currentTime_ + kFrameMilliseconds, std::memory_order_release);
                        RenderFrame();
                    }
                }
                break;
            case kDeviceFatal:
            case kDeviceLost:
            case kDeviceReset:
                if (platform) {
                    platform->ReleaseThread();
                    platform->SetRenderParked(true);
                    platform->WakeMessageWait();  // the main thread restores or quits
                }
                break;
            default:
                break;
        }
    }
    started_.store(true, std::memory_order_release);
}

// Sleeps until the next frame is due. With no frame to wait for (parked, or no good device test
// yet) the thread looks again after a short sleep.
void Renderer::WaitForNextPass() {
    if (!wait_) return;
    vorlin::platform::DeviceBase* platform = device_ ? device_->Platform() : nullptr;
    const uint64_t now = clock_();
    const bool idle = !platform || !hasPreviousFrame_ || platform->IsRenderParked() || platform->IsHoldRequested();
    const uint64_t until = idle ? now + kIdlePassMilliseconds : nextFrameDue_.load(std::memory_order_relaxed);
    if (until > now) wait_(until);
}

void Renderer::RenderFrame() {
    if (!frameSkipPolicy_ || frameSkipPolicy_()) {
        UpdateFrameSkip();
    } else {
        skipCount_ = 0.0f;
    }
    vorlin::platform::DeviceBase& platform = *device_->Platform();
    CallHooks(kFrameBegin);
    gameUpdater_->Update(*device_);
    CallHooks(kAfterGameUpdate);
    platform.BeginScene();
    drawUpdater_->Update(*device_);
    thirdUpdater_->Update(*device_);  // the texts and debug displays over the scene
    platform.EndScene();
    CallHooks(kAfterDraw);
    RunQueuedCalls();
    CallHooks(kFrameEnd);
    if (skipCount_ < 1.0f) platform.Present();
}

// Estimates the frame rate from the last ten frame times and, below 60 per second, how many
// frames to draw without presenting them; the fraction carries from estimate to estimate.
void Renderer::UpdateFrameSkip() {
    if (skipCount_ >= 1.0f) {
        skipCount_ = std::max(skipCount_ - 1.0f, 0.0f);
    } else {
        float dt = static_cast<float>(currentTime_ - previousEstimateTime_) / 1000.0f;
        frameTimes_[ringIndex_] = dt;
        ringIndex_ = (ringIndex_ + 1) % kRingSize;
        float sum = 0.0f;
        for (float frameTime : frameTimes_) sum += frameTime;
        float average = sum / kRingSize;
        smoothedFrameTime_ = average * smoothingWeight_ + (1.0f - smoothingWeight_) * smoothedFrameTime_;

        float fps = std::min(1.0f / smoothedFrameTime_, 60.0f);
        if (fps < 53.0f) fps = fps >= 48.0f ? 48.0f : fps >= 30.0f ? 30.0f : 20.0f;
        skipCount_ = 60.0f / fps - 1.0f;
        fractionCarry_ += skipCount_ - std::floor(skipCount_);
        if (fractionCarry_ > 1.0f) {
            skipCount_ += 1.0f;
            fractionCarry_ -= std::floor(fractionCarry_);
        }
    }
    previousEstimateTime_ = currentTime_;
}

void Renderer::Post(std::unique_ptr<RendererCallable> callable) {
    if (!callable) return;
    vorlin::VrDevice* device = device_.get();
    if (IsMainThread()) {
        callable->Call(device);
        return;
    }
    if (!callQueue_) return;  // shut down: the call is dropped like any still queued
    if (t_renderThreadOf == this) {
        if (!callQueue_->TryPush(callable)) callable->Call(device);
        return;
    }
    callQueue_->Push(std::move(callable));
}

void Renderer::RunQueuedCalls() {
    if (callQueue_) callQueue_->RunAll(device_.get());
}

std::unique_ptr<vorlin::VrDevice> Renderer::Shutdown() {
    ResetUpdaters(nullptr);
    CallHooks(kRendererShutdown);
    callQueue_.reset();
    return std::move(device_);
}

}  // namespace application
