// The UI kit renderer the text drawer paints with: alpha-only glyph textures on the engine's
// device and glyph quads drawn into the screen target with a shader pair of its own, blended over
// what the scene drew. Quads of one glyph texture are gathered across the painter's calls (glow
// taps, texts) and drawn in order with one draw call, when the texture changes, a glyph texture
// is about to change, the batch is full or the display ends; they are uploaded first unless the
// vertex buffer holds those very quads already (the same texts as the frame before). Only what
// the text painter calls is done, and the user matrix, which places the quads; shapes, fills,
// blends and masks are ignored. Render thread only.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/device.h"
#include "scene/draw_method.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_text_drawer.h"

namespace application {
namespace {

using vorlin::platform::DeviceBase;

// The engine's pixel-format id of alpha-only textures.
constexpr uint32_t kFormatA8 = 5;
// Clamped addressing, linear filtering.
constexpr uint32_t kGlyphSamplerWord = 0x22211;
// Colour: source alpha over inverse source alpha; alpha: one plus inverse source alpha.
constexpr uint32_t kTextBlendWord = 3u | 5u << 5 | 0u << 16 | 5u << 21;
constexpr uint32_t kColourWriteAll = 0xF;
// Quads drawn per vertex-buffer fill.
constexpr int kQuadsPerBatch = 256;
constexpr int kVerticesPerQuad = 6;
constexpr const char* kVertexLayout = "p2t2n4";

struct GlyphVertex {
    float x, y, u, v;
    uint8_t r, g, b, a;
};
static_assert(sizeof(GlyphVertex) == 20);

constexpr char kVertexShader[] = R"(#version 330 core
uniform vec4 vc[256];
in vec4 iPosition;
in vec4 iTexCoord0;
in vec4 iColor0;
out vec2 uv;
out vec4 colour;
void main() {
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    uv = iTexCoord0.xy;
    colour = iColor0;
}
)";

constexpr char kPixelShader[] = R"(#version 330 core
uniform vec4 pc[224];
uniform sampler2D s0;
in vec2 uv;
in vec4 colour;
out vec4 oC0;
void main() { oC0 = vec4(colour.rgb, colour.a * texture(s0, uv).a); }
)";

class DeviceTextRenderer;

// Draws the quads the renderer has gathered, before anything that would change what they show.
void DrawGatheredQuads(DeviceTextRenderer& renderer);

// An alpha-only texture of the device.
class DeviceGlyphTexture final : public uikit::Texture {
public:
    DeviceGlyphTexture(DeviceTextRenderer* owner, vorlin::VrDevice& device) : owner_(owner), device_(device) {}

    bool init_dynamic(int w, int h, uikit::ImageFormat format, int, int, int) override {
        if (format != uikit::ImageFormat::a8 || w <= 0 || h <= 0) return false;
        texture_ = device_.CreateDynamicTexture(static_cast<uint32_t>(w), static_cast<uint32_t>(h), kFormatA8,
                                                kGlyphSamplerWord, true);
        if (texture_->IsNull()) return false;
        // A new texture starts clear.
        std::vector<uint8_t> zeros(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
        uikit::ImageView view{uikit::ImageFormat::a8, w, h, w, zeros.data()};
        uikit::UpdateRect all{0, 0, 0, 0, w, h};
        update(0, 1, &all, &view);
        return true;
    }
    bool init_image(const uikit::ImageView*, int, int) override { return false; }
    void update(int level, int count, const uikit::UpdateRect* rects, const uikit::ImageView* source) override {
        if (level != 0 || !texture_ || texture_->IsNull() || !source || source->fmt != uikit::ImageFormat::a8) return;
        DrawGatheredQuads(*owner_);
        vorlin::TextureLock lock(texture_);
        vorlin::platform::LockedLevel locked = lock.GetLockedLevel(0);
        if (!locked.data) return;
        const int tw = static_cast<int>(texture_->GetWidth()), th = static_cast<int>(texture_->GetHeight());
        for (int i = 0; i < count; ++i) {
            const uikit::UpdateRect& r = rects[i];
            const int w = std::min({r.src_r - r.src_l, tw - r.dst_x, source->w - r.src_l});
            const int h = std::min({r.src_b - r.src_t, th - r.dst_y, source->h - r.src_t});
            if (w <= 0 || h <= 0 || r.dst_x < 0 || r.dst_y < 0 || r.src_l < 0 || r.src_t < 0) continue;
            for (int row = 0; row < h; ++row) {
                const uint8_t* from = source->data + static_cast<ptrdiff_t>(r.src_t + row) * source->pitch + r.src_l;
                auto* to = static_cast<uint8_t*>(locked.data) + static_cast<ptrdiff_t>(r.dst_y + row) * locked.pitch + r.dst_x;
                std::memcpy(to, from, static_cast<size_t>(w));
            }
        }
    }
    uikit::Renderer* renderer() override;
    bool is_valid() const override { return texture_ && !texture_->IsNull(); }
    // The texture is never lost (glyphs are drawn again from the cache), so no watcher is told.
    void add_watcher(uikit::TextureWatcher*) override {}
    void remove_watcher(uikit::TextureWatcher*) override {}
    vorlin::platform::TextureBase* Device() const { return texture_.Get(); }

private:
    DeviceTextRenderer* owner_;
    vorlin::VrDevice& device_;
    vorlin::platform::TexturePtr texture_;
};

class DeviceTextRenderer final : public uikit::Renderer {
public:
    explicit DeviceTextRenderer(vorlin::VrDevice& device) : device_(device) {}

