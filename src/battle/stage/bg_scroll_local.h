// Scroll groups and scroll layers of a stage background. A layer gives its panels and object sets
// one shared matrix: the background camera projection with the camera movement scaled by the
// layer's parallax rates, preceded by the layer's own waving and rotation. A layer may also show
// the live battle picture on a screen placed inside the stage.
#pragma once

#include <cstdint>

#include "base/math_util.h"
#include "battle/stage/bg_audience.h"
#include "battle/stage/bg_node_local.h"
#include "engine/device.h"
#include "scene/draw_order_table.h"

namespace application::bg_node_detail {

// One full turn in the 24-bit angle unit of waves and rotations.
inline constexpr int32_t kFullTurn = 16777216;

// A waving of one coordinate of a layer ("XMOVE", "YMOVE").
struct ScrollWave {
    enum Method : int32_t { kNone = 0, kSin = 1, kSawtooth = 2, kTriangle = 3 };

    int32_t method = kNone;
    float amplitude = 0;
    float waveLength = 1;  // frames, at least 1
    float phase = 0;       // degrees, -180..180
    float unused = 0;
    int32_t frame = 0;

    // Reads the table at the index (anything else: no waving).
    static ScrollWave Read(lua_State* L, int index);
    // The offset at the current frame.
    float Value() const;
};

// A rotation of a layer about a centre ("TRANSLATE").
struct ScrollRotation {
    int32_t angle = 0;  // 24-bit fraction of a full turn
    int32_t rate = 0;   // the same unit per frame
    vorlin::Vec3 centre{0, 0, 0};
    vorlin::Matrix4 matrix;

    static ScrollRotation Read(lua_State* L, int index);
    // One frame: the angle moves on by the rate; the matrix follows when it changed.
    void Step();
};

// A group of layers: the background or the foreground of the stage.
class BgScrollGroupNode final : public BgNodeBase {
public:
    void UpdateSceneContents(DrawOrderTable&) override {}
};

// The layer's draw item: when drawn it makes the layer matrix of the frame.
class BgScrollDraw final : public SceneDraw {
public:
    BgScrollDraw(LayerMatrixPtr layer, float rateX, float rateY)
        : layer_(std::move(layer)), rateX_(rateX), rateY_(rateY) {}

    // layer matrix = local x (the background projection with its translation scaled by the rates).
    void Draw(vorlin::VrDevice& device) override;
    // It sets the matrix and draws no pixel.
    vorlin::ClipBox LastDrawnArea() const override { return {}; }
    // The same from a given projection.
    void ComputeLayerMatrix(const ShaderMatrixValue& projection);

    vorlin::Matrix4 local;
    float RateX() const { return rateX_; }
    float RateY() const { return rateY_; }

private:
    LayerMatrixPtr layer_;
    float rateX_;
    float rateY_;
};

// The live battle picture on a quad placed inside the stage.
class BgBattleCaptureScreenDraw final : public SceneDraw {
public:
    static constexpr const char* kMethodName = "bg_battle_screen";

    explicit BgBattleCaptureScreenDraw(const vorlin::Matrix4& placement);

    // Skipped without a vertex buffer or a projection.
    void Draw(vorlin::VrDevice& device) override;
    // Queues the draw at priority 0 in its target's layer; its method is fetched again while the
    // factory could not make it yet.
    void Queue(DrawOrderTable& table);

    const vorlin::Matrix4& Placement() const { return placement_; }
    vorlin::Matrix4 drawn;
    LayerMatrixPtr projection;

private:
    vorlin::Matrix4 placement_;
    vorlin::platform::VertexBufferPtr buffer_;
    vorlin::platform::TexturePtr texture_;
};

class BgScrollNode final : public BgNodeBase, public BattleAudienceDispatcher::Listener {
public:
    // Priority of the layer's own draw item: before everything of its target layer.
    static constexpr int32_t kScrollDrawPriority = -16;

    BgScrollNode(float rateX, float rateY, ScrollWave x, ScrollWave y, ScrollRotation rotation);

    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;
    // Code 0 (stage start, new round) restarts the waves.
    void Notify(int32_t code) override;

    void SetCaptureDraw(vorlin::VrRefCountablePtr<BgBattleCaptureScreenDraw> capture) { capture_ = std::move(capture); }
    BgScrollDraw& ScrollDraw() const { return *scrollDraw_; }
    BgBattleCaptureScreenDraw* CaptureDraw() const { return capture_.Get(); }
    const ScrollWave& WaveX() const { return waveX_; }
    const ScrollWave& WaveY() const { return waveY_; }
    const ScrollRotation& Rotation() const { return rotation_; }

private:
    vorlin::VrRefCountablePtr<BgScrollDraw> scrollDraw_;
    vorlin::VrRefCountablePtr<BgBattleCaptureScreenDraw> capture_;
    ScrollWave waveX_;
    ScrollWave waveY_;
    ScrollRotation rotation_;
};

}  // namespace application::bg_node_detail
