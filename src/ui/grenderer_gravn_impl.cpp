// The UI kit's renderer back-end, in its first, neutral form: no device work yet.
#include "ui/grenderer_gravn_impl.h"

namespace application {

// No capability bits: the record stays as the kit zeroed it.
void GRendererGravnImpl::caps(uikit::RenderCaps&) {}

// No texture can be made without a device.
uikit::Ref<uikit::Texture> GRendererGravnImpl::create_texture() { return nullptr; }

void GRendererGravnImpl::begin_display(uint32_t, const uikit::Viewport&, float, float, float, float) {}

void GRendererGravnImpl::end_display() {}

// Every drawing call is ignored: there is no device to draw on.
void GRendererGravnImpl::set_matrix(const uikit::Matrix2x3&) {}
void GRendererGravnImpl::set_user_matrix(const uikit::Matrix2x3&) {}
void GRendererGravnImpl::set_cxform(const uikit::ColorXform&) {}
void GRendererGravnImpl::push_blend(uikit::BlendMode) {}
void GRendererGravnImpl::pop_blend() {}
void GRendererGravnImpl::set_vertices(const void*, int, uikit::VertexFormat) {}
void GRendererGravnImpl::set_indices(const void*, int, uikit::IndexFormat) {}
void GRendererGravnImpl::release_cached() {}
void GRendererGravnImpl::draw_tri_list(int, int, int, int, int) {}
void GRendererGravnImpl::draw_line_strip(int, int) {}
void GRendererGravnImpl::line_style_off() {}
void GRendererGravnImpl::line_style_color(uint32_t) {}
void GRendererGravnImpl::fill_style_off() {}
void GRendererGravnImpl::fill_style_color(uint32_t) {}
void GRendererGravnImpl::fill_style_bitmap(const uikit::FillTexture&) {}
void GRendererGravnImpl::fill_style_gouraud(int, const uikit::FillTexture*, const uikit::FillTexture*,
                                            const uikit::FillTexture*) {}
void GRendererGravnImpl::draw_bitmaps(const uikit::BitmapQuad*, int, int, int, uikit::Texture*,
                                      const uikit::Matrix2x3&) {}
void GRendererGravnImpl::begin_mask(int) {}
void GRendererGravnImpl::end_mask() {}
void GRendererGravnImpl::disable_mask() {}
void GRendererGravnImpl::release_resources() {}

// Nothing is released or ends a frame here, so no sink is kept.
bool GRendererGravnImpl::add_event_sink(uikit::RenderEventSink*) { return false; }

void GRendererGravnImpl::remove_event_sink(uikit::RenderEventSink*) {}

}  // namespace application
