// Named render targets: off-screen targets that the scene configuration declares by name and
// index. The factory makes a target's device render target the first time something asks for it
// and holds it only weakly, so it lives while scene roots, nodes or draw items hold it. Index 0
// is the device's screen target and never a named target.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/math_util.h"
#include "base/ref_countable.h"
#include "core/renderer.h"
#include "engine/device.h"

namespace application {

struct RenderTargetDecl {
    std::string name;
    int32_t index = -1;  // -1: a slot that was never declared
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t surfaceCount = 0;
    uint32_t colourFormat = 0;
    uint32_t depthFormat = 0;
    uint32_t clearColour = 0xFF000000;
    float clearDepth = 1.0f;
    uint8_t clearStencil = 0;
    uint8_t clearFlags = 0;
    bool keepContents = false;
};

class NamedRenderTarget final : public vorlin::VrRefCountable<NamedRenderTarget, vorlin::VrPlainInt>,
                                public vorlin::VrWeakSupport<NamedRenderTarget> {
public:
    NamedRenderTarget(const RenderTargetDecl& decl, vorlin::platform::RenderTargetPtr target);

    const std::string& Name() const { return name_; }
    int32_t Index() const { return index_; }
    vorlin::platform::RenderTargetBase& Target() const { return *target_; }
    const vorlin::ClearRecord& Clear() const { return clear_; }
    // True while the target holds just what its declared clear leaves: cleared, and nothing drawn
    // into it since. The factory keeps it.
    bool HoldsItsClear() const { return holdsItsClear_; }
    void SetHoldsItsClear(bool holds) { holdsItsClear_ = holds; }
    // The clip-space box outside which the target holds just what its declared clear leaves: empty
    // right after its clear, widened by every draw into it, the whole target while nobody knows
    // (before its first clear, after a device reset, for a target that declares no clear).
    const vorlin::ClipBox& DrawnArea() const { return drawnArea_; }
    void SetDrawnArea(const vorlin::ClipBox& area) { drawnArea_ = area; }
    void AddDrawnArea(const vorlin::ClipBox& area) { drawnArea_.Add(area); }
    // Whether its contents are to outlast the frame (declared `keep_contents`).
    bool KeepsContents() const { return keepContents_; }
    // Its declared colour format id.
    uint32_t ColourFormat() const { return colourFormat_; }
    // The texture over one colour surface with the sampler word, for a reader the draw-order table
    // does not see: from then on the target may be read at any time.
    vorlin::platform::TexturePtr GetTexture(uint32_t surface, uint32_t samplerWord) const;
    // The same texture for a draw item that names this target among its sampled targets in every
    // frame it draws (SceneDraw::SampledTargets): the table then knows each frame's readers.
    vorlin::platform::TexturePtr GetTextureForTable(uint32_t surface, uint32_t samplerWord) const;
    // True once GetTexture handed out a texture: a reader the table does not see may hold it.
    bool HasUnseenReaders() const { return unseenReaders_; }

private:
    std::string name_;
    int32_t index_;
    vorlin::platform::RenderTargetPtr target_;
    vorlin::ClearRecord clear_;
    bool keepContents_;
    uint32_t colourFormat_;
    bool holdsItsClear_ = false;
    mutable bool unseenReaders_ = false;
    vorlin::ClipBox drawnArea_ = vorlin::ClipBox::Whole();
};

using NamedRenderTargetPtr = vorlin::VrRefCountablePtr<NamedRenderTarget>;

// Limits drawing to the pixels of the bound target under a clip-space box drawn at a resolution of
// `boxWidth` pixels across, widened for the rounding to the pixel grid and for the texel a filter
// reads beyond it (as scaled onto the bound target). The bound target's size is that of a scissor
// rectangle the device clips to it; false, with the scissor test off, when the device does not.
bool ScissorToClipBox(vorlin::platform::DeviceBase& device, const vorlin::ClipBox& box, uint32_t boxWidth);

// Whether the box reaches over all of clip space's square.
inline bool CoversClipSquare(const vorlin::ClipBox& box) {
    return box.minX <= -1.0f && box.minY <= -1.0f && box.maxX >= 1.0f && box.maxY >= 1.0f;
}

// {half width, half height, -offset, +offset} of a target; the offset is half a texel where the
// device asks for it.
using TexelInfo = std::array<float, 4>;

class NamedRTFactory final : public RendererHook {
public:
    static constexpr uint8_t kHalfTexelCapability = vorlin::platform::DeviceBase::kCapsHalfTexelOffset;

    explicit NamedRTFactory(Renderer& renderer);
    static NamedRTFactory& Instance();

    // Event 8 forgets the device; a completed device reset leaves no target holding its clear.
    void OnRendererEvent(uint32_t event) override;

    void AttachDevice(vorlin::VrDevice* device, uint8_t capabilities);
    bool HasDevice() const { return device_ != nullptr; }

    void DeclareRenderTarget(const RenderTargetDecl& decl);
    // The index declared under the name, or -1.
    int32_t FindIndex(const std::string& name) const;

    // The live target of the index, made when declared and not alive; null otherwise.
    NamedRenderTargetPtr GetRenderTarget(int32_t index);
    // Null for an unknown name or one mapped to index 0.
    NamedRenderTargetPtr GetRenderTarget(const std::string& name);
    // The texture of surface 0 of the live target of that name; the null texture otherwise. It
    // never makes a target.
    vorlin::platform::TexturePtr GetTexture(const std::string& name, uint32_t samplerWord) const;
    TexelInfo GetTargetTexelInfo(int32_t index) const;
    // Binds the live target of the index and clears it as declared; false when none is alive.
    // For a layer that draws nothing (`drawsNothing`) a target that already holds its clear, or
    // declares none, is left as it is: binding and clearing it would change no pixel. Likewise
    // the clear covers only the part drawn since the last one.
    bool BindForDrawing(vorlin::VrDevice& device, int32_t index, bool drawsNothing = false) const;
    // The live target of the index (never index 0); null when none is alive. It never makes one.
    NamedRenderTargetPtr LiveTarget(int32_t index) const;

private:
    vorlin::VrDevice* device_ = nullptr;
    uint8_t capabilities_ = 0;
    std::map<std::string, int32_t> names_;
    std::vector<RenderTargetDecl> decls_;
    std::vector<vorlin::VrWeakRef<NamedRenderTarget>> live_;
};

}  // namespace application
