// The glyph cache: glyph bitmaps, and the glows made from them, packed in shelves of alpha-only
// textures, uploaded in batches through a staging image. A full cache clears its least recently
// used texture; a glyph that finds every texture in use by the running display is skipped.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "text_local.h"

namespace uikit::text_detail {
namespace {

constexpr uint32_t kLogWarning = 0x02;
// A new shelf is made for a glyph when the best shelf is this much taller than it.
constexpr float kShelfSlack = 1.5f;
constexpr float kFullCoverage = 255.0f;

// The glow of a glyph bitmap: the bitmap laid at kEffectTaps points round a circle of the radius,
// each copy at the opacity, combined as source-over blending combines them (what shows through is
// the product of what each copy lets through). The result is larger by pad on every side.
std::vector<uint8_t> MakeGlow(const std::vector<uint8_t>& pixels, int w, int h, float radius, uint8_t alpha,
                              int& pad) {
    int dx[kEffectTaps], dy[kEffectTaps];
    pad = 0;
    for (int tap = 0; tap < kEffectTaps; ++tap) {
        const float angle = 2.0f * std::numbers::pi_v<float> * static_cast<float>(tap) / kEffectTaps;
        dx[tap] = static_cast<int>(std::lround(radius * std::cos(angle)));
        dy[tap] = static_cast<int>(std::lround(radius * std::sin(angle)));
        pad = std::max({pad, std::abs(dx[tap]), std::abs(dy[tap])});
    }
    const int gw = w + 2 * pad, gh = h + 2 * pad;
    std::vector<float> through(static_cast<size_t>(gw) * static_cast<size_t>(gh), 1.0f);
    const float opacity = static_cast<float>(alpha) / (kFullCoverage * kFullCoverage);
    for (int tap = 0; tap < kEffectTaps; ++tap) {
        for (int row = 0; row < h; ++row) {
            const uint8_t* in = &pixels[static_cast<size_t>(row) * static_cast<size_t>(w)];
            float* out = &through[static_cast<size_t>(row + pad + dy[tap]) * static_cast<size_t>(gw) +
                                  static_cast<size_t>(pad + dx[tap])];
            for (int col = 0; col < w; ++col) out[col] *= 1.0f - opacity * static_cast<float>(in[col]);
        }
    }
    std::vector<uint8_t> glow(through.size());
    for (size_t i = 0; i < through.size(); ++i)
        glow[i] = static_cast<uint8_t>(std::lround(kFullCoverage * (1.0f - through[i])));
    return glow;
}

}  // namespace

GlyphCache::GlyphCache(Ref<Renderer> renderer, GlyphCacheConfig config, Ref<Log> log)
    : renderer_(std::move(renderer)), config_(config), log_(std::move(log)) {
    config_.max_textures = std::max(config_.max_textures, 1);
    config_.slot_pad = std::max(config_.slot_pad, 0);
    staging_.assign(static_cast<size_t>(std::max(config_.update_w, 1)) * static_cast<size_t>(std::max(config_.update_h, 1)), 0);
    if (renderer_) sinkAdded_ = renderer_->add_event_sink(this);
}

GlyphCache::~GlyphCache() {
    if (renderer_ && sinkAdded_) renderer_->remove_event_sink(this);
    for (Page& page : pages_) page.texture->remove_watcher(this);
}

Texture* GlyphCache::texture(int index) const {
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[static_cast<size_t>(index)].texture.get() : nullptr;
}

void GlyphCache::mark_used(int texture) {
    if (texture >= 0 && texture < static_cast<int>(pages_.size())) pages_[static_cast<size_t>(texture)].lastUsed = displayStamp_;
}

// Released resources take the textures with them; they are made again as glyphs need them.
void GlyphCache::on_render_event(int event) {
    if (event == kResourcesReleased) forget_all(true);
}

// A texture whose data is lost keeps its place, but no glyph in it can be trusted any more.
void GlyphCache::on_texture_event(Renderer*, int event) {
    if (event == TextureWatcher::kDataLost) forget_all(false);
    if (event == TextureWatcher::kRendererReleased) forget_all(true);
}

void GlyphCache::forget_all(bool drop_textures) {
    ++generation_;
    if (drop_textures) {
        for (Page& page : pages_) page.texture->remove_watcher(this);
        pages_.clear();
    }
    for (Page& page : pages_) {
        page.shelves.clear();
        page.nextY = 0;
    }
    slots_.clear();
    staged_.clear();
    stagingX_ = stagingY_ = stagingRowH_ = 0;
}

bool GlyphCache::place_in(Page& page, int w, int h, int& x, int& y) {
    Shelf* best = nullptr;
    for (Shelf& shelf : page.shelves) {
        if (shelf.h >= h && shelf.x + w <= config_.tex_w && (!best || shelf.h < best->h)) best = &shelf;
    }
    if (best && best->h <= h * kShelfSlack) {
        x = best->x;
        y = best->y;
        best->x += w;
        return true;
    }
    if (page.nextY + h <= config_.tex_h && w <= config_.tex_w) {
        page.shelves.push_back(Shelf{page.nextY, h, w});
        x = 0;
        y = page.nextY;
        page.nextY += h;
        return true;
    }
    if (best) {
        x = best->x;
        y = best->y;
        best->x += w;
        return true;
    }
    return false;
}

void GlyphCache::clear_page(int index) {
    ++generation_;
    Page& page = pages_[static_cast<size_t>(index)];
    page.shelves.clear();
    page.nextY = 0;
    for (auto it = slots_.begin(); it != slots_.end();) {
        it = it->second.texture == index ? slots_.erase(it) : std::next(it);
    }
    staged_.erase(std::remove_if(staged_.begin(), staged_.end(), [index](const Staged& s) { return s.page == index; }),
                  staged_.end());
}

bool GlyphCache::place(int w, int h, int& page, int& x, int& y) {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (place_in(pages_[i], w, h, x, y)) {
            page = static_cast<int>(i);
            return true;
        }
    }
    if (static_cast<int>(pages_.size()) < config_.max_textures && renderer_) {
        Ref<Texture> texture = renderer_->create_texture();
        if (!texture || !texture->init_dynamic(config_.tex_w, config_.tex_h, ImageFormat::a8, 1, 0, 0)) return false;
        texture->add_watcher(this);
        pages_.push_back(Page{texture, {}, 0, displayStamp_});
        page = static_cast<int>(pages_.size()) - 1;
        return place_in(pages_.back(), w, h, x, y);
    }
    // Full: clear the least recently used texture unless the running display uses them all.
    int oldest = -1;
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (pages_[i].lastUsed == displayStamp_) continue;
        if (oldest < 0 || pages_[i].lastUsed < pages_[static_cast<size_t>(oldest)].lastUsed) oldest = static_cast<int>(i);
    }
    if (oldest < 0) {
        if (!warnedFull_ && log_) log_->log(kLogWarning, "Warning: glyph cache full, glyph skipped\n");
        warnedFull_ = true;
        return false;
    }
    flush();
    clear_page(oldest);
    page = oldest;
    return place_in(pages_[static_cast<size_t>(oldest)], w, h, x, y);
}

