// The global slow-motion counter.
#include "fighter/slow_motion.h"

namespace application {

SlowMotion& SlowMotion::Instance() {
    static SlowMotion instance;
    return instance;
}

void SlowMotion::Start(int32_t frames, int32_t rate) {
    framesLeft_ = frames;
    rate_ = rate;
}

void SlowMotion::Reset() { Start(0, kHalfSpeed); }

}  // namespace application
