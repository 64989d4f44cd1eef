// The recording renderer of the kit's tests: one text line per call, textures in memory with
// their pixels, seeded texture faults and the program's texture and renderer events.
#include "uikit/testing/recording_renderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace uikit::testing {
namespace {

constexpr int kMaxTextureSide = 4096;

// printf into a std::string; the record's lines are short.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A line holds at most 255 characters; vsnprintf cuts a longer one and still ends it with a zero.
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string MatrixText(const Matrix2x3& m) {
    return Format("%g %g %g %g %g %g", m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2]);
}

const char* FormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::rgba32:
            return "RGBA32";
        case ImageFormat::rgb24:
            return "RGB24";
        case ImageFormat::l8:
            return "L8";
        case ImageFormat::a8:
            return "A8";
        default:
            return "other";
    }
}

// Answers 0 for null or for a texture of another class; ids start at 1, so 0 stands for no known
// texture.
int TextureId(Texture* texture) {
    auto* memory = dynamic_cast<MemoryTexture*>(texture);
    return memory ? memory->id() : 0;
}

}  // namespace

// ---- MemoryTexture ---------------------------------------------------------------------------

int MemoryTexture::bytes_per_pixel() const {
    // Reads the member format_, so an init must set that before it computes a size. Formats other
    // than the two named count as one byte a pixel.
    return format_ == ImageFormat::rgba32 ? 4 : format_ == ImageFormat::rgb24 ? 3 : 1;
}

bool MemoryTexture::init_dynamic(int w, int h, ImageFormat format, int mips, int, int) {
    // The line is written before any check, so a failed init is on the record too.
    owner_->note(Format("init_dynamic tex=%d %s %dx%d mips=%d", id_, FormatName(format), w, h, mips));
    // init_fails is asked first so that each call counts towards the n-th fault, even one with a
    // bad size. A failure leaves the earlier format, size, pixels and validity as they were.
    if (owner_->init_fails() || w <= 0 || h <= 0) return false;
    format_ = format;
    w_ = w;
    h_ = h;
    // Starts with zeroed pixels, rows packed: 4 x 2 in rgb24 takes 4 * 2 * 3 = 24 bytes.
    pixels_.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bytes_per_pixel()), 0);
    valid_ = true;
    return true;
}

bool MemoryTexture::init_image(const ImageView* image, int, int) {
    // A null image has no size to print, so it leaves no line and does not count towards the
    // seeded fault.
    if (!image) return false;
    owner_->note(Format("init_image tex=%d %s %dx%d", id_, FormatName(image->fmt), image->w, image->h));
    if (owner_->init_fails() || image->w <= 0 || image->h <= 0 || !image->data) return false;
    format_ = image->fmt;
    w_ = image->w;
    h_ = image->h;
    const size_t row = static_cast<size_t>(w_) * static_cast<size_t>(bytes_per_pixel());
    pixels_.resize(row * static_cast<size_t>(h_));
    // Rows are copied one at a time because the source's pitch may be larger than its pixels need.
    // With 2 rgb24 pixels a row and a pitch of 8, 6 bytes are copied and the next row is read 8
    // bytes on.
    for (int y = 0; y < h_; ++y)
        std::memcpy(&pixels_[row * static_cast<size_t>(y)], image->data + static_cast<ptrdiff_t>(y) * image->pitch,
                    row);
    valid_ = true;
    return true;
}

// Copies the rectangles (clipped to both images) into the texture's pixels.
void MemoryTexture::update(int level, int count, const UpdateRect* rects, const ImageView* source) {
    owner_->note(Format("update tex=%d level=%d n=%d", id_, level, count));
    // No format is converted: a source of another format changes nothing, and its rectangles stay
    // out of updates_ although the call is on the record.
    if (!valid_ || !source || source->fmt != format_) return;
    const int bpp = bytes_per_pixel();
    for (int i = 0; i < count; ++i) {
        const UpdateRect& r = rects[i];
        // Kept as given, before clipping, so a test sees what was asked for and not what fitted.
        updates_.push_back(r);
        // The right and bottom edges are exclusive.
        for (int y = r.src_t; y < r.src_b; ++y) {
            for (int x = r.src_l; x < r.src_r; ++x) {
                // Moves the pixel by its offset within the source rectangle: with src_l 2 and
                // dst_x 10, x = 3 lands in column 11.
                const int tx = r.dst_x + x - r.src_l, ty = r.dst_y + y - r.src_t;
                // The test is made per pixel, so a rectangle partly outside either image still
                // copies the part that fits.
                if (x < 0 || y < 0 || x >= source->w || y >= source->h || tx < 0 || ty < 0 || tx >= w_ || ty >= h_)
                    continue;
                std::memcpy(
                    &pixels_[(static_cast<size_t>(ty) * static_cast<size_t>(w_) + static_cast<size_t>(tx)) * bpp],
                    source->data + static_cast<ptrdiff_t>(y) * source->pitch + static_cast<ptrdiff_t>(x) * bpp,
                    static_cast<size_t>(bpp));
            }
        }
    }
}

