// The UI kit's renderer back-end, in its first, neutral form: no device work yet.
#include "ui/grenderer_gravn_impl.h"

namespace application {

// No capability bits: the record stays as the kit zeroed it.
void GRendererGravnImpl::caps(uikit::RenderCaps&) {}

// No texture can be made without a device.
uikit::Ref<uikit::Texture> GRendererGravnImpl::create_texture() { return nullptr; }

void GRendererGravnImpl::begin_display(uint32_t, const uikit::Viewport&, float, float, float, float) {}

void GRendererGravnImpl::end_display() {}

void GRendererGravnImpl::draw_bitmaps(const uikit::BitmapQuad*, int, int, int, uikit::Texture*,
                                      const uikit::Matrix2x3&) {}

// Nothing is released or ends a frame here, so no sink is kept.
bool GRendererGravnImpl::add_event_sink(uikit::RenderEventSink*) { return false; }

void GRendererGravnImpl::remove_event_sink(uikit::RenderEventSink*) {}

}  // namespace application
