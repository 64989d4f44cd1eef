// The global slow-motion counter that battle frames tick by: frames of slow motion left and the
// rate (16.16 fixed point) at which battle time runs meanwhile. After every drawn frame the
// counter adds the rate to its accumulator; frames on which the accumulator's bit 16 is set are
// slow ticks, and animation objects and the battle's per-side work advance only on those. While
// the game is frozen or the online lockstep waits for the peer, the counter stands still.
#pragma once

#include <cstdint>

namespace application {

class SlowMotion {
public:
    static constexpr int32_t kHalfSpeed = 0x8000;
    static constexpr uint32_t kTickBit = 0x10000;

    // Render thread only. Made on first use, which attaches it after every drawn frame.
    static SlowMotion& Instance();

    // One counter step: what happens after every drawn frame.
    void Step();
    // This frame is a slow tick (always, at normal speed).
    bool IsSlowTick() const { return (accumulator_ & kTickBit) != 0; }
    uint32_t Accumulator() const { return accumulator_; }

    int32_t FramesLeft() const { return framesLeft_; }
    int32_t Rate() const { return rate_; }
    // Slow motion for the frames at the rate.
    void Start(int32_t frames, int32_t rate);
    // Half-speed slow motion for the frames, when they are 0 (which ends it) or more than the
    // frames left; a shorter request leaves the running one alone.
    void RequestHalfSpeed(int32_t frames);
    // No slow motion; the rate goes back to half speed.
    void Reset();

private:
    class StepHook;

    int32_t framesLeft_ = 0;
    int32_t rate_ = kHalfSpeed;
    uint32_t accumulator_ = kTickBit;
};

}  // namespace application
