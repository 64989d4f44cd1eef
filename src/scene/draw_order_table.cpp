// The frame's draw list: inserting draw items and drawing them target by target, the screen last.
#include "scene/draw_order_table.h"

#include <algorithm>

namespace application {

namespace {

// Files draw items by layer, the render-target index of their method, then by priority list, and
// plays them back in that order. Update draws layers 1 upward into named targets and layer 0 into
// the default target last. Before that it looks in layer 0 for a copy whose source layer can be
// drawn straight onto the screen; the loop then skips that layer and DrawItems draws it where the
// copy stood. Items stay filed until Clear, so a second Update without it draws them again.
constexpr vorlin::ClearRecord kScreenClear{0xff000000u, 1.0f, 0, vorlin::kClearColour};
constexpr uint32_t kDepthCompareBits = 7;
constexpr uint32_t kDepthWriteBit = 0x10;

// Whether the method's draws neither test nor write depth or stencil: they draw the same into any
// target of their size, whatever its depth and stencil buffers hold.
bool IgnoresDepthAndStencil(const DrawMethod& method) {
    const vorlin::DepthState depth = method.GetDepthState();
    // The depth-write bit sits in the colour write word, not in the depth state, so both are
    // checked: 0xf can pass, 0x1f cannot.
    return (depth.first & kDepthCompareBits) == 0 && depth.second == 0 && !(method.ColourWriteWord() & kDepthWriteBit);
}

}  // namespace

DrawOrderTable::DrawOrderTable()
    : defaultTarget_(vorlin::platform::NullResourceFactoryImpl::Instance().GetNullRenderTarget()) {
    layers_.reserve(64);
}

int DrawOrderTable::ListOf(int32_t priority) {
    // Widened to 64 bits so that a priority near the int32 limit cannot overflow. Priority 5 gives
    // list 21, -20 gives 0 and 100 gives 31.
    return static_cast<int>(std::clamp<int64_t>(int64_t{priority} + kPriorityBias, 0, kListCount - 1));
}

void DrawOrderTable::Insert(const SceneDrawPtr& draw, int32_t priority, bool atFront) {
    if (!draw || !draw->Method()) return;
    auto layer = static_cast<size_t>(static_cast<uint32_t>(draw->Method()->TargetIndex()));
    if (layer >= layers_.size()) layers_.resize(layer + 1);
    // A first item for target 5 makes the count 6; layers 0 to 4 are then visited too, though
    // empty.
    layerCount_ = std::max(layerCount_, layer + 1);
    auto& list = layers_[layer][ListOf(priority)];
    // Front insertion reverses arrival order: A then B, both at the front of one list, draw as B,
    // A.
    list.insert(atFront ? list.begin() : list.end(), draw);
}

void DrawOrderTable::Clear() {
    for (size_t i = 0; i < layerCount_; ++i)
        for (auto& list : layers_[i]) list.clear();
    layerCount_ = 0;
}

void DrawOrderTable::Update(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform) return;
    if (layerCount_ == 0) {
        platform->BindRenderTarget(*defaultTarget_);
        platform->Clear(kScreenClear);
        return;
    }
    NamedRTFactory& targets = NamedRTFactory::Instance();
    const ScreenStandIn standIn = FindScreenStandIn(*platform);
    for (size_t i = 1; i < layerCount_; ++i) {
        // The skipped target is neither bound nor drawn this frame, which is harmless only because
        // CanStandIn found the replaced copy to be its sole reader.
        if (standIn.copy && i == standIn.layer) continue;
        const auto index = static_cast<int32_t>(i);
        if (targets.BindForDrawing(device, index, IsEmpty(layers_[i])))
            DrawItems(device, i, targets.LiveTarget(index).Get(), {});
    }
    // The loop may leave a named target bound, so the screen is bound again even when layer 0 has
    // no items.
    platform->BindRenderTarget(*defaultTarget_);
    DrawItems(device, 0, nullptr, standIn);
}

bool DrawOrderTable::IsEmpty(const Layer& layer) {
    return std::all_of(layer.begin(), layer.end(), [](const auto& list) { return list.empty(); });
}

