// The victory scene's composite draws: the line's picture drawn as one full-screen quad with the
// shadow or the brightness constants, and the level that falls once the fade starts.
#include "battle/victory/congratulations_node_local.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/vertex_buffer_lock.h"
#include "scene/named_render_target.h"

namespace application {
namespace {

// Clamped addressing, point filtering.
constexpr uint32_t kClampPoint = 0x22200;
// Half the screen in pixels: the texel scale's terms are whole pixels over these.
constexpr float kHalfWidth = 480.0f, kHalfHeight = 270.0f;
// The half-texel offset of devices that apply it to full-screen passes.
constexpr float kHalfTexelX = -1.0f / 960.0f, kHalfTexelY = 1.0f / 540.0f;
constexpr uint32_t kQuadStride = 8;

}  // namespace

CongratulationsComposite::CongratulationsComposite(vorlin::VrDevice& device, const char* method, const Vector& a,
                                                   const Vector& b, const std::string& renderTarget, float fadeStep)
    : SceneDraw(DrawMethodFactory::Instance().GetDrawMethod(method)), vectorA_(a), vectorB_(b), fadeStep_(fadeStep) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    const bool halfTexel = platform && (platform->GetCapsFlags() & NamedRTFactory::kHalfTexelCapability) != 0;
    texelScale_ = {std::floor(kHalfWidth) / kHalfWidth, std::floor(kHalfHeight) / kHalfHeight,
                   halfTexel ? kHalfTexelX : 0.0f, halfTexel ? kHalfTexelY : 0.0f};
    texture_ = NamedRTFactory::Instance().GetTexture(renderTarget, kClampPoint);
    if (platform) {
        quad_ = vorlin::CreateQuadVertexBuffer(*platform);
        const float quad[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
        vorlin::FillVertexBuffer(quad_, quad, sizeof(quad));
    }
}

void CongratulationsComposite::Skip() {
    fading_ = true;
    level_ = std::min(level_, kSkipLevel);
}

void CongratulationsComposite::AdvanceLevel() {
    if (fading_) level_ = std::max(level_ - (level_ > 1.0f ? kHighStep : fadeStep_), 0.0f);
    clampedLevel_ = std::min(level_, 1.0f);
}

void CongratulationsComposite::DrawQuad(vorlin::platform::DeviceBase& device) {
    if (texture_ && !texture_->IsNull()) device.BindTexture(0, *texture_);
    device.BindVertexBuffer(*quad_, kQuadStride);
    device.DrawPrimitive(vorlin::kTriangleStrip, 0, 4);
}

void CongratulationsNode::ShadowDraw::Draw(vorlin::VrDevice& device) {
    AdvanceLevel();
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !quad_ || quad_->IsNull()) return;
    const Vector level = LevelVector();
    platform->SetVertexShaderVectors(0, vectorA_.data(), 1);
    platform->SetVertexShaderVectors(1, texelScale_.data(), 1);
    platform->SetPixelShaderVectors(2, vectorB_.data(), 1);
    platform->SetPixelShaderVectors(3, level.data(), 1);
    DrawQuad(*platform);
}

void CongratulationsNode::BrightnessDraw::Draw(vorlin::VrDevice& device) {
    AdvanceLevel();
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !quad_ || quad_->IsNull()) return;
    const Vector level = LevelVector();
    platform->SetVertexShaderVectors(0, texelScale_.data(), 1);
    platform->SetPixelShaderVectors(1, vectorA_.data(), 1);
    platform->SetPixelShaderVectors(2, vectorB_.data(), 1);
    platform->SetPixelShaderVectors(3, level.data(), 1);
    DrawQuad(*platform);
}

}  // namespace application
