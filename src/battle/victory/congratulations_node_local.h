// The congratulations node's composite draws: each line's render-target picture brought to the
// screen by one full-screen quad with a shadow pass and a brightness pass, each with a level that,
// once started, falls frame by frame (the colour fade at the end of the scene).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "battle/victory/congratulations_node.h"
#include "scene/draw_order_table.h"

namespace application {

// What both composite draws share: the line's texture, the quad, the texel scale and the fade.
class CongratulationsComposite : public SceneDraw {
public:
    using Vector = std::array<float, 4>;
    // The level a composite starts at, and its step while above 1.
    static constexpr float kStartLevel = 17.72f;
    static constexpr float kHighStep = 0.038f;
    // A skip starts the fade at this level at most.
    static constexpr float kSkipLevel = 0.9f;

    CongratulationsComposite(vorlin::VrDevice& device, const char* method, const Vector& a, const Vector& b,
                             const std::string& renderTarget, float fadeStep);

    // Starts the fade; a skip also brings the level down to 0.9 at most.
    void StartFade() { fading_ = true; }
    void Skip();
    void SetVectorB(const Vector& b) { vectorB_ = b; }
    // One frame of the fade (when started); then the clamped level is refreshed.
    void AdvanceLevel();

    float Level() const { return level_; }
    float ClampedLevel() const { return clampedLevel_; }
    bool IsFading() const { return fading_; }
    const Vector& VectorA() const { return vectorA_; }
    const Vector& VectorB() const { return vectorB_; }
    const Vector& TexelScale() const { return texelScale_; }

protected:
    // Binds the texture and the quad and draws it; the constants are set by the caller first.
    void DrawQuad(vorlin::platform::DeviceBase& device);
    Vector LevelVector() const { return {level_, 0, 0, clampedLevel_}; }

    vorlin::platform::TexturePtr texture_;
    vorlin::platform::VertexBufferPtr quad_;
    Vector texelScale_;
    Vector vectorA_;
    Vector vectorB_;
    float level_ = kStartLevel;
    float clampedLevel_ = 1.0f;
    bool fading_ = false;
    float fadeStep_;
};

class CongratulationsNode::ShadowDraw final : public CongratulationsComposite {
public:
    using CongratulationsComposite::CongratulationsComposite;
    void Draw(vorlin::VrDevice& device) override;
};

class CongratulationsNode::BrightnessDraw final : public CongratulationsComposite {
public:
    using CongratulationsComposite::CongratulationsComposite;
    void Draw(vorlin::VrDevice& device) override;
};

}  // namespace application
