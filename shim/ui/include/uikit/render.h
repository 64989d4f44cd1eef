// The kit's renderer interface as far as the stand-alone text painter uses it: textures made by the
// program's renderer, alpha-only glyph uploads, textured quads drawn in one display bracket, and
// the renderer events the glyph cache listens to. The program implements it on its own device.
#pragma once

#include <cstdint>

#include "uikit/base.h"

namespace uikit {

// x' = m00 x + m01 y + m02 and y' = m10 x + m11 y + m12.
struct Matrix2x3 {
    float m[2][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
};

// The part of the render target a display draws into.
struct Viewport {
    static constexpr uint32_t kScissorValid = 0x4;
    int buf_w = 0, buf_h = 0;
    int left = 0, top = 0, width = 0, height = 0;
    int sc_left = 0, sc_top = 0, sc_width = 0, sc_height = 0;
    float scale = 1.0f, aspect = 1.0f;
    uint32_t flags = 0;
};

enum class ImageFormat : int { none = 0, rgba32 = 1, rgb24 = 2, l8 = 8, a8 = 9 };

// Pixels the kit hands to a texture; rows are pitch bytes apart.
struct ImageView {
    ImageFormat fmt = ImageFormat::none;
    int w = 0, h = 0, pitch = 0;
    const uint8_t* data = nullptr;
};

// The source rectangle [src_l, src_r) x [src_t, src_b) of an image goes to (dst_x, dst_y).
struct UpdateRect {
    int32_t dst_x, dst_y, src_l, src_t, src_r, src_b;
};

// One textured quad: screen rectangle, texture rectangle (0..1) and colour (ARGB).
struct BitmapQuad {
    float l, t, r, b;
    float tl, tt, tr, tb;
    uint32_t argb;
};
static_assert(sizeof(BitmapQuad) == 36);

struct RenderCaps {
    static constexpr uint32_t kAlphaTextures = 0x1000;
    static constexpr uint32_t kRectUpdates = 0x10000;
    uint32_t cap_bits = 0, vertex_formats = 0, blend_modes = 0, max_texture = 0;
};

class Renderer;

// A texture of the program's renderer. Render thread; the last reference may go on any thread.
class Texture : public Object {
public:
    virtual bool init_dynamic(int w, int h, ImageFormat format, int mips, int target_w, int target_h) = 0;
    virtual bool init_image(const ImageView* image, int target_w, int target_h) = 0;
    virtual void update(int level, int count, const UpdateRect* rects, const ImageView* source) = 0;
    virtual Renderer* renderer() = 0;
    virtual bool is_valid() const = 0;
};

// What the renderer tells the kit: 0 end of frame, 1 resources released.
class RenderEventSink {
public:
    static constexpr int kEndOfFrame = 0;
    static constexpr int kResourcesReleased = 1;
    virtual ~RenderEventSink() = default;
    virtual void on_render_event(int event) = 0;
};

// The program's renderer (slot 1). Render thread only.
class Renderer : public Object {
public:
    // ORs the renderer's bits into the zeroed record.
    virtual void caps(RenderCaps& out) = 0;
    // Null when no texture can be made now.
    virtual Ref<Texture> create_texture() = 0;
    // Opens a display bracket that maps [x0, x1] x [y0, y1] onto the viewport.
    virtual void begin_display(uint32_t background_argb, const Viewport& viewport, float x0, float x1, float y0,
                               float y1) = 0;
    virtual void end_display() = 0;
    // Draws quads [start, start + count) of the array with the texture, after the matrix.
    virtual void draw_bitmaps(const BitmapQuad* quads, int size, int start, int count, Texture* texture,
                              const Matrix2x3& matrix) = 0;
    virtual bool add_event_sink(RenderEventSink* sink) = 0;
    virtual void remove_event_sink(RenderEventSink* sink) = 0;
};

}  // namespace uikit
