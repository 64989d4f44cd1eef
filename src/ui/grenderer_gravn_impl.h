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
    void draw_bitmaps(const uikit::BitmapQuad* quads, int size, int start, int count, uikit::Texture* texture,
                      const uikit::Matrix2x3& matrix) override;
    bool add_event_sink(uikit::RenderEventSink* sink) override;
    void remove_event_sink(uikit::RenderEventSink* sink) override;
};

}  // namespace application
