// The global slow-motion counter.
#include "fighter/slow_motion.h"

#include "core/game_pause.h"
#include "core/online_room.h"
#include "core/renderer.h"

namespace application {

// Steps the counter after every drawn frame.
class SlowMotion::StepHook final : public RendererHook {
public:
    void OnRendererEvent(uint32_t) override { SlowMotion::Instance().Step(); }
};

SlowMotion& SlowMotion::Instance() {
    static SlowMotion instance;
    static StepHook hook;
    // The static's initialiser attaches the hook once, on the first call; the comma expression
    // only supplies a value to store.
    static const bool attached = (Renderer::Instance().AttachHook(hook, kAfterDraw), true);
    (void)attached;
    return instance;
}

void SlowMotion::Step() {
    if (GamePause::Instance().IsFrozen() || CurrentOnlineRoom().gameSyncWaitFrame) return;
    if (framesLeft_ > 0) {
        --framesLeft_;
        // Only the low 16 bits carry over, so bit 16 is set just when the sum overflows them. From
        // 0, rate 0x8000 gives 0x8000, then 0x10000: every second step.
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

void SlowMotion::Reset() { Start(0, kHalfSpeed); }

}  // namespace application
