// The global slow-motion counter that battle frames tick by: frames of slow motion left and the
// rate (16.16 fixed point) at which battle time runs meanwhile.
#pragma once

#include <cstdint>

namespace application {

class SlowMotion {
public:
    static constexpr int32_t kHalfSpeed = 0x8000;

    // Render thread only.
    static SlowMotion& Instance() {
        static SlowMotion instance;
        return instance;
    }

    int32_t FramesLeft() const { return framesLeft_; }
    int32_t Rate() const { return rate_; }
    void Start(int32_t frames, int32_t rate) {
        framesLeft_ = frames;
        rate_ = rate;
    }
    void Reset() { Start(0, kHalfSpeed); }

private:
    int32_t framesLeft_ = 0;
    int32_t rate_ = kHalfSpeed;
};

}  // namespace application