DrawOrderTable::ScreenStandIn DrawOrderTable::FindScreenStandIn(vorlin::platform::DeviceBase& platform) const {
    if (layerCount_ < 2) return {};
    for (const auto& list : layers_[0]) {
        for (const SceneDrawPtr& draw : list) {
            const NamedRenderTarget* copied = draw->ExactCopySource();
            if (!copied || !CanStandIn(platform, *copied)) continue;
            const vorlin::ClearRecord& clear = copied->Clear();
            return {draw.Get(),
                    static_cast<size_t>(copied->Index()),
                    {clear.colour, clear.depth, clear.stencil, vorlin::kClearColour}};
        }
    }
    return {};
}

bool DrawOrderTable::CanStandIn(vorlin::platform::DeviceBase& platform, const NamedRenderTarget& copied) const {
    // A negative index becomes 0 and fails the test for a named layer below.
    const auto index = static_cast<size_t>(std::max(copied.Index(), 0));
    NamedRTFactory& targets = NamedRTFactory::Instance();
    if (index < 1 || index >= layerCount_ || targets.LiveTarget(copied.Index()).Get() != &copied) return false;
    // Nothing but this frame's clear and items: none kept from earlier frames, none read later.
    if (!(copied.Clear().flags & vorlin::kClearColour) || copied.KeepsContents() || copied.HasUnseenReaders())
        return false;
    // The screen target must be its like: the same size and colour format, one surface, and no
    // depth or stencil buffer that the layer's items could have used.
    const vorlin::platform::RenderTargetBase& surface = copied.Target();
    uint32_t width = 0, height = 0, format = 0;
    if (surface.GetSurfaceCount() != 1 || surface.HasDepth() || !platform.GetScreenTargetSize(width, height) ||
        width != surface.GetWidth() || height != surface.GetHeight() || !platform.GetScreenTargetFormat(format) ||
        format != copied.ColourFormat())
        return false;
    // The one reader allowed is the copy itself; a second would sample a target that was not drawn
    // this frame.
    if (ReadersOf(copied) != 1) return false;
    // The layer is drawn after the layers that follow it now: none of them may be what it reads.
    for (const auto& list : layers_[index]) {
        for (const SceneDrawPtr& draw : list) {
            if (draw->Method() && !IgnoresDepthAndStencil(*draw->Method())) return false;
            // An item in layer 2 that samples target 3 normally runs before layer 3 is drawn;
            // moved to the screen pass, it would see the new contents instead.
            for (const NamedRenderTargetPtr& sampled : draw->SampledTargets())
                if (sampled && static_cast<size_t>(std::max(sampled->Index(), 0)) > index) return false;
        }
    }
    for (size_t later = index + 1; later < layerCount_; ++later) {
        NamedRenderTargetPtr target = targets.LiveTarget(static_cast<int32_t>(later));
        if (target && target->HasUnseenReaders()) return false;
    }
    return true;
}

size_t DrawOrderTable::ReadersOf(const NamedRenderTarget& target) const {
    size_t readers = 0;
    for (size_t i = 0; i < layerCount_; ++i) {
        for (const auto& list : layers_[i]) {
            for (const SceneDrawPtr& draw : list) {
                const auto sampled = draw->SampledTargets();
                // Counts items, not uses: an item that lists the target twice adds one.
                readers += static_cast<size_t>(std::any_of(
                    sampled.begin(), sampled.end(), [&](const auto& source) { return source.Get() == &target; }));
            }
        }
    }
    return readers;
}

void DrawOrderTable::DrawLayer(vorlin::VrDevice& device, size_t layer) { DrawItems(device, layer, nullptr, {}); }

void DrawOrderTable::DrawItems(vorlin::VrDevice& device, size_t layer, NamedRenderTarget* target,
                               const ScreenStandIn& standIn) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || layer >= layerCount_) return;
    int32_t last = -1;
    for (auto& list : layers_[layer]) {
        for (const SceneDrawPtr& draw : list) {
            // Tested before the method, so the copy itself is never drawn. The clear may wipe
            // earlier screen items because the copy would have covered every pixel anyway.
            if (draw.Get() == standIn.copy) {
                platform->Clear(standIn.clear);
                DrawItems(device, standIn.layer, nullptr, {});
                // The nested call applied methods of its own, so the next item must apply its
                // method again.
                last = -1;
                continue;
            }
            const DrawMethod* method = draw->Method();
            if (!method) continue;
            int32_t id = method->MethodId();
            // Neighbours with the same method share one Apply: ids 3, 3, 5 apply twice.
            if (id != last && id >= 1) method->Apply(*platform);
            draw->Draw(device);
            if (target) target->AddDrawnArea(draw->LastDrawnArea());
            last = id;
        }
    }
}

}  // namespace application
