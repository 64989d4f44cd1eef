// The background colour effects: fade-in, hold and rest steps, the last-member pulse and the
// finish effect, and the constants they write.
#include "battle/view/battle_bg_color_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "battle/view/shader_blocks.h"
#include "core/game_pause.h"
#include "script/script_tables.h"
#include "ui/gfx_dispatcher.h"

namespace application {

namespace {

using battle_detail::Float4Block;
using battle_detail::KeptFloat4Block;
using battle_detail::KeptMatrixBlock;
using battle_detail::MatrixBlock;
using vorlin::Matrix4;

// The grey of the grey effect and of the pulse: every channel takes the luminance.
const Matrix4 kGrey = {{{0.299f, 0.299f, 0.299f, 0}, {0.587f, 0.587f, 0.587f, 0}, {0.114f, 0.114f, 0.114f, 0}, {0, 0, 0, 1}}};
// The red monochrome: the luminance-like sum goes to red alone.
const Matrix4 kRedMono = {{{1, 0, 0, 0}, {1, 0, 0, 0}, {0.5f, 0, 0, 0}, {0, 0, 0, 1}}};
// The red flash: solid red whatever the colour.
const Matrix4 kRedFlash = {{{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}}};
const Matrix4 kBlack = vorlin::MatrixScaling(0, 0, 0);
// The pulse's other colour: the grey with green and blue at a quarter.
const Matrix4 kRedTintedGrey = vorlin::MatrixMultiply(kGrey, vorlin::MatrixScaling(1, 0.25f, 0.25f));

// What an effect fades to (target), what its hold leans to (hold) and how fast it fades in.
struct EffectColours {
    Matrix4 target;
    Matrix4 hold;
    float fadeInRate;
};

const EffectColours& ColoursOf(BattleBGColorManager::Effect effect) {
    static const EffectColours kTable[] = {
        {kBlack, kBlack, 0.0625f},
        {kGrey, vorlin::MatrixMultiply(kGrey, vorlin::MatrixScaling(0.5f, 0.5f, 0.5f)), 0.125f},
        {kRedMono, vorlin::MatrixMultiply(kRedMono, kBlack), 0.125f},
        {kRedFlash, vorlin::MatrixMultiply(kRedFlash, kBlack), 1.0f},
    };
    return kTable[static_cast<int>(effect)];
}

// The object methods through which fighters' scripts start the effects.
struct EffectMethod {
    const char* method;
    BattleBGColorManager::Effect effect;
};
constexpr EffectMethod kEffectMethods[] = {
    {"Opt_15", BattleBGColorManager::Effect::kBlackout},
    {"Opt_16", BattleBGColorManager::Effect::kGrey},
    {"Opt_65", BattleBGColorManager::Effect::kRedMono},
    {"Opt_66", BattleBGColorManager::Effect::kRedFlash},
};

// The finish: the foreground falls to black at this rate per frame and comes back at the other
// once the finish has stopped.
constexpr float kFinishFallRate = 0.25f;
constexpr float kFinishRiseRate = 0.03125f;
// The hold keeps t at 1 in every effect.
constexpr float kHoldFloor = 1.0f;
// A reset fades whatever is left back at once.
constexpr float kResetFadeOutRate = 1.0f;

float Clamp01(float x) { return vorlin::Clamp(x, 0, 1); }

// a x t + b x (1 - t), entry by entry.
Matrix4 Blend(const Matrix4& a, const Matrix4& b, float t) {
    Matrix4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.m[i][j] = a.m[i][j] * t + b.m[i][j] * (1 - t);
    return out;
}

}  // namespace

// Hears the UI event that ends the finish effect.
class BattleBGColorManager::FinishListener final : public GFX_dispatcherHook {
public:
    explicit FinishListener(BattleBGColorManager& manager) : manager_(manager) { JoinUIEvents(); }

