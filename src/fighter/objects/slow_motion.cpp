// The global slow-motion counter.
#include "fighter/objects/slow_motion.h"

#include "core/game_pause.h"
#include "core/lockstep_state.h"
#include "core/renderer.h"

namespace application {

// Steps the counter after every drawn frame.
class SlowMotion::StepHook final : public RendererHook {
public:
    void OnRendererEvent(uint32_t) override { SlowMotion::Instance().Step(); }
};

// The renderer is made first, so that it outlives the hook attached to it.
SlowMotion& SlowMotion::Instance() {
    static Renderer& renderer = Renderer::Instance();
    static SlowMotion instance;
    static StepHook hook;
    static const bool attached = (renderer.AttachHook(hook, kAfterDraw), true);
    (void)attached;
    return instance;
}

// Frozen or waiting for the peer: nothing; otherwise one frame of slow motion, or normal speed.
void SlowMotion::Step() {
    if (GamePause::Instance().IsFrozen() || LockstepState::Slot().Get().IsWaitingForPeer()) return;
    if (framesLeft_ > 0) {
        --framesLeft_;
        accumulator_ = (accumulator_ & 0xFFFF) + static_cast<uint32_t>(rate_);
    } else {
        accumulator_ = kTickBit;
        rate_ = 0;
    }
}

void SlowMotion::Start(int32_t frames, int32_t rate) {
    framesLeft_ = frames;
    rate_ = rate;
}

void SlowMotion::RequestHalfSpeed(int32_t frames) {
    if (frames == 0 || frames > framesLeft_) Start(frames, kHalfSpeed);
}

void SlowMotion::Reset() { Start(0, kHalfSpeed); }

}  // namespace application
