// The kit's renderer interface: what the program's renderer back-end implements on its own
// device and the kit draws movies and texts through. Textures made by the renderer (with the
// watchers that hear when their data is lost), display brackets, matrices and colour transforms,
// blend modes, triangle lists and line strips in solid or bitmap fills, textured quads, stencil
// masks, and the renderer events the kit listens to. Render thread only.
#pragma once

#include <cstdint>

#include "uikit/base.h"
#include "uikit/geom.h"

namespace uikit {

enum class ImageFormat : int { none = 0, rgba32 = 1, rgb24 = 2, l8 = 8, a8 = 9, dxt1 = 10, dxt3 = 11, dxt5 = 12 };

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

// Vertices: 1 two i16 (x, y); 3 adds an ARGB colour; 4 adds a colour and a factor colour.
enum class VertexFormat : int { xy16 = 1, xy16_argb = 3, xy16_argb_factor = 4 };
enum class IndexFormat : int { u16 = 1, u32 = 2 };

enum class BlendMode : int {
    none = 0,
    normal,
    layer,
    multiply,
    screen,
    lighten,
    darken,
    difference,
    add,
    subtract,
    invert,
    alpha,
    erase,
    overlay,
    hardlight
};

// What a renderer can do. The renderer ORs its bits into a zeroed record; a vertex format or a
// blend mode is supported when the bit of its number is set.
struct RenderCaps {
    static constexpr uint32_t kStencilMasks = 0x100;
    static constexpr uint32_t kAlphaTextures = 0x1000;
    static constexpr uint32_t kRectUpdates = 0x10000;
    uint32_t cap_bits = 0, vertex_formats = 0, blend_modes = 0, max_texture = 0;

    static constexpr uint32_t vertex_format_bit(VertexFormat format) { return 1u << static_cast<int>(format); }
    static constexpr uint32_t blend_bit(BlendMode mode) { return 1u << static_cast<int>(mode); }
};

class Renderer;
class Texture;

// A bitmap fill: the texture, the matrix from vertex units as sent (1/16 px) to texels, the
// wrap (kClamp, else repeat) and the sampling (kPoint, else linear).
struct FillTexture {
    static constexpr int kClamp = 1, kRepeat = 0;
    static constexpr int kPoint = 0, kLinear = 1;
    Texture* texture = nullptr;
    Matrix2x3 to_texels;
    int wrap = kClamp;
    int sample = kLinear;
};

// Hears what happens to a texture's data. The program calls it: on_texture_event with 0 data
// changed, 1 data lost, 2 renderer released; recreate to have the watcher fill the texture again.
class TextureWatcher {
public:
    static constexpr int kDataChanged = 0;
    static constexpr int kDataLost = 1;
    static constexpr int kRendererReleased = 2;
    virtual ~TextureWatcher() = default;
    virtual void on_texture_event(Renderer* renderer, int event) = 0;
    // Fills the texture again; false when it cannot.
    virtual bool recreate(Renderer* renderer) = 0;
};

// A texture of the program's renderer. Render thread; the last reference may go on any thread.
class Texture : public Object {
public:
    virtual bool init_dynamic(int w, int h, ImageFormat format, int mips, int target_w, int target_h) = 0;
    virtual bool init_image(const ImageView* image, int target_w, int target_h) = 0;
    virtual void update(int level, int count, const UpdateRect* rects, const ImageView* source) = 0;
    virtual Renderer* renderer() = 0;
    virtual bool is_valid() const = 0;
    virtual void add_watcher(TextureWatcher* watcher) = 0;
    virtual void remove_watcher(TextureWatcher* watcher) = 0;
    // A word the program keeps with the texture.
    virtual void* user_data() const { return userData_; }
    virtual void set_user_data(void* data) { userData_ = data; }

private:
    void* userData_ = nullptr;
};

// What the renderer tells the kit: 0 end of frame, 1 resources released.
class RenderEventSink {
public:
    static constexpr int kEndOfFrame = 0;
    static constexpr int kResourcesReleased = 1;
    virtual ~RenderEventSink() = default;
    virtual void on_render_event(int event) = 0;
};

// Stencil mask modes: the first level clears and replaces, a nested one increments, leaving a
// nested one decrements.
inline constexpr int kMaskFirst = 0, kMaskNest = 1, kMaskUnnest = 2;

// The program's renderer (slot 1). Render thread only. The kit calls what it draws with; the
// rest (release_cached, fill_style_gouraud, release_resources, vertex formats 3 and 4, u32
// indices) is the program's own.
class Renderer : public Object {
public:
    // ORs the renderer's bits into the zeroed record.
    virtual void caps(RenderCaps& out) = 0;
    // Null when no texture can be made now.
    virtual Ref<Texture> create_texture() = 0;
    // Opens a display bracket that maps [x0, x1] x [y0, y1] onto the viewport and clears it to
    // the background colour (none when its alpha is 0).
    virtual void begin_display(uint32_t background_argb, const Viewport& viewport, float x0, float x1, float y0,
                               float y1) = 0;
    virtual void end_display() = 0;
    // The matrix of what is drawn next, and the user matrix applied after it.
    virtual void set_matrix(const Matrix2x3& matrix) = 0;
    virtual void set_user_matrix(const Matrix2x3& matrix) = 0;
    virtual void set_cxform(const ColorXform& cxform) = 0;
    virtual void push_blend(BlendMode mode) = 0;
    virtual void pop_blend() = 0;
    // Vertices and indices of the next draws; the memory stays valid until the next call.
    virtual void set_vertices(const void* vertices, int count, VertexFormat format) = 0;
    virtual void set_indices(const void* indices, int count, IndexFormat format) = 0;
    // Forgets the vertex and index memory it may have kept.
    virtual void release_cached() = 0;
    // Triangles [start, start + 3 tris) of the indices, on vertices [min, min + count) from base.
    virtual void draw_tri_list(int base, int min, int count, int start, int tris) = 0;
    // A strip of `lines` 1 px segments through the vertices from base.
    virtual void draw_line_strip(int base, int lines) = 0;
    virtual void line_style_off() = 0;
    virtual void line_style_color(uint32_t argb) = 0;
    virtual void fill_style_off() = 0;
    virtual void fill_style_color(uint32_t argb) = 0;
    virtual void fill_style_bitmap(const FillTexture& fill) = 0;
    virtual void fill_style_gouraud(int type, const FillTexture* t0, const FillTexture* t1, const FillTexture* t2) = 0;
    // Draws quads [start, start + count) of the array with the texture, after the matrix.
    virtual void draw_bitmaps(const BitmapQuad* quads, int size, int start, int count, Texture* texture,
                              const Matrix2x3& matrix) = 0;
    // What is drawn between begin_mask and end_mask is a mask shape (kMaskFirst, kMaskNest,
    // kMaskUnnest); disable_mask turns masking off.
    virtual void begin_mask(int mode) = 0;
    virtual void end_mask() = 0;
    virtual void disable_mask() = 0;
    // Lets every device resource go; the sinks hear kResourcesReleased.
    virtual void release_resources() = 0;
    virtual bool add_event_sink(RenderEventSink* sink) = 0;
    virtual void remove_event_sink(RenderEventSink* sink) = 0;
};

}  // namespace uikit
