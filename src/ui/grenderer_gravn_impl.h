// The UI kit's renderer back-end, in its first, neutral form: no device work yet.
#pragma once

#include "uikit/render.h"

namespace application {

// The kit draws every movie through it (the loader's render slot). Until it draws on the engine's
// device it reports no capabilities, makes no textures and ignores every draw call, so movies
// load and play but show nothing.
class GRendererGravnImpl final : public uikit::Renderer {
public:
    void caps(uikit::RenderCaps& out) override;
    uikit::Ref<uikit::Texture> create_texture() override;
    void begin_display(uint32_t background_argb, const uikit::Viewport& viewport, float x0, float x1, float y0,
                       float y1) override;
    void end_display() override;
    void set_matrix(const uikit::Matrix2x3& matrix) override;
    void set_user_matrix(const uikit::Matrix2x3& matrix) override;
    void set_cxform(const uikit::ColorXform& cxform) override;
    void push_blend(uikit::BlendMode mode) override;
    void pop_blend() override;
    void set_vertices(const void* vertices, int count, uikit::VertexFormat format) override;
    void set_indices(const void* indices, int count, uikit::IndexFormat format) override;
    void release_cached() override;
    void draw_tri_list(int base, int min, int count, int start, int tris) override;
    void draw_line_strip(int base, int lines) override;
    void line_style_off() override;
    void line_style_color(uint32_t argb) override;
    void fill_style_off() override;
    void fill_style_color(uint32_t argb) override;
    void fill_style_bitmap(const uikit::FillTexture& fill) override;
    void fill_style_gouraud(int type, const uikit::FillTexture* t0, const uikit::FillTexture* t1,
                            const uikit::FillTexture* t2) override;
    void draw_bitmaps(const uikit::BitmapQuad* quads, int size, int start, int count, uikit::Texture* texture,
                      const uikit::Matrix2x3& matrix) override;
    void begin_mask(int mode) override;
    void end_mask() override;
    void disable_mask() override;
    void release_resources() override;
    bool add_event_sink(uikit::RenderEventSink* sink) override;
    void remove_event_sink(uikit::RenderEventSink* sink) override;
};

}  // namespace application
