// The generic full-screen scene nodes themselves: the render-target copy pass, the fade pane with
// its per-frame controller, and the display test pattern.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/renderer.h"
#include "scene/generic_nodes.h"
#include "scene/scene_graph.h"
#include "scene/shader_param.h"

namespace application {

// One quad covering its draw method's render target, sampling up to four source targets, with
// optional shader parameter blocks.
class RTCopyNode final : public SceneNode {
public:
    struct Source {
        NamedRenderTargetPtr target;
        uint32_t samplerWord = 0x22211;
        int32_t surface = 0;
    };

    class CopyDraw final : public SceneDraw {
    public:
        // With a bounding source, only the pixels under what was drawn into it since its clear
        // are copied (none when nothing was): the rest would blend its clear, which changes no
        // shown pixel.
        void Draw(vorlin::VrDevice& device) override;
        std::span<const NamedRenderTargetPtr> SampledTargets() const override { return {sources.data(), sourceCount}; }
        NamedRenderTarget* ExactCopySource() const override {
            return buffer && !buffer->IsNull() ? exactSource.Get() : nullptr;
        }

        vorlin::platform::VertexBufferPtr buffer;
        // The targets its textures show, in binding order.
        std::array<NamedRenderTargetPtr, 4> sources;
        size_t sourceCount = 0;
        // The source when the copy is exact (every pixel of the destination its texel, unchanged).
        NamedRenderTargetPtr exactSource;
        // The one source whose clear the method's blend leaves the destination under; null when
        // the copy covers its whole target.
        NamedRenderTargetPtr boundingSource;
        std::array<float, 4> constant = {1, 1, 0, 0};
        std::array<vorlin::platform::TexturePtr, 4> textures;
        ShaderParamList pixelParams{0, {}};
        ShaderParamList vertexParams{1, {}};
    };

    static SceneNode* Create(LuaStack& stack);

    void CollectPendingFiles(FilePollableSet&) override {}
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;

    const CopyDraw* GetDraw() const { return draw_.Get(); }

private:
    vorlin::VrRefCountablePtr<CopyDraw> draw_;
    float scaleX_ = 1, scaleY_ = 1;
    int32_t priority_ = 0;
    StageCondition condition_ = kAlways;
    DrawMethodPtr method_;
    NamedRenderTargetPtr destination_;
    std::array<Source, 4> sources_;
    ShaderParamList pixelParams_{0, {}};
    ShaderParamList vertexParams_{1, {}};
};

// The full-screen fade pane: draws the fade controller's value with the "fade_pane" method.
class FadePaneNode final : public SceneNode {
public:
    // Steps the fade once per frame on kFrameBegin, unless the game is frozen.
    class Controller final : public RendererHook {
    public:
        explicit Controller(Renderer& renderer);
        static Controller& Instance();
        void OnRendererEvent(uint32_t event) override;
    };

    class PaneDraw final : public SceneDraw {
    public:
        void Draw(vorlin::VrDevice& device) override;

        vorlin::platform::TexturePtr texture;
        vorlin::platform::VertexBufferPtr buffer;
    };

    // Vertex constants: c0 the fade value, c1 the colour, c2 the half-texel offset of a
    // 1280 x 720 screen in clip units (zero on devices without the half-texel bit).
    static constexpr std::array<float, 4> kHalfTexel = {-0.00078125f, 0.0013888889f, 0, 0};

    static SceneNode* Create(LuaStack& stack);

    void CollectPendingFiles(FilePollableSet&) override {}
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;

private:
    vorlin::VrRefCountablePtr<PaneDraw> draw_;
};

// The display test screen: four colour ramps (kind 0) or a white grid with a centre square.
class TestModeNode final : public SceneNode {
public:
    struct Vertex {
        float x, y;
        uint32_t colour;
    };

    class PatternDraw final : public SceneDraw {
    public:
        void Draw(vorlin::VrDevice& device) override;

        vorlin::platform::VertexBufferPtr buffer;
        int32_t testKind = 0;

    private:
        void Quad(vorlin::platform::DeviceBase& device, float left, float top, float right, float bottom,
                  uint32_t colour);
        void Line(vorlin::platform::DeviceBase& device, float x0, float y0, float x1, float y1);
        void Primitive(vorlin::platform::DeviceBase& device, const Vertex* vertices, uint32_t count, uint32_t type);
    };

    explicit TestModeNode(int32_t testKind) : testKind_(testKind) {}
    static SceneNode* Create(LuaStack& stack);

    void CollectPendingFiles(FilePollableSet&) override {}
    void BuildResource(vorlin::VrDevice& device) override;
    void UpdateSceneContents(DrawOrderTable& table) override;

    // The ramp colour of a bar at a step: the bar's full channels carry the step.
    static uint32_t RampColour(uint32_t barColour, uint32_t step);

private:
    int32_t testKind_;
    vorlin::VrRefCountablePtr<PatternDraw> draw_;
};

}  // namespace application