bool GlyphCache::stage(int page, int x, int y, const std::vector<uint8_t>& pixels, int w, int h) {
    const int pad = config_.slot_pad;
    const int bw = w + pad, bh = h + pad;  // the padding below and right of the glyph is uploaded as zeros
    if (bw > config_.update_w || bh > config_.update_h) return false;
    if (stagingX_ + bw > config_.update_w) {
        stagingX_ = 0;
        stagingY_ += stagingRowH_;
        stagingRowH_ = 0;
    }
    if (stagingY_ + bh > config_.update_h) {
        flush();
    }
    for (int row = 0; row < bh; ++row) {
        uint8_t* out = &staging_[static_cast<size_t>(stagingY_ + row) * static_cast<size_t>(config_.update_w) +
                                 static_cast<size_t>(stagingX_)];
        std::fill(out, out + bw, 0);
        if (row < h) std::copy(&pixels[static_cast<size_t>(row) * static_cast<size_t>(w)],
                               &pixels[static_cast<size_t>(row) * static_cast<size_t>(w)] + w, out);
    }
    staged_.push_back(Staged{page, x, y, stagingX_, stagingY_, bw, bh});
    stagingX_ += bw;
    stagingRowH_ = std::max(stagingRowH_, bh);
    return true;
}

void GlyphCache::flush() {
    if (!staged_.empty()) {
        ImageView view{ImageFormat::a8, config_.update_w, config_.update_h, config_.update_w, staging_.data()};
        for (size_t i = 0; i < pages_.size(); ++i) {
            std::vector<UpdateRect> rects;
            for (const Staged& s : staged_) {
                if (s.page == static_cast<int>(i)) rects.push_back(UpdateRect{s.dstX, s.dstY, s.srcX, s.srcY, s.srcX + s.w, s.srcY + s.h});
            }
            if (!rects.empty() && pages_[i].texture) {
                pages_[i].texture->update(0, static_cast<int>(rects.size()), rects.data(), &view);
            }
        }
    }
    staged_.clear();
    stagingX_ = stagingY_ = stagingRowH_ = 0;
}

bool GlyphCache::find(FontFace* face, uint32_t glyph, float px, GlyphSlot& out, const GlyphGlow* glow) {
    // Glyphs taller than a slot are rasterised smaller and drawn scaled.
    const float lineHeight = face->ascender(px) - face->descender(px);
    const float limit = static_cast<float>(config_.max_slot_h - config_.slot_pad);
    const float rasterPx = lineHeight > limit && lineHeight > 0.0f ? px * limit / lineHeight : px;
    const float scale = px / rasterPx;
    const float glowRadius = glow ? glow->radius / scale : 0.0f;
    Key key{face, glyph, static_cast<int>(std::lround(rasterPx * 64.0f)),
            glow ? static_cast<int>(std::lround(glowRadius * 64.0f)) : -1, glow ? glow->alpha : 0};
    auto found = slots_.find(key);
    if (found == slots_.end()) {
        std::vector<uint8_t> pixels;
        int w = 0, h = 0, left = 0, top = 0;
        GlyphSlot slot;
        if (face->render(glyph, rasterPx, pixels, w, h, left, top)) {
            if (glow) {
                int pad = 0;
                pixels = MakeGlow(pixels, w, h, glowRadius, glow->alpha, pad);
                w += 2 * pad;
                h += 2 * pad;
                left -= pad;
                top += pad;
            }
            const int pad = config_.slot_pad;
            int page = 0, x = 0, y = 0;
            if (!place(w + pad, h + pad, page, x, y)) return false;
            if (!stage(page, x, y, pixels, w, h)) return false;
            const float tw = static_cast<float>(config_.tex_w), th = static_cast<float>(config_.tex_h);
            slot = GlyphSlot{page, x / tw, y / th, (x + w) / tw, (y + h) / th,
                             static_cast<float>(left), static_cast<float>(top), static_cast<float>(w), static_cast<float>(h)};
        }
        found = slots_.emplace(key, slot).first;
    }
    out = found->second;
    if (out.texture >= 0) pages_[static_cast<size_t>(out.texture)].lastUsed = displayStamp_;
    out.left *= scale;
    out.top *= scale;
    out.w *= scale;
    out.h *= scale;
    return true;
}

}  // namespace uikit::text_detail