Renderer* MemoryTexture::renderer() { return owner_; }

void MemoryTexture::add_watcher(TextureWatcher* watcher) {
    // A watcher is held once however often it is added, so an event reaches it once and one
    // removal is enough.
    if (std::find(watchers_.begin(), watchers_.end(), watcher) == watchers_.end()) watchers_.push_back(watcher);
}

void MemoryTexture::remove_watcher(TextureWatcher* watcher) { std::erase(watchers_, watcher); }

// A watcher may remove itself while it is told, so the list is copied first.
void MemoryTexture::send_event(int event) {
    // Clearing comes before the watchers are told, so pixels that a watcher writes back during the
    // event are kept. The texture stays valid here, which lets update accept them.
    if (event == TextureWatcher::kDataLost) std::fill(pixels_.begin(), pixels_.end(), 0);
    if (event == TextureWatcher::kRendererReleased) valid_ = false;
    const std::vector<TextureWatcher*> watchers = watchers_;
    for (TextureWatcher* watcher : watchers) watcher->on_texture_event(owner_, event);
}

// ---- RecordingRenderer -----------------------------------------------------------------------

RenderCaps RecordingRenderer::full_caps() {
    RenderCaps caps;
    caps.cap_bits = RenderCaps::kStencilMasks | RenderCaps::kAlphaTextures | RenderCaps::kRectUpdates;
    caps.vertex_formats = RenderCaps::vertex_format_bit(VertexFormat::xy16);
    // Walks the enum by number, so a mode placed after hardlight is reported only if this bound
    // moves with it.
    for (int mode = static_cast<int>(BlendMode::none); mode <= static_cast<int>(BlendMode::hardlight); ++mode)
        caps.blend_modes |= RenderCaps::blend_bit(static_cast<BlendMode>(mode));
    caps.max_texture = kMaxTextureSide;
    return caps;
}

void RecordingRenderer::note(std::string line) { record_.push_back(std::move(line)); }

// With n = 3 the inits 3, 6 and 9 fail. The counter stands still while the fault is off.
bool RecordingRenderer::init_fails() { return initEvery_ > 0 && ++initCount_ % initEvery_ == 0; }

// Capability bits are added to those the caller already has in `out`; set_caps cannot take such
// bits away.
void RecordingRenderer::caps(RenderCaps& out) {
    note("caps");
    out.cap_bits |= caps_.cap_bits;
    out.vertex_formats |= caps_.vertex_formats;
    out.blend_modes |= caps_.blend_modes;
    out.max_texture |= caps_.max_texture;
}

Ref<Texture> RecordingRenderer::create_texture() {
    // Zero is a lasting state: after fail_create_after(2) two textures are made and each later
    // call gets null, until the count is set again. A negative count passes both tests and never
    // runs down.
    if (createsLeft_ == 0) {
        note("create_texture null");
        return nullptr;
    }
    if (createsLeft_ > 0) --createsLeft_;
    // The id is the list's size before the push plus one, which keeps texture `id` at index id -
    // 1. Entries are not removed, so no id is used twice.
    textures_.push_back(make_ref<MemoryTexture>(*this, static_cast<int>(textures_.size()) + 1));
    note(Format("create_texture tex=%d", textures_.back()->id()));
    return textures_.back();
}

void RecordingRenderer::begin_display(uint32_t background_argb, const Viewport& viewport, float x0, float x1, float y0,
                                      float y1) {
    ++displays_;
    note(Format("begin_display bg=%08X vp=%d,%d,%dx%d stage=%g,%g,%g,%g", background_argb, viewport.left, viewport.top,
                viewport.width, viewport.height, x0, x1, y0, y1));
}

void RecordingRenderer::end_display() { note("end_display"); }

void RecordingRenderer::set_matrix(const Matrix2x3& matrix) { note("matrix " + MatrixText(matrix)); }

void RecordingRenderer::set_user_matrix(const Matrix2x3& matrix) { note("user_matrix " + MatrixText(matrix)); }

void RecordingRenderer::set_cxform(const ColorXform& c) {
    note(Format("cxform mul=%g,%g,%g,%g add=%g,%g,%g,%g", c.mul[0], c.mul[1], c.mul[2], c.mul[3], c.add[0], c.add[1],
                c.add[2], c.add[3]));
}

void RecordingRenderer::push_blend(BlendMode mode) { note(Format("push_blend %d", static_cast<int>(mode))); }

