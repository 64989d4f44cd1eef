// Named render targets made on demand by their factory and held weakly while anything draws into
// them.
#include "scene/named_render_target.h"

#include <algorithm>
#include <cmath>

namespace application {

namespace {

// Pixels a scissor reaches past a drawn box, per pixel of the box's own resolution.
constexpr float kDrawnBoxMargin = 2.0f;

}  // namespace

// Works in pixels of the bound target. It asks for a scissor far larger than any target and reads
// back the rectangle the device clipped it to, which gives the target's size. The box is then
// scaled to that size, widened by a margin, rounded outwards and clamped to the target. On true
// the scissor stays set, so the caller must turn it off.
bool ScissorToClipBox(vorlin::platform::DeviceBase& device, const vorlin::ClipBox& box, uint32_t boxWidth) {
    constexpr int kUnclipped = 1 << 24;
    vorlin::DeviceRect rect{kUnclipped, kUnclipped, 0, 0};
    device.SetScissor(&rect);
    // A rectangle that is empty or still at the requested size says nothing about the target, so
    // the scissor goes off and the caller has to treat the whole target as affected.
    if (rect.width <= 0 || rect.height <= 0 || rect.width >= kUnclipped || rect.height >= kUnclipped) {
        device.SetScissor(nullptr);
        return false;
    }
    const float w = static_cast<float>(rect.width), h = static_cast<float>(rect.height);
    // The margin grows with the scale from the box's resolution to the target's: a box drawn 640
    // pixels wide on a target of 1280 gives 2 * ceil(2) = 4 pixels. The lower limit of 1 avoids
    // dividing by zero.
    const float margin = kDrawnBoxMargin * std::ceil(w / static_cast<float>(std::max(boxWidth, 1u)));
    const float left = std::clamp(std::floor((box.minX + 1.0f) * 0.5f * w - margin), 0.0f, w);
    const float right = std::clamp(std::ceil((box.maxX + 1.0f) * 0.5f * w + margin), 0.0f, w);
    // Clip space points up and pixel rows count down, so the top row comes from maxY and the
    // bottom row from minY.
    const float top = std::clamp(std::floor((1.0f - box.maxY) * 0.5f * h - margin), 0.0f, h);
    const float bottom = std::clamp(std::ceil((1.0f - box.minY) * 0.5f * h + margin), 0.0f, h);
    rect = {static_cast<int>(right - left), static_cast<int>(bottom - top), static_cast<int>(left),
            static_cast<int>(top)};
    device.SetScissor(&rect);
    return true;
}

using vorlin::platform::TexturePtr;

NamedRenderTarget::NamedRenderTarget(const RenderTargetDecl& decl, vorlin::platform::RenderTargetPtr target)
    : name_(decl.name),
      index_(decl.index),
      target_(std::move(target)),
      clear_{decl.clearColour, decl.clearDepth, decl.clearStencil, decl.clearFlags},
      keepContents_(decl.keepContents),
      colourFormat_(decl.colourFormat) {}

TexturePtr NamedRenderTarget::GetTexture(uint32_t surface, uint32_t samplerWord) const {
    unseenReaders_ = true;
    return GetTextureForTable(surface, samplerWord);
}

TexturePtr NamedRenderTarget::GetTextureForTable(uint32_t surface, uint32_t samplerWord) const {
    return vorlin::RenderTargetGetTexture(*target_, surface, samplerWord);
}

// The reserve sets aside capacity only; both vectors stay empty until DeclareRenderTarget grows
// them.
NamedRTFactory::NamedRTFactory(Renderer& renderer) {
    decls_.reserve(32);
    live_.reserve(32);
    renderer.AttachHook(*this, kRendererShutdown);
    renderer.AttachHook(*this, kDeviceResetCompleted);
}

NamedRTFactory& NamedRTFactory::Instance() {
    static NamedRTFactory* instance = new NamedRTFactory(Renderer::Instance());
    return *instance;
}

// A reset makes every target afresh, with no contents to rely on.
void NamedRTFactory::OnRendererEvent(uint32_t event) {
    if (event == kRendererShutdown) device_ = nullptr;
    if (event != kDeviceResetCompleted) return;
    for (const auto& weak : live_) {
        if (NamedRenderTargetPtr live = weak.Lock()) {
            // Dropping this flag stops BindForDrawing from skipping the target, and the whole
            // drawn area makes its next clear cover every pixel.
            live->SetHoldsItsClear(false);
            live->SetDrawnArea(vorlin::ClipBox::Whole());
        }
    }
}

void NamedRTFactory::AttachDevice(vorlin::VrDevice* device, uint8_t capabilities) {
    device_ = device;
    capabilities_ = capabilities;
}

// Grows both vectors together so that an index valid for one is valid for the other. Declaring
// index 5 first gives six slots, of which 0 to 4 keep index -1 and yield no target. A target
// already alive keeps the values it was made with.
void NamedRTFactory::DeclareRenderTarget(const RenderTargetDecl& decl) {
    if (decl.index < 0) return;
    names_[decl.name] = decl.index;
    auto index = static_cast<size_t>(decl.index);
    if (index >= decls_.size()) {
        decls_.resize(index + 1);
        live_.resize(index + 1);
    }
    decls_[index] = decl;
}

int32_t NamedRTFactory::FindIndex(const std::string& name) const {
    auto found = names_.find(name);
    return found == names_.end() ? -1 : found->second;
}

NamedRenderTargetPtr NamedRTFactory::LiveTarget(int32_t index) const {
    // This also rejects the -1 that FindIndex returns for an unknown name, so callers pass its
    // result straight in.
    if (index < 1 || static_cast<size_t>(index) >= live_.size()) return {};
    return live_[index].Lock();
}

NamedRenderTargetPtr NamedRTFactory::GetRenderTarget(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= live_.size()) return {};
    if (NamedRenderTargetPtr live = live_[index].Lock()) return live;
    const RenderTargetDecl& decl = decls_[index];
    if (decl.index < 0 || !device_) return {};
    vorlin::platform::RenderTargetPtr target =
        device_->CreateRenderTarget(decl.width, decl.height, decl.surfaceCount, decl.colourFormat, decl.depthFormat);
    if (!target || target->IsNull()) return {};
    target->SetKeepContents(decl.keepContents);
    auto made = vorlin::VrMakeRef<NamedRenderTarget>(decl, std::move(target));
    // Only a weak reference is kept here. The caller must hold the returned pointer, or the target
    // dies and the next request makes a new one.
    live_[index] = vorlin::VrWeakRef<NamedRenderTarget>(*made);
    return made;
}

