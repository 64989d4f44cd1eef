// The full-screen fade: a three-component value whose second component is the cover level (0
// clear, 1 covered), the pane colour, and the frames left of the running fade. The scripts start
// fades; the fade pane node's stepping hook advances it once per frame (unless the game is frozen)
// and its pane draws it. It starts covered.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace application {

class FadeController {
public:
    using Value = std::array<float, 3>;

    // Render thread only.
    static FadeController& Instance() {
        static FadeController instance;
        return instance;
    }

    // Fades from the current value to the target over the frames; below 1 frame it is there at
    // once.
    void Start(const Value& target, const Value& colour, int32_t frames) {
        from_ = value_;
        target_ = target;
        colour_ = colour;
        total_ = frames < 1 ? 0 : frames;
        framesLeft_ = total_;
        if (total_ == 0) value_ = from_ = target;
    }
    // One frame of the running fade: over N frames it reaches the target exactly in the N-th.
    void Step() {
        if (framesLeft_ > 0) --framesLeft_;
        if (total_ == 0) return;
        if (framesLeft_ == 0) {
            from_ = target_;
            value_ = target_;
            total_ = 0;
            return;
        }
        float t = static_cast<float>(framesLeft_) / static_cast<float>(total_);
        for (size_t k = 0; k < value_.size(); ++k) value_[k] = target_[k] * (1.0f - t) + from_[k] * t;
    }

    bool IsRunning() const { return total_ != 0; }
    // The fade has ended clear (toClear) or covered.
    bool IsFinished(bool toClear) const {
        return !IsRunning() && std::fabs(value_[1] - (toClear ? 0.0f : 1.0f)) < 1.1920929e-7f;
    }
    const Value& CurrentValue() const { return value_; }
    const Value& Colour() const { return colour_; }
    int32_t FramesLeft() const { return framesLeft_; }

private:
    FadeController() = default;

    Value value_ = {0, 1, 0};
    Value from_ = {0, 1, 0};
    Value target_ = {0, 1, 0};
    Value colour_ = {};
    int32_t total_ = 0;
    int32_t framesLeft_ = 0;
};

}  // namespace application
