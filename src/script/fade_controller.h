// The full-screen fade: a three-component value whose second component is the cover level (0
// clear, 1 covered), the pane colour, and the frames left of the running fade. The fade pane node
// draws it and steps it once per frame.
#pragma once

#include <array>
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
        if (total_ == 0) value_ = target;
    }
    // One frame of the running fade.
    void Step() {
        if (framesLeft_ <= 0) return;
        --framesLeft_;
        float done = 1.0f - static_cast<float>(framesLeft_) / static_cast<float>(total_);
        for (size_t k = 0; k < value_.size(); ++k) value_[k] = from_[k] + (target_[k] - from_[k]) * done;
    }

    bool IsRunning() const { return framesLeft_ > 0; }
    // The fade has ended clear (toClear) or covered.
    bool IsFinished(bool toClear) const { return !IsRunning() && value_[1] == (toClear ? 0.0f : 1.0f); }
    const Value& CurrentValue() const { return value_; }
    const Value& Colour() const { return colour_; }
    int32_t FramesLeft() const { return framesLeft_; }

private:
    FadeController() = default;

    Value value_ = {};
    Value from_ = {};
    Value target_ = {};
    Value colour_ = {};
    int32_t total_ = 0;
    int32_t framesLeft_ = 0;
};

}  // namespace application