    void caps(uikit::RenderCaps& out) override {
        out.cap_bits |= uikit::RenderCaps::kAlphaTextures | uikit::RenderCaps::kRectUpdates;
    }
    uikit::Ref<uikit::Texture> create_texture() override { return uikit::make_ref<DeviceGlyphTexture>(this, device_); }

    void begin_display(uint32_t, const uikit::Viewport& viewport, float x0, float x1, float y0, float y1) override {
        DeviceBase* platform = device_.Platform();
        if (!platform || x1 <= x0 || y1 <= y0) return;
        x0_ = x0;
        y0_ = y0;
        sx_ = 2.0f / (x1 - x0);
        sy_ = 2.0f / (y1 - y0);
        if (!MakeShaders()) return;
        platform->BindScreenTarget();
        vorlin::Viewport whole{0.0f, 1.0f, {viewport.width, viewport.height, viewport.left, viewport.top}};
        platform->SetViewport(whole);
        platform->SetScissor(nullptr);
        platform->SetColorWriteState(kColourWriteAll);
        platform->SetDepthState(vorlin::DepthState{0, 0});
        platform->SetBlendState(kTextBlendWord);
        platform->BindVertexShader(*vertexShader_);
        platform->BindPixelShader(*pixelShader_);
        open_ = true;
    }
    // Draws what is gathered; the glyph texture is not held past the display.
    void end_display() override {
        Flush();
        gatheredTexture_.Reset();
        open_ = false;
    }

    // Gathers the quads behind those of earlier calls; a different texture draws those first.
    void draw_bitmaps(const uikit::BitmapQuad* quads, int size, int start, int count, uikit::Texture* texture,
                      const uikit::Matrix2x3& m) override {
        auto* glyphs = dynamic_cast<DeviceGlyphTexture*>(texture);
        if (!open_ || !device_.Platform() || !glyphs || !glyphs->is_valid() || start < 0 || count <= 0 ||
            start + count > size)
            return;
        if (gatheredTexture_.Get() != glyphs->Device()) {
            Flush();
            gatheredTexture_ = vorlin::platform::TexturePtr(glyphs->Device());
        }
        const uikit::Matrix2x3 placed = user_ * m;
        for (int q = start; q < start + count; ++q) {
            if (gathered_.size() == static_cast<size_t>(kQuadsPerBatch) * kVerticesPerQuad) Flush();
            gathered_.resize(gathered_.size() + kVerticesPerQuad);
            WriteQuad(quads[q], placed, gathered_.data() + gathered_.size() - kVerticesPerQuad);
        }
    }

    // The user matrix applies after every quad's own.
    void set_user_matrix(const uikit::Matrix2x3& matrix) override { user_ = matrix; }

    // What only movies draw with: not served here.
    void set_matrix(const uikit::Matrix2x3&) override {}
    void set_cxform(const uikit::ColorXform&) override {}
    void push_blend(uikit::BlendMode) override {}
    void pop_blend() override {}
    void set_vertices(const void*, int, uikit::VertexFormat) override {}
    void set_indices(const void*, int, uikit::IndexFormat) override {}
    void release_cached() override {}
    void draw_tri_list(int, int, int, int, int) override {}
    void draw_line_strip(int, int) override {}
    void line_style_off() override {}
    void line_style_color(uint32_t) override {}
    void fill_style_off() override {}
    void fill_style_color(uint32_t) override {}
    void fill_style_bitmap(const uikit::FillTexture&) override {}
    void fill_style_gouraud(int, const uikit::FillTexture*, const uikit::FillTexture*,
                            const uikit::FillTexture*) override {}
    void begin_mask(int) override {}
    void end_mask() override {}
    void disable_mask() override {}
    void release_resources() override {}