NamedRenderTargetPtr NamedRTFactory::GetRenderTarget(const std::string& name) {
    int32_t index = FindIndex(name);
    if (index < 1) return {};
    return GetRenderTarget(index);
}

TexturePtr NamedRTFactory::GetTexture(const std::string& name, uint32_t samplerWord) const {
    if (NamedRenderTargetPtr live = LiveTarget(FindIndex(name))) return live->GetTexture(0, samplerWord);
    TexturePtr null;
    vorlin::MakeNullTexturePtr(null);
    return null;
}

TexelInfo NamedRTFactory::GetTargetTexelInfo(int32_t index) const {
    NamedRenderTargetPtr live = LiveTarget(index);
    if (!live) return {1, 1, 0, 0};
    float offset = (capabilities_ & kHalfTexelCapability) ? 0.5f : 0.0f;
    // A live target of 1280 x 720 gives {640, 360, -0.5, 0.5} with the half-texel capability and
    // {640, 360, 0, 0} without it.
    return {static_cast<float>(live->Target().GetWidth()) * 0.5f, static_cast<float>(live->Target().GetHeight()) * 0.5f,
            -offset, offset};
}

bool NamedRTFactory::BindForDrawing(vorlin::VrDevice& device, int32_t index, bool drawsNothing) const {
    NamedRenderTargetPtr live = LiveTarget(index);
    vorlin::platform::DeviceBase* platform = device.Platform();
    if (!live || !platform) return false;
    const bool clears = live->Clear().flags != 0;
    if (drawsNothing && (!clears || live->HoldsItsClear())) return true;
    platform->BindRenderTarget(live->Target());
    const vorlin::ClipBox& drawn = live->DrawnArea();
    if (clears && !drawn.IsEmpty()) {
        // The scissor goes on before the clear so that the clear touches just the drawn part. When
        // the box covers everything or the device reports no size, the clear runs over the whole
        // target.
        const bool part = !CoversClipSquare(drawn) && ScissorToClipBox(*platform, drawn, live->Target().GetWidth());
        platform->Clear(live->Clear());
        if (part) platform->SetScissor(nullptr);
    }
    // The drawn area is emptied only by a clear that includes colour; after a depth or stencil
    // clear alone the old drawing is still there.
    if (clears && (live->Clear().flags & vorlin::kClearColour)) live->SetDrawnArea({});
    live->SetHoldsItsClear(clears && drawsNothing);
    return true;
}

}  // namespace application
