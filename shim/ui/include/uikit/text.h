// The kit's stand-alone text painter: texts laid out with FreeType fonts found through fontconfig,
// their glyphs kept in a cache of alpha-only textures of the program's renderer and drawn as
// textured quads inside one display bracket. Render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/base.h"
#include "uikit/file.h"
#include "uikit/movie.h"
#include "uikit/render.h"

namespace uikit {

struct SizeF {
    float w = 0.0f, h = 0.0f;
};

struct RectF {
    float l = 0.0f, t = 0.0f, r = 0.0f, b = 0.0f;
};

// The parameters a text is made with. halign 0 left, 1 right, 2 centre; valign 0 top, 1 centre,
// 2 bottom; style bits 1 bold, 2 italic; size in points (1 pt = 1 px at scale 1).
struct TextParams {
    uint32_t argb = 0xFF000000;
    int halign = 0;
    int valign = 0;
    uint32_t style = 0;
    float size = 12.0f;
    std::string font;
    bool underline = false;  // accepted, not drawn
    bool multiline = true;
    bool wrap = true;
};

// A format applied to a character range; sizes in twentieths of a point.
struct TextFormat {
    static constexpr uint32_t kSize = 1, kSpacing = 2, kColour = 4, kFont = 8;
    uint32_t has = 0;
    uint16_t size_tw = 0;
    uint16_t spacing_tw = 0;
    uint32_t argb = 0;
    std::string font;
};

// The glow drawn under a text's glyphs.
struct TextEffect {
    uint32_t flags = 0;
    uint8_t radius_x = 0x40, radius_y = 0x40, strength = 0x10, quality = 0xFF;
    uint16_t angle_tenths = 450, distance_tw = 80, spare1 = 57, spare2 = 57;
    uint32_t argb = 0xFF000000;
};
static_assert(sizeof(TextEffect) == 20);

// Font names mapped to other names with a size scale (slot 20). Locked; any thread.
class FontMap : public Object {
public:
    struct Entry {
        std::string name;
        std::string mapped;
        uint32_t flags = 0;
        float scale = 1.0f;
    };
    void add(std::string_view name, std::string_view mapped, uint32_t flags = 0, float scale = 1.0f);
    void clear();
    // False when the name is not mapped.
    bool find(std::string_view name, Entry& out) const;

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

// A movie's `font` definition with the font file fontconfig chose for it (empty when none).
struct MovieFont {
    std::string name, family;
    bool bold = false, italic = false;
    float scale = 1.0f;
    std::string file;
    int index = 0;  // face index in the file
};

// Fonts of movies that the program installed (slot 18): shared by every definition that holds
// it, so fonts added later reach them all. Locked; any thread.
class FontLibrary : public Object {
public:
    FontLibrary() = default;
    ~FontLibrary() override;
    // Adds the definition's fonts; the library keeps a reference to it. `pin` is only recorded.
    void add_fonts(const MovieDef& movie, bool pin);
    // The font of that name from the movie added last that has one; false when none has.
    bool find(std::string_view name, MovieFont& out) const;
    // Lets every definition go (a definition loaded with this library in its slots holds it).
    void clear();
    // How many definitions were added, and how many of them pinned.
    size_t movie_count() const;
    size_t pinned_count() const;

private:
    struct Added {
        Ref<const MovieDef> movie;
        bool pin = false;
    };
    mutable std::mutex mutex_;
    std::vector<Added> movies_;
};

// Sizes of the glyph cache's textures and of its upload staging image.
struct GlyphCacheConfig {
    int tex_w = 1024, tex_h = 1024, max_textures = 1, max_slot_h = 48, slot_pad = 2, update_w = 256, update_h = 512;
};

class TextPainter;
namespace text_detail {
struct PainterCore;
struct TextModel;
struct PainterAccess;
}  // namespace text_detail

// One text made by a painter; it keeps the painter's fonts and cache alive.
class PaintedText : public Object {
public:
    ~PaintedText() override;
    void set_text(std::string_view text);
    void set_html(std::string_view html);
    // The colour of characters [from, to); to -1 means the end.
    void set_color(uint32_t argb, int from = 0, int to = -1);
    void set_font(std::string_view name);
    void set_align(int halign, int valign);
    void set_wrap(bool wrap);
    void set_multiline(bool multiline);
    void set_rect(const RectF& rect);
    void set_format(const TextFormat& format, int from = 0, int to = -1);
    void set_effect(const TextEffect& effect);
    // Draws the text; outside a display bracket it is ignored with a warning.
    void display();

    RectF rect() const;
    // The laid-out extent of the text's ink box (its lines' full height), in screen units.
    RectF laid_out_bounds();
    size_t length() const;
    const TextEffect& effect() const;

private:
    friend class TextPainter;
    friend struct text_detail::PainterAccess;
    PaintedText(std::shared_ptr<text_detail::PainterCore> core, std::shared_ptr<text_detail::TextModel> model);
    // The model to change: a copy of its own first while other texts or the painter share it.
    text_detail::TextModel& Own();

    std::shared_ptr<text_detail::PainterCore> core_;
    std::shared_ptr<text_detail::TextModel> model_;
    TextEffect effect_;
    bool effectSet_ = false;
};

// The stand-alone text painter.
class TextPainter : public Object {
public:
    // A font name is looked up in the font map, then in the `font` lines of `movie`, then in
    // `font_library`, then as a fontconfig family; the movie and library are optional.
    struct Setup {
        Ref<FontMap> font_map;
        Ref<Log> log;
        GlyphCacheConfig cache;
        Ref<const MovieDef> movie{};
        Ref<FontLibrary> font_library{};
    };
    // Null without a renderer.
    static Ref<TextPainter> create(Ref<Renderer> renderer, Setup setup);
    static Ref<TextPainter> create(Ref<Renderer> renderer) { return create(std::move(renderer), Setup{}); }
    ~TextPainter() override;

    const TextParams& defaults() const;
    void set_defaults(const TextParams& params);
    // The text's extent with the parameters (null: the defaults) and no wrapping width.
    SizeF measure(std::string_view text, const TextParams* params, bool html);
    Ref<PaintedText> create(std::string_view text, const RectF& rect, const TextParams* params, bool html);
    void begin_display(const Viewport& viewport);
    void end_display();

    // The glyph cache's textures made so far, for tests and reports.
    int cache_texture_count() const;

private:
    friend struct text_detail::PainterAccess;
    explicit TextPainter(std::shared_ptr<text_detail::PainterCore> core);
    std::shared_ptr<text_detail::PainterCore> core_;
};

}  // namespace uikit
