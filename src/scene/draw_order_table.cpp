#include "scene/draw_order_table.h"

#include <algorithm>

namespace application {

namespace {
constexpr vorlin::ClearRecord kScreenClear{0xff000000u, 1.0f, 0, vorlin::kClearColour};
}

DrawOrderTable::DrawOrderTable()
    : defaultTarget_(vorlin::platform::NullResourceFactoryImpl::Instance().GetNullRenderTarget()) {
    layers_.reserve(64);
}

int DrawOrderTable::ListOf(int32_t priority) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{priority} + kPriorityBias, 0, kListCount - 1));
}

void DrawOrderTable::Insert(const SceneDrawPtr& draw, int32_t priority, bool atFront) {
    if (!draw || !draw->Method()) return;
    auto layer = static_cast<size_t>(static_cast<uint32_t>(draw->Method()->TargetIndex()));
    if (layer >= layers_.size()) layers_.resize(layer + 1);
    auto& list = layers_[layer][ListOf(priority)];
    if (atFront)
        list.push_front(draw);
    else
        list.push_back(draw);
}

void DrawOrderTable::Update(vorlin::VrDevice& device) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform) return;
    if (layers_.empty()) {
        platform->BindRenderTarget(*defaultTarget_);
        platform->Clear(kScreenClear);
        return;
    }
    NamedRTFactory& targets = NamedRTFactory::Instance();
    for (size_t i = 1; i < layers_.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        if (targets.BindForDrawing(device, index, IsEmpty(layers_[i])))
            DrawItems(device, i, targets.LiveTarget(index).Get());
    }
    platform->BindRenderTarget(*defaultTarget_);
    DrawLayer(device, 0);
}

bool DrawOrderTable::IsEmpty(const Layer& layer) {
    return std::all_of(layer.begin(), layer.end(), [](const auto& list) { return list.empty(); });
}

void DrawOrderTable::DrawLayer(vorlin::VrDevice& device, size_t layer) { DrawItems(device, layer, nullptr); }

void DrawOrderTable::DrawItems(vorlin::VrDevice& device, size_t layer, NamedRenderTarget* target) {
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!platform || layer >= layers_.size()) return;
    int32_t last = -1;
    for (auto& list : layers_[layer]) {
        for (const SceneDrawPtr& draw : list) {
            const DrawMethod* method = draw->Method();
            if (!method) continue;
            int32_t id = method->MethodId();
            if (id != last && id >= 1) method->Apply(*platform);
            draw->Draw(device);
            if (target) target->AddDrawnArea(draw->LastDrawnArea());
            last = id;
        }
    }
}

}  // namespace application
