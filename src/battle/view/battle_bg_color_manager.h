// The background colour effects: strong moves fade the stage to black, to a dim grey, to red
// monochrome or flash it solid red; the last member's knock-out pulses it between grey and a
// red-tinted grey; the finish effect drives the foreground to black until its UI movie reports
// "eventFnishStop". Once per frame after drawing it writes the stage's colour matrix and the
// foreground and front multipliers into the shader constant blocks of the scene configuration.
// Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/math_util.h"
#include "core/renderer.h"
#include "scene/shader_param.h"

namespace application {

class BattleBGColorManager final : public RendererHook {
public:
    enum class Effect { kBlackout, kGrey, kRedMono, kRedFlash };

    // An effect fades back to the rest colour at this rate per frame: over 32 frames.
    static constexpr float kFadeOutRate = 0.03125f;
    // The last-member pulse changes colour every this many frames.
    static constexpr uint32_t kPulseBit = 16;
    // The sound posted on the script host's sound object when an effect ends.
    static constexpr const char* kEffectEndSound = "black_out_off";
    // The UI event that ends the finish effect.
    static constexpr const char* kFinishStopEvent = "eventFnishStop";

    // The frames of a scripted effect whose argument is absent.
    static constexpr uint32_t kDefaultEffectFrames = 60;
    // The effect that fighters' scripts start through an object method of this name, if any.
    static std::optional<Effect> FindEffectMethod(std::string_view method);

    // The process-wide manager, on the process renderer's after-draw list.
    static BattleBGColorManager& Instance();
    // A manager of its own on the renderer's after-draw list (tests).
    explicit BattleBGColorManager(Renderer& renderer);
    ~BattleBGColorManager() override;

    // The stage colour matrix and the foreground and front multipliers (four floats each). The
    // manager works once the first two are there; the front multiplier is optional. Ends any effect.
    void BindShaderConstants(ShaderParamPtr colorize, ShaderParamPtr fgColormul, ShaderParamPtr frontColormul);
    // Ends every effect, the pulse and the finish; the colour goes back to the identity.
    void Reset();
    // Fades in to the effect's colour, holds it until the frames are over (0 counts as 1), then
    // fades back. Taken over from the current colour; ignored while the finish runs.
    void StartEffect(Effect effect, uint32_t frames);
    // Ends any running effect on the next frame and takes the foreground to black until the finish
    // stop event arrives.
    void StartFinish();
    // The last member's knock-out: the rest colour pulses until the next reset. Ignored while the
    // finish runs.
    void StartLastMemberPulse();

    // The per-frame step (after drawing); nothing while unbound or paused.
    void OnRendererEvent(uint32_t event) override;

    const ShaderParamPtr& Colorize() const { return colorize_; }
    const ShaderParamPtr& FgColormul() const { return fgColormul_; }
    const ShaderParamPtr& FrontColormul() const { return frontColormul_; }
    bool IsFinishRunning() const { return finishRunning_; }

private:
    class FinishListener;
    using StepFunction = void (BattleBGColorManager::*)();

    void StepPulse();
    void StepFadeIn();
    void StepHold();
    void StepRest();
    // Counts the effect's frames down; at the end the colour reached is what the rest fades from.
    void CountDownEffect();
    void PostPendingEndSound();
    vorlin::Matrix4 CurrentColorize() const;
    void WriteColorize(const vorlin::Matrix4& m) const;
    float ForegroundW() const;
    void WriteForeground(float w) const;
    void WriteFront(float w) const;

    std::unique_ptr<FinishListener> finishListener_;
    StepFunction step_ = &BattleBGColorManager::StepRest;
    vorlin::Matrix4 start_;   // M0: what the colour fades from, or back from
    vorlin::Matrix4 target_;  // M1: the effect's colour
    vorlin::Matrix4 hold_;    // M2: the colour the hold leans to
    vorlin::Matrix4 rest_;    // M3: identity, or the pulse colours
    float fadeInRate_ = 0;
    float holdDecay_ = 0;
    float fadeOutRate_ = 0;
    float holdFloor_ = 0;
    float t_ = 1;
    uint32_t framesLeft_ = 0;
    int32_t pulseFrames_ = 0;  // -1 endless
    ShaderParamPtr colorize_;
    ShaderParamPtr fgColormul_;
    ShaderParamPtr frontColormul_;
    bool redFlash_ = false;
    bool bound_ = false;
    bool finishRunning_ = false;
    bool finishStopped_ = false;
    bool endSoundPending_ = false;
};

}  // namespace application