    // Draws the gathered quads with one draw call.
    void Flush() {
        DeviceBase* platform = device_.Platform();
        if (open_ && platform && gatheredTexture_ && !gathered_.empty() && UploadGathered()) {
            platform->BindTexture(0, *gatheredTexture_);
            platform->BindVertexBuffer(*buffer_, sizeof(GlyphVertex));
            platform->DrawPrimitive(vorlin::kTriangleList, 0, static_cast<uint32_t>(uploaded_.size()));
        }
        gathered_.clear();
    }
    bool add_event_sink(uikit::RenderEventSink*) override { return true; }
    void remove_event_sink(uikit::RenderEventSink*) override {}

private:
    // Puts the gathered vertices into the vertex buffer, unless it holds them already; false when
    // the buffer cannot be written.
    bool UploadGathered() {
        const size_t bytes = gathered_.size() * sizeof(GlyphVertex);
        if (uploaded_.size() == gathered_.size() && std::memcmp(uploaded_.data(), gathered_.data(), bytes) == 0)
            return true;
        uploaded_.clear();
        void* memory = buffer_->Lock();
        if (!memory) return false;
        std::memcpy(memory, gathered_.data(), bytes);
        buffer_->Unlock();
        uploaded_.swap(gathered_);
        return true;
    }

    // The shaders and the vertex buffer, made once. The buffer is a managed one: what it holds
    // outlives a device reset, so quads uploaded once stay drawable.
    bool MakeShaders() {
        if (vertexShader_ && pixelShader_ && buffer_) return true;
        std::vector<vorlin::VertexElement> elements;
        if (!ParseVertexDecl(kVertexLayout, elements).empty()) return false;
        vertexShader_ = device_.CreateVertexShader(kVertexShader, sizeof kVertexShader - 1, elements.data(),
                                                   elements.data() + elements.size());
        pixelShader_ = device_.CreatePixelShader(kPixelShader, sizeof kPixelShader - 1);
        buffer_ = device_.Platform()->CreateVertexBuffer(kQuadsPerBatch * kVerticesPerQuad * sizeof(GlyphVertex));
        uploaded_.clear();
        if (vertexShader_->IsNull() || pixelShader_->IsNull() || buffer_->IsNull()) {
            vertexShader_.Reset();
            pixelShader_.Reset();
            buffer_.Reset();
            return false;
        }
        return true;
    }

    GlyphVertex* WriteQuad(const uikit::BitmapQuad& q, const uikit::Matrix2x3& m, GlyphVertex* out) const {
        auto corner = [&](float x, float y, float u, float v) {
            float tx = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2];
            float ty = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2];
            return GlyphVertex{(tx - x0_) * sx_ - 1.0f, 1.0f - (ty - y0_) * sy_, u, v,
                               static_cast<uint8_t>(q.argb >> 16), static_cast<uint8_t>(q.argb >> 8),
                               static_cast<uint8_t>(q.argb), static_cast<uint8_t>(q.argb >> 24)};
        };
        GlyphVertex tl = corner(q.l, q.t, q.tl, q.tt), tr = corner(q.r, q.t, q.tr, q.tt);
        GlyphVertex bl = corner(q.l, q.b, q.tl, q.tb), br = corner(q.r, q.b, q.tr, q.tb);
        for (const GlyphVertex& v : {tl, tr, bl, bl, tr, br}) *out++ = v;
        return out;
    }

    vorlin::VrDevice& device_;
    vorlin::platform::ShaderPtr vertexShader_;
    vorlin::platform::ShaderPtr pixelShader_;
    vorlin::platform::VertexBufferPtr buffer_;
    std::vector<GlyphVertex> gathered_;
    std::vector<GlyphVertex> uploaded_;             // what the vertex buffer holds
    vorlin::platform::TexturePtr gatheredTexture_;  // the texture of the gathered quads
    uikit::Matrix2x3 user_;
    float x0_ = 0.0f, y0_ = 0.0f, sx_ = 1.0f, sy_ = 1.0f;
    bool open_ = false;
};

void DrawGatheredQuads(DeviceTextRenderer& renderer) { renderer.Flush(); }

// The renderer that made the texture.
uikit::Renderer* DeviceGlyphTexture::renderer() { return owner_; }

// The game's font names, all drawn with the system's sans-serif family.
constexpr const char* kGameFontNames[] = {"$SystemMenuFont", "$CreditFont", "$font_message", "$matis"};
constexpr const char* kSystemFamily = "DejaVu Sans";

}  // namespace

uikit::Ref<uikit::TextPainter> MakeDeviceTextPainter(vorlin::VrDevice& device) {
    if (!device.Platform()) return nullptr;
    uikit::Ref<uikit::FontMap> fonts = uikit::make_ref<uikit::FontMap>();
    for (const char* name : kGameFontNames) fonts->add(name, kSystemFamily);
    const uikit::GlyphCacheConfig cache = GetGFxLoader().loader.glyph_cache_config();
    return uikit::TextPainter::create(uikit::make_ref<DeviceTextRenderer>(device),
                                      uikit::TextPainter::Setup{fonts, {}, cache});
}

}  // namespace application
