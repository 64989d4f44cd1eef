// The frame's draw list. Scene nodes insert their draw items during the scene update; between
// begin and end scene the renderer calls the table as its draw updater, and it draws every item
// into the render target of its draw method: named targets in ascending index, the screen last.
// A named target whose one reader in the frame is an exact copy onto the whole screen target is
// the exception: its layer is drawn straight onto the screen in the copy's place, the same pixels
// for one full-screen pass less.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/renderer.h"
#include "scene/draw_method.h"

namespace application {

// A draw item: what a node puts into the table every frame. Shared by the node that made it and
// every table entry that holds it.
class SceneDraw : public vorlin::VrRefCountable<SceneDraw, vorlin::VrPlainInt> {
public:
    explicit SceneDraw(DrawMethodPtr method = {}) : method_(std::move(method)) {}

    virtual void Draw(vorlin::VrDevice& device) = 0;
    // The clip-space box its last Draw may have changed; the whole target unless the item knows.
    virtual vorlin::ClipBox LastDrawnArea() const { return vorlin::ClipBox::Whole(); }
    // The named targets its Draw samples this frame, through textures taken with
    // NamedRenderTarget::GetTextureForTable; none unless the item says.
    virtual std::span<const NamedRenderTargetPtr> SampledTargets() const { return {}; }
    // The named target that its Draw copies exactly onto its whole target: every pixel gets the
    // texel of that source under it, unchanged and opaque. Null for every other item.
    virtual NamedRenderTarget* ExactCopySource() const { return nullptr; }

    DrawMethod* Method() const { return method_.Get(); }
    void SetMethod(DrawMethodPtr method) { method_ = std::move(method); }

private:
    DrawMethodPtr method_;
};

using SceneDrawPtr = vorlin::VrRefCountablePtr<SceneDraw>;

class DrawOrderTable final : public FrameUpdater {
public:
    static constexpr int kListCount = 32;
    static constexpr int kPriorityBias = 16;

    DrawOrderTable();

    // Files the item under its method's render-target index and the list priority + 16 (clamped
    // to 0..31), at the back or the front of that list. Items without a method are ignored.
    void Insert(const SceneDrawPtr& draw, int32_t priority, bool atFront = false);
    // Draws the whole table.
    void Update(vorlin::VrDevice& device) override;
    // Draws one layer into whatever target is bound.
    void DrawLayer(vorlin::VrDevice& device, size_t layer);
    // Drops every item; the lists keep their room for the next frame.
    void Clear();

    size_t LayerCount() const { return layerCount_; }
    // The list an item of this priority goes to.
    static int ListOf(int32_t priority);

private:
    // A layer's lists keep their room from frame to frame, so that a frame like the last one
    // allocates nothing to file its items.
    using Layer = std::array<std::vector<SceneDrawPtr>, kListCount>;

    // A named layer drawn onto the screen target in place of the exact copy of its target, with
    // that target's colour clear first; none while `copy` is null.
    struct ScreenStandIn {
        const SceneDraw* copy = nullptr;
        size_t layer = 0;
        vorlin::ClearRecord clear{};
    };

    static bool IsEmpty(const Layer& layer);
    // The frame's stand-in for an exact copy of the screen layer, if one can stand in.
    ScreenStandIn FindScreenStandIn(vorlin::platform::DeviceBase& platform) const;
    // Whether the layer of the copied target can be drawn onto the screen in the copy's place with
    // the same pixels shown: nothing else reads the target this frame or later, it holds nothing
    // but what this frame draws into it, and its items need nothing of their own target or of the
    // targets drawn after it.
    bool CanStandIn(vorlin::platform::DeviceBase& platform, const NamedRenderTarget& copied) const;
    // How many of the frame's items sample the target.
    size_t ReadersOf(const NamedRenderTarget& target) const;
    // Draws the layer's items into the bound target; `target`, when given, is that target, told
    // what each item drew. The stand-in's layer is drawn in place of its copy.
    void DrawItems(vorlin::VrDevice& device, size_t layer, NamedRenderTarget* target, const ScreenStandIn& standIn);

    // The layers made so far; the first layerCount_ are this frame's, the rest empty.
    std::vector<Layer> layers_;
    size_t layerCount_ = 0;
    vorlin::platform::RenderTargetPtr defaultTarget_;
};

using DrawOrderTablePtr = vorlin::VrRefCountablePtr<DrawOrderTable>;

}  // namespace application
