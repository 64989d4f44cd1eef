// A movie image showing a named render target: the target looked up by name at the first use on
// the render thread, its size as the image's, and its first colour surface bound to the image's
// texture, again after each device reset, until the renderer releases its resources.
#include "ui/gimage_info_named_rt.h"

#include "ui/grenderer_gravn_impl.h"

namespace application {
namespace {

// The back-end's device behind a kit renderer, or null.
vorlin::VrDevice* DeviceOf(uikit::Renderer* renderer) {
    auto* back = dynamic_cast<GRendererGravn*>(renderer);
    return back ? back->GetDevice() : nullptr;
}

}  // namespace

GImageInfoNamedRt::GImageInfoNamedRt(const std::string& renderTargetName) : name_(renderTargetName) {}

GImageInfoNamedRt::~GImageInfoNamedRt() = default;

void GImageInfoNamedRt::LookUp() const {
    if (lookedUp_) return;
    lookedUp_ = true;
    target_ = NamedRTFactory::Instance().GetRenderTarget(name_);
    if (target_) shown_.format = uikit::ImageFormat::rgba32;
}

const uikit::DecodedImage& GImageInfoNamedRt::pixels() const {
    LookUp();
    return shown_;
}

bool GImageInfoNamedRt::HasRenderTarget() const {
    LookUp();
    return static_cast<bool>(target_);
}

int GImageInfoNamedRt::width() const {
    LookUp();
    return target_ ? static_cast<int>(target_->Target().GetWidth()) : 0;
}

int GImageInfoNamedRt::height() const {
    LookUp();
    return target_ ? static_cast<int>(target_->Target().GetHeight()) : 0;
}

// The kit's own handling first; a released renderer also lets the target go.
void GImageInfoNamedRt::on_texture_event(uikit::Renderer* renderer, int event) {
    ImageSourceBase::on_texture_event(renderer, event);
    if (event == uikit::TextureWatcher::kRendererReleased) target_.Reset();
}

bool GImageInfoNamedRt::recreate(uikit::Renderer* renderer) {
    LookUp();
    if (!target_ || !DeviceOf(renderer)) return false;
    return ImageSourceBase::recreate(renderer);
}

// The target's surface, at its own size, as the texture's contents.
bool GImageInfoNamedRt::fill(uikit::Texture& texture) {
    auto* back = dynamic_cast<GTextureGravn*>(&texture);
    if (!target_ || !back || !DeviceOf(texture.renderer())) return false;
    return back->BindEngineTexture(target_->GetTexture(kSurface, kRenderTargetImageSamplerWord), 0, 0);
}

}  // namespace application
