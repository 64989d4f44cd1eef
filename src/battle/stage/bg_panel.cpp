// Panel images: building, round tests and drawing.
#include "battle/stage/bg_audience.h"
#include "battle/stage/bg_panel_local.h"
#include "battle/view/shader_blocks.h"
#include "scene/named_render_target.h"

namespace application::bg_node_detail {
namespace {

constexpr const char* kPanelMethodPrefix = "bg_panel_blend_";
// Indexed by the blend value: 1 gives add, 2 sub and 3 mul, while 0 and 4 both give layer.
constexpr std::array<const char*, 5> kPanelMethodSuffix = {"layer", "add", "sub", "mul", "layer"};

}  // namespace

std::string PanelMethodName(int32_t blend) {
    // A blend outside 0 to 4, such as -1 or 5, would index past the table, so it takes the layer
    // entry instead.
    const bool listed = blend >= 0 && blend < static_cast<int32_t>(kPanelMethodSuffix.size());
    return std::string(kPanelMethodPrefix) + kPanelMethodSuffix[listed ? blend : kBlendLayer];
}

void BgPanelImageDraw::Draw(vorlin::VrDevice& device) {
    // Reset before the early return, so a skipped draw doesn't leave the previous draw's box
    // behind.
    drawnArea_ = {};
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || !textures_ || !layer_) return;
    const vorlin::Matrix4 layer = battle_detail::ReadMatrix(*layer_);
    platform->SetVertexShaderMatrices(0, &imageMatrix_.m[0][0], 1);
    platform->SetVertexShaderMatrices(4, &layer.m[0][0], 1);
    drawnArea_ =
        textures_->DrawImage(device, static_cast<uint32_t>(index_), vorlin::MatrixMultiply(imageMatrix_, layer));
    ++DrawCounts().panels;
}

// Images must be appended before this runs, as the loop below is what gives them textures, layer
// matrix and draw method.
void BgPanelNode::BuildResource(vorlin::VrDevice&) {
    if (BgNodeBase* layer = ParentNode()) {
        side_ = layer->Side();
        layerMatrix_ = layer->LayerMatrix();
        roundMask_ = CombineRoundMasks(roundMask_, layer->RoundMask());
        // Blend passes down from layer to panel to image, so this must be settled before the loop.
        // An image's own blend wins; once filled in, it is kept on a later build.
        if (blend_ == kBlendUndefined) blend_ = layer->Blend();
    }
    if (contents_) textures_ = contents_->AcquireTextureSet();
    DrawMethodFactory& methods = DrawMethodFactory::Instance();
    const int32_t foreground = NamedRTFactory::Instance().FindIndex(kForegroundTarget);
    for (auto& image : images_) {
        if (image->Blend() == kBlendUndefined) image->SetBlend(blend_);
        image->Bind(textures_, layerMatrix_);
        const std::string name = PanelMethodName(image->Blend());
        image->SetMethod(side_ == kSideForeground ? methods.GetDrawMethodForTarget(name, foreground)
                                                  : methods.GetDrawMethod(name));
    }
}

// Also busy while no texture set has been taken, as before BuildResource.
bool BgPanelNode::IsBusy() { return !textures_ || textures_->GetFillStatus() != pcsdata_detail::kFillDone; }

void BgPanelNode::UpdateSceneContents(DrawOrderTable& table) {
    // The panel's rounds gate all its images; an image must then pass its own mask too.
    if (!IsRoundShown(roundMask_)) return;
    for (const auto& image : images_)
        if (IsRoundShown(image->RoundMask())) table.Insert(image, 0);
}

}  // namespace application::bg_node_detail