void RecordingRenderer::pop_blend() { note("pop_blend"); }

void RecordingRenderer::set_vertices(const void* vertices, int count, VertexFormat format) {
    note(Format("vertices n=%d fmt=%d", count, static_cast<int>(format)));
    // Cleared first, so a null pointer, an empty set or another format leaves no vertices from an
    // earlier call.
    vertices_.clear();
    if (format == VertexFormat::xy16 && vertices && count > 0) {
        const auto* xy = static_cast<const int16_t*>(vertices);
        // Two int16 values a vertex: a count of 4 copies 8 numbers. The copy lets a test read them
        // after the caller's buffer is gone.
        vertices_.assign(xy, xy + 2 * count);
    }
}

void RecordingRenderer::set_indices(const void*, int count, IndexFormat format) {
    note(Format("indices n=%d fmt=%d", count, static_cast<int>(format)));
}

void RecordingRenderer::release_cached() { note("release_cached"); }

void RecordingRenderer::draw_tri_list(int base, int min, int count, int start, int tris) {
    // Triangles are written as indices, so 2 triangles give i=6. The offsets appear only when one
    // of them is not zero, which keeps the usual line short.
    note(base || min || start ? Format("tri_list v=%d i=%d base=%d min=%d start=%d", count, 3 * tris, base, min, start)
                              : Format("tri_list v=%d i=%d", count, 3 * tris));
}

void RecordingRenderer::draw_line_strip(int base, int lines) {
    note(base ? Format("line_strip n=%d base=%d", lines, base) : Format("line_strip n=%d", lines));
}

void RecordingRenderer::line_style_off() { note("line_off"); }

void RecordingRenderer::line_style_color(uint32_t argb) { note(Format("line_color %08X", argb)); }

void RecordingRenderer::fill_style_off() { note("fill_off"); }

void RecordingRenderer::fill_style_color(uint32_t argb) { note(Format("fill_color %08X", argb)); }

void RecordingRenderer::fill_style_bitmap(const FillTexture& fill) {
    note(Format("fill_bitmap tex=%d %s %s texels=%s", TextureId(fill.texture),
                fill.wrap == FillTexture::kClamp ? "clamp" : "repeat",
                fill.sample == FillTexture::kPoint ? "point" : "linear", MatrixText(fill.to_texels).c_str()));
}

void RecordingRenderer::fill_style_gouraud(int type, const FillTexture*, const FillTexture*, const FillTexture*) {
    note(Format("fill_gouraud %d", type));
}

// Keeps the quads themselves, since the line gives only their number: start 2 and count 3 copy
// quads 2, 3 and 4. They pile up over several calls until take_quads.
void RecordingRenderer::draw_bitmaps(const BitmapQuad* quads, int, int start, int count, Texture* texture,
                                     const Matrix2x3& matrix) {
    note(Format("bitmaps tex=%d n=%d matrix %s", TextureId(texture), count, MatrixText(matrix).c_str()));
    quads_.insert(quads_.end(), quads + start, quads + start + count);
}

void RecordingRenderer::begin_mask(int mode) { note(Format("begin_mask %d", mode)); }

void RecordingRenderer::end_mask() { note("end_mask"); }

void RecordingRenderer::disable_mask() { note("disable_mask"); }

// Textures are made invalid before the sinks are told, so a sink that asks is_valid gets false.
// They stay in the list with their ids, and a later init makes one valid again. Texture watchers
// are not told here.
void RecordingRenderer::release_resources() {
    note("release_resources");
    for (const Ref<MemoryTexture>& texture : textures_) texture->invalidate();
    send_render_event(RenderEventSink::kResourcesReleased);
}

// Unlike texture watchers, a sink added twice is held and told twice; one removal drops both
// entries.
bool RecordingRenderer::add_event_sink(RenderEventSink* sink) {
    note("add_sink");
    sinks_.push_back(sink);
    return true;
}

void RecordingRenderer::remove_event_sink(RenderEventSink* sink) {
    note("remove_sink");
    std::erase(sinks_, sink);
}

void RecordingRenderer::send_render_event(int event) {
    // Works on a copy, so a sink may add or remove sinks while it is told without upsetting the
    // loop. One removed during the round is still called, so it must live until the round ends.
    const std::vector<RenderEventSink*> sinks = sinks_;
    for (RenderEventSink* sink : sinks) sink->on_render_event(event);
}

// Hands the lines over and starts an empty record; quads, textures and the display count are left
// alone.
std::vector<std::string> RecordingRenderer::take_record() { return std::exchange(record_, {}); }

std::vector<BitmapQuad> RecordingRenderer::take_quads() { return std::exchange(quads_, {}); }

}  // namespace uikit::testing
