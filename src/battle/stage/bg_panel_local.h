// Panel images: the flat pictures of a stage background (sky, hills, floor), images of the
// stage's panel container drawn with their layer's matrix, each with its own place, scale, blend
// and rounds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/pcs_file_data.h"
#include "battle/stage/bg_node_local.h"
#include "scene/draw_order_table.h"

namespace application::bg_node_detail {

// One image of a panel.
class BgPanelImageDraw final : public SceneDraw {
public:
    BgPanelImageDraw(const vorlin::Matrix4& imageMatrix, int32_t index, int32_t roundMask, int32_t blend)
        : imageMatrix_(imageMatrix), index_(index), roundMask_(roundMask), blend_(blend) {}

    // Constants 0 the image matrix and 4 the layer matrix, then the image's sprites; counts the draw.
    void Draw(vorlin::VrDevice& device) override;
    // The sprites' box as the panel shader places them (the image matrix, then the layer's).
    vorlin::ClipBox LastDrawnArea() const override { return drawnArea_; }

    const vorlin::Matrix4& ImageMatrix() const { return imageMatrix_; }
    int32_t Index() const { return index_; }
    int32_t RoundMask() const { return roundMask_; }
    int32_t Blend() const { return blend_; }
    void SetBlend(int32_t blend) { blend_ = blend; }
    void Bind(vorlin::VrRefCountablePtr<PCSTextureSet> textures, LayerMatrixPtr layer) {
        textures_ = std::move(textures);
        layer_ = std::move(layer);
    }

private:
    vorlin::Matrix4 imageMatrix_;
    int32_t index_;
    int32_t roundMask_;
    int32_t blend_;
    vorlin::VrRefCountablePtr<PCSTextureSet> textures_;
    LayerMatrixPtr layer_;
    vorlin::ClipBox drawnArea_;
};

// The draw-method name of a blend: "bg_panel_blend_" + add, sub, mul, or layer for every other.
std::string PanelMethodName(int32_t blend);

class BgPanelNode final : public BgNodeBase {
public:
    explicit BgPanelNode(vorlin::VrRefCountablePtr<PCSFileData> contents) : contents_(std::move(contents)) {}

    void Append(vorlin::VrRefCountablePtr<BgPanelImageDraw> image) { images_.push_back(std::move(image)); }

    void BuildResource(vorlin::VrDevice& device) override;
    // Busy until the panel textures are filled.
    bool IsBusy() override;
    void UpdateSceneContents(DrawOrderTable& table) override;

    const std::vector<vorlin::VrRefCountablePtr<BgPanelImageDraw>>& Images() const { return images_; }

private:
    vorlin::VrRefCountablePtr<PCSFileData> contents_;
    vorlin::VrRefCountablePtr<PCSTextureSet> textures_;
    std::vector<vorlin::VrRefCountablePtr<BgPanelImageDraw>> images_;
};

}  // namespace application::bg_node_detail