    void Dispatch(const char* name, const GFX_Value*, int) override {
        if (name && std::strcmp(name, kFinishStopEvent) == 0) manager_.finishStopped_ = true;
    }

private:
    BattleBGColorManager& manager_;
};

std::optional<BattleBGColorManager::Effect> BattleBGColorManager::FindEffectMethod(std::string_view method) {
    for (const EffectMethod& entry : kEffectMethods)
        if (method == entry.method) return entry.effect;
    return std::nullopt;
}

BattleBGColorManager& BattleBGColorManager::Instance() {
    static BattleBGColorManager instance(Renderer::Instance());
    return instance;
}

// The UI listener list is made first, so that at exit it outlives a finish listener still held.
BattleBGColorManager::BattleBGColorManager(Renderer& renderer) {
    GFX_dispatcherHook::HookList();
    renderer.AttachHook(*this, kAfterDraw);
}

BattleBGColorManager::~BattleBGColorManager() = default;

void BattleBGColorManager::BindShaderConstants(ShaderParamPtr colorize, ShaderParamPtr fgColormul,
                                               ShaderParamPtr frontColormul) {
    colorize_ = MatrixBlock(colorize) ? std::move(colorize) : ShaderParamPtr();
    fgColormul_ = Float4Block(fgColormul) ? std::move(fgColormul) : ShaderParamPtr();
    frontColormul_ = Float4Block(frontColormul) ? std::move(frontColormul) : ShaderParamPtr();
    bound_ = colorize_ && fgColormul_;
    Reset();
}

void BattleBGColorManager::Reset() {
    if (!colorize_) return;
    PostPendingEndSound();
    framesLeft_ = 0;
    t_ = 0;
    pulseFrames_ = 0;
    fadeOutRate_ = kResetFadeOutRate;
    step_ = &BattleBGColorManager::StepRest;
    rest_ = start_ = Matrix4{};
    WriteColorize(Matrix4{});
    finishRunning_ = finishStopped_ = false;
    finishListener_.reset();
    redFlash_ = false;
}

void BattleBGColorManager::StartEffect(Effect effect, uint32_t frames) {
    if (finishRunning_ || !colorize_) return;
    const EffectColours& colours = ColoursOf(effect);
    endSoundPending_ = true;
    framesLeft_ = std::max<uint32_t>(frames, 1);
    start_ = CurrentColorize();
    target_ = colours.target;
    hold_ = colours.hold;
    fadeInRate_ = colours.fadeInRate;
    step_ = &BattleBGColorManager::StepFadeIn;
    holdDecay_ = 0;
    holdFloor_ = kHoldFloor;
    fadeOutRate_ = kFadeOutRate;
    if (effect == Effect::kRedFlash) redFlash_ = true;
}

void BattleBGColorManager::StartFinish() {
    finishRunning_ = true;
    finishListener_ = std::make_unique<FinishListener>(*this);
    rest_ = Matrix4{};
    pulseFrames_ = 0;
    framesLeft_ = framesLeft_ < 2 ? framesLeft_ : 1;
}

void BattleBGColorManager::StartLastMemberPulse() {
    if (!finishRunning_) pulseFrames_ = -1;
}

void BattleBGColorManager::OnRendererEvent(uint32_t) {
    if (!bound_ || GamePause::Instance().IsFrozen()) return;
    StepPulse();
    (this->*step_)();
    if (finishStopped_) finishListener_.reset();
}

// An endless pulse counts down from -1 without end (wrapping, never reaching 0); the colour
// follows bit 4 of the count.
void BattleBGColorManager::StepPulse() {
    if (pulseFrames_ == 0) {
        rest_ = Matrix4{};
        return;
    }
    const uint32_t count = static_cast<uint32_t>(pulseFrames_) - 1;
    pulseFrames_ = static_cast<int32_t>(count);
    rest_ = (count & kPulseBit) ? kRedTintedGrey : kGrey;
}

void BattleBGColorManager::StepFadeIn() {
    if (redFlash_) WriteFront(0);
    t_ = Clamp01(t_ + fadeInRate_);
    WriteColorize(Blend(target_, start_, t_));
    WriteForeground(1 - t_);
    if (t_ >= 1) step_ = &BattleBGColorManager::StepHold;
    CountDownEffect();
}

void BattleBGColorManager::StepHold() {
    t_ = std::min(std::max(t_ - holdDecay_, holdFloor_), 1.0f);
    WriteColorize(Blend(target_, hold_, t_));
    WriteForeground(1 - t_);
    CountDownEffect();
}

// Fades back to the rest colour; the finish moves the foreground on its own.
void BattleBGColorManager::StepRest() {
    t_ = Clamp01(t_ - fadeOutRate_);
    WriteColorize(Blend(start_, rest_, t_));
    if (finishRunning_) {
        const float w = ForegroundW();
        WriteForeground(Clamp01(finishStopped_ ? w + kFinishRiseRate : w - kFinishFallRate));
    } else {
        WriteForeground(1 - t_);
    }
    WriteFront(1);
    redFlash_ = false;
}

void BattleBGColorManager::CountDownEffect() {
    if (framesLeft_ != 0) --framesLeft_;
    if (framesLeft_ != 0) return;
    start_ = CurrentColorize();
    step_ = &BattleBGColorManager::StepRest;
    PostPendingEndSound();
}

void BattleBGColorManager::PostPendingEndSound() {
    if (!endSoundPending_) return;
    endSoundPending_ = false;
    PostScriptSoundEvent(kEffectEndSound);
}

Matrix4 BattleBGColorManager::CurrentColorize() const {
    const SceneShaderMatrix* block = KeptMatrixBlock(colorize_);
    return block ? battle_detail::ReadMatrix(*block) : Matrix4{};
}

void BattleBGColorManager::WriteColorize(const Matrix4& m) const {
    if (SceneShaderMatrix* block = KeptMatrixBlock(colorize_)) battle_detail::WriteMatrix(*block, m);
}

float BattleBGColorManager::ForegroundW() const {
    const SceneShaderFloat4* block = KeptFloat4Block(fgColormul_);
    return block ? block->value[3] : 1.0f;
}

void BattleBGColorManager::WriteForeground(float w) const {
    if (SceneShaderFloat4* block = KeptFloat4Block(fgColormul_)) block->value = {1, 1, 1, w};
}

// The front multiplier is optional: without it nothing is written.
void BattleBGColorManager::WriteFront(float w) const {
    if (SceneShaderFloat4* block = KeptFloat4Block(frontColormul_)) block->value = {1, 1, 1, w};
}

}  // namespace application
