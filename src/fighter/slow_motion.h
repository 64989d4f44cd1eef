// The global slow-motion counter that battle frames tick by: frames of slow motion left and the
// rate (16.16 fixed point) at which battle time runs meanwhile.
#pragma once

#include <cstdint>

namespace application {

class SlowMotion {
public:
    static constexpr int32_t kHalfSpeed = 0x8000;

    // Render thread only.
    static SlowMotion& Instance();

    int32_t FramesLeft() const { return framesLeft_; }
    int32_t Rate() const { return rate_; }
    // Slow motion for the frames at the rate.
    void Start(int32_t frames, int32_t rate);
    // No slow motion; the rate goes back to half speed.
    void Reset();

private:
    int32_t framesLeft_ = 0;
    int32_t rate_ = kHalfSpeed;
};

}  // namespace application
