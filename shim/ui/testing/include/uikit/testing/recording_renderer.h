// A renderer for tests: every call the kit makes becomes one text line of its record (such as
// `fill_color FF3060C0`, `tri_list v=4 i=6` or `bitmaps tex=2 n=14`), textures live in memory
// with their pixels, and faults can be seeded: texture creation failing after a count, every
// n-th texture init failing, and capabilities set by the test. The test plays the program's part
// too: it sends texture events and releases resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "uikit/render.h"

namespace uikit::testing {

class RecordingRenderer;

// A texture in memory: its size, format and pixels (rows packed), and its watchers.
class MemoryTexture final : public Texture {
public:
    MemoryTexture(RecordingRenderer& owner, int id) : owner_(&owner), id_(id) {}

    bool init_dynamic(int w, int h, ImageFormat format, int mips, int target_w, int target_h) override;
    bool init_image(const ImageView* image, int target_w, int target_h) override;
    void update(int level, int count, const UpdateRect* rects, const ImageView* source) override;
    Renderer* renderer() override;
    bool is_valid() const override { return valid_; }
    void add_watcher(TextureWatcher* watcher) override;
    void remove_watcher(TextureWatcher* watcher) override;

    // The texture's number in the record: 1 for the first the renderer made.
    int id() const { return id_; }
    ImageFormat format() const { return format_; }
    int width() const { return w_; }
    int height() const { return h_; }
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Every rectangle `update` was given, in order.
    const std::vector<UpdateRect>& updates() const { return updates_; }
    size_t watcher_count() const { return watchers_.size(); }

    // The program's part: tells the watchers (the data is cleared first for kDataLost; the
    // texture becomes invalid for kRendererReleased).
    void send_event(int event);
    // What the renderer does on release_resources: the texture is gone.
    void invalidate() { valid_ = false; }

private:
    int bytes_per_pixel() const;

    RecordingRenderer* owner_;
    int id_;
    bool valid_ = false;
    ImageFormat format_ = ImageFormat::none;
    int w_ = 0, h_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<UpdateRect> updates_;
    std::vector<TextureWatcher*> watchers_;
};

class RecordingRenderer : public Renderer {
public:
    // Every capability the kit reads: stencil masks, alpha textures, rectangle updates, vertex
    // format 1, every blend mode, textures up to 4096 px.
    static RenderCaps full_caps();

    RecordingRenderer() : caps_(full_caps()) {}

    void caps(RenderCaps& out) override;
    Ref<Texture> create_texture() override;
    void begin_display(uint32_t background_argb, const Viewport& viewport, float x0, float x1, float y0,
                       float y1) override;
    void end_display() override;
    void set_matrix(const Matrix2x3& matrix) override;
    void set_user_matrix(const Matrix2x3& matrix) override;
    void set_cxform(const ColorXform& cxform) override;
    void push_blend(BlendMode mode) override;
    void pop_blend() override;
    void set_vertices(const void* vertices, int count, VertexFormat format) override;
    void set_indices(const void* indices, int count, IndexFormat format) override;
    void release_cached() override;
    void draw_tri_list(int base, int min, int count, int start, int tris) override;
    void draw_line_strip(int base, int lines) override;
    void line_style_off() override;
    void line_style_color(uint32_t argb) override;
    void fill_style_off() override;
    void fill_style_color(uint32_t argb) override;
    void fill_style_bitmap(const FillTexture& fill) override;
    void fill_style_gouraud(int type, const FillTexture* t0, const FillTexture* t1, const FillTexture* t2) override;
    void draw_bitmaps(const BitmapQuad* quads, int size, int start, int count, Texture* texture,
                      const Matrix2x3& matrix) override;
    void begin_mask(int mode) override;
    void end_mask() override;
    void disable_mask() override;
    // Invalidates every texture made so far, then tells the sinks kResourcesReleased.
    void release_resources() override;
    bool add_event_sink(RenderEventSink* sink) override;
    void remove_event_sink(RenderEventSink* sink) override;

    // Seeded faults: after `count` more textures are made, create_texture answers null (a
    // negative count ends the fault); every n-th init of a texture fails (0 ends the fault).
    void fail_create_after(int count) { createsLeft_ = count; }
    void fail_init_every(int n) {
        initEvery_ = n;
        initCount_ = 0;
    }
    // The capabilities reported from now on.
    void set_caps(const RenderCaps& caps) { caps_ = caps; }
    // Tells every sink of the renderer event.
    void send_render_event(int event);

    // The record so far, one line a call; take_record empties it.
    const std::vector<std::string>& record() const { return record_; }
    std::vector<std::string> take_record();
    // The quads drawn since the last call, in draw order.
    std::vector<BitmapQuad> take_quads();
    // Display brackets opened so far.
    int displays() const { return displays_; }
    // Every texture made, by id - 1 (the renderer keeps them alive).
    const std::vector<Ref<MemoryTexture>>& textures() const { return textures_; }
    size_t sink_count() const { return sinks_.size(); }
    // The last vertices set (format 1), as x, y pairs.
    const std::vector<int16_t>& vertices() const { return vertices_; }

    // Appends a line to the record (textures write theirs through it too).
    void note(std::string line);
    // A failing init when the fault is seeded.
    bool init_fails();

private:
    RenderCaps caps_;
    int createsLeft_ = -1;
    int initEvery_ = 0, initCount_ = 0;
    std::vector<std::string> record_;
    std::vector<BitmapQuad> quads_;
    std::vector<Ref<MemoryTexture>> textures_;
    std::vector<RenderEventSink*> sinks_;
    std::vector<int16_t> vertices_;
    int displays_ = 0;
};

}  // namespace uikit::testing
