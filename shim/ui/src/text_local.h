// Insides of the text painter: font faces found through fontconfig and opened with FreeType, the
// glyph cache with its alpha-only textures, and the text model that layout turns into placed
// glyphs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "uikit/text.h"

struct FT_FaceRec_;

namespace uikit::text_detail {

// Every FreeType and fontconfig call holds this lock.
std::mutex& font_lock();

// The font file (and face index) fontconfig picks for the family and style (bits 1 bold,
// 2 italic); with `exact`, only a font of that very family counts. False when there is none.
bool find_font_file(const std::string& family, uint32_t style, bool exact, std::string& file, int& index);

// An opened font file.
class FontFace {
public:
    ~FontFace();
    // Null when the file cannot be opened.
    static std::shared_ptr<FontFace> open(const std::string& path, int index);
    // The font file the face was opened from.
    const std::string& file() const { return file_; }

    uint32_t glyph_index(char32_t c);
    float advance(uint32_t glyph, float px);
    float kerning(uint32_t left, uint32_t right, float px);
    // Ascender and descender (negative) in pixels at the size.
    float ascender(float px) const { return ascender_ * px; }
    float descender(float px) const { return descender_ * px; }
    // Renders the glyph at the pixel size into an 8-bit coverage bitmap; false when it has none.
    bool render(uint32_t glyph, float px, std::vector<uint8_t>& pixels, int& w, int& h, int& left, int& top);

private:
    FontFace() = default;
    void set_size(float px);

    FT_FaceRec_* face_ = nullptr;
    std::string file_;
    float ascender_ = 0.8f;    // per pixel of size
    float descender_ = -0.2f;  // per pixel of size
    float unitsPerEm_ = 1000.0f;
    float currentPx_ = -1.0f;
    bool kerning_ = false;
    std::map<std::pair<uint32_t, int>, float> advances_;
    std::unordered_map<char32_t, uint32_t> glyphIndices_;
    std::unordered_map<uint64_t, float> kernings_;  // in font units, by (left << 32 | right)
};

// Finds the face for a font name and style: the font map (mapped name and size scale), then the
// movie's own `font` lines, then the font library, then a fontconfig family of that name, then
// "sans-serif" with a warning once per name. A `font` line's file was chosen for its declared
// style when the movie loaded, and its scale multiplies the map's. When not even the fallback
// gives a face, every text vanishes: the debug log says so once for the process, with the font
// file tried. A character the face has no glyph for is drawn with the first of the fonts
// fontconfig ranks for "sans-serif" that covers it (Japanese texts on a Latin face).
class FontResolver {
public:
    // Where names are looked up before fontconfig; each may be null.
    struct Sources {
        Ref<FontMap> map;
        Ref<const MovieDef> movie;
        Ref<FontLibrary> library;
    };
    FontResolver(Sources sources, Ref<Log> log);
    ~FontResolver();
    // Null only when no font at all can be found; scale is the size scale of the map and `font` line.
    FontFace* resolve(const std::string& name, uint32_t style, float& scale);
    // The face that covers the character in the style, for a face that lacks it: the first font
    // of the fallback family's ranking that has it, found once per character and style; null when
    // no installed font has it.
    FontFace* covering(char32_t c, uint32_t style);

private:
    // The `font` line of that name with a file, from the movie and then the library; false when none.
    bool find_movie_font(const std::string& name, MovieFont& out) const;
    // `tried` receives the file fontconfig chose, when it chose one.
    std::shared_ptr<FontFace> find_family(const std::string& family, uint32_t style, bool exact,
                                          std::string* tried = nullptr);
    // The face of the file, opened once per resolver.
    std::shared_ptr<FontFace> open_file(const std::string& path, int index);

    // fontconfig's fonts for the fallback family in one style, best first, with the characters
    // each covers.
    struct Ranking;

    Sources sources_;
    Ref<Log> log_;
    std::map<std::pair<std::string, uint32_t>, std::pair<std::shared_ptr<FontFace>, float>> resolved_;
    std::map<std::string, std::shared_ptr<FontFace>> byPath_;
    std::set<std::string> warned_;  // names that fell back to "sans-serif"
    std::map<uint32_t, std::unique_ptr<Ranking>> rankings_;        // by style
    std::map<std::pair<char32_t, uint32_t>, FontFace*> covering_;  // by character and style
};

// Where a cached glyph stands in which texture, and how its bitmap sits against the pen.
struct GlyphSlot {
    int texture = -1;  // -1: a glyph without pixels (a blank)
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    float left = 0, top = 0, w = 0, h = 0;  // pixels at the asked size
};

// A text's glow is its glyphs drawn at this many points round a circle.
constexpr int kEffectTaps = 8;

// The glow of a glyph, cached as one bitmap: the glyph's copies round a circle of the radius, each
// at the opacity, laid over one another as blending them one by one would.
struct GlyphGlow {
    float radius = 0;    // pixels at the asked size
    uint8_t alpha = 0;   // each copy's opacity
};

// Glyph bitmaps in alpha-only textures packed in shelves; uploads go through a staging image. It
// watches its textures: when their data is lost (a device reset) every glyph is cached again on
// its next use.
class GlyphCache final : public RenderEventSink, public TextureWatcher {
public:
    GlyphCache(Ref<Renderer> renderer, GlyphCacheConfig config, Ref<Log> log);
    ~GlyphCache() override;

    // The glyph's slot (or its glow's, given one), caching it first; false when it cannot be
    // cached now (skipped).
    bool find(FontFace* face, uint32_t glyph, float px, GlyphSlot& out, const GlyphGlow* glow = nullptr);
    // Uploads what is staged; to be called before drawing.
    void flush();
    Texture* texture(int index) const;
    int texture_count() const { return static_cast<int>(pages_.size()); }
    // A new display starts: glyphs used from now on count as used in it.
    void begin_display() { ++displayStamp_; warnedFull_ = false; }
    // Counts up whenever slots found before may no longer hold their glyphs.
    uint64_t generation() const { return generation_; }
    // Slots of this texture found earlier are drawn in the running display.
    void mark_used(int texture);
    void on_render_event(int event) override;
    void on_texture_event(Renderer* renderer, int event) override;
    // The glyphs are staged again as they are found: nothing to fill now.
    bool recreate(Renderer*) override { return true; }

private:
    struct Shelf {
        int y = 0, h = 0, x = 0;
    };
    struct Page {
        Ref<Texture> texture;
        std::vector<Shelf> shelves;
        int nextY = 0;
        uint64_t lastUsed = 0;
    };
    struct Staged {
        int page, dstX, dstY, srcX, srcY, w, h;
    };
    // Face, glyph, raster size and, for a glow, its radius (-1 for the glyph itself) and opacity.
    using Key = std::tuple<FontFace*, uint32_t, int, int, int>;

    bool place(int w, int h, int& page, int& x, int& y);
    bool place_in(Page& page, int w, int h, int& x, int& y);
    void clear_page(int index);
    // Forgets every glyph; the textures go too when `drop_textures`.
    void forget_all(bool drop_textures);
    bool stage(int page, int x, int y, const std::vector<uint8_t>& pixels, int w, int h);

    Ref<Renderer> renderer_;
    GlyphCacheConfig config_;
    Ref<Log> log_;
    std::vector<Page> pages_;
    std::map<Key, GlyphSlot> slots_;
    std::vector<uint8_t> staging_;
    std::vector<Staged> staged_;
    int stagingX_ = 0, stagingY_ = 0, stagingRowH_ = 0;
    uint64_t displayStamp_ = 1;
    uint64_t generation_ = 0;
    bool warnedFull_ = false;
    bool sinkAdded_ = false;
};

// One character's look.
struct CharStyle {
    uint32_t argb = 0xFF000000;
    float size = 12.0f;
    float spacing = 0.0f;
    uint32_t style = 0;
    std::string font;

    bool operator==(const CharStyle&) const = default;
};

// A glyph laid out: its face, index, pen position (baseline) in screen units and look.
struct PlacedGlyph {
    FontFace* face;
    uint32_t glyph;
    float x, baseline, px;
    uint32_t argb;
};

// A text as asked of the painter: its characters (HTML or plain), parameters and rectangle.
using TextKey = std::tuple<std::string, bool, uint32_t, int, int, uint32_t, float, std::string, bool, bool, bool,
                           float, float, float, float>;
// The longest text kept for reuse, in bytes: longer ones are worked out every time they are asked.
constexpr size_t kMaxKeptTextBytes = 256;
// None when the text is longer than kMaxKeptTextBytes, or a size or coordinate is not a number
// (its key would not order): such a text is not kept.
std::optional<TextKey> text_key(std::string_view text, bool html, const TextParams& params, const RectF& rect);

// The quads of one glyph texture, in drawing order.
struct QuadBatch {
    int texture = 0;
    std::vector<BitmapQuad> quads;
};

// A laid-out text's quads as last drawn, the effect they were drawn with and the glyph cache's
// generation they were made in.
struct DrawnQuads {
    bool valid = false;
    bool effectSet = false;
    TextEffect effect;
    uint64_t cacheGeneration = 0;
    std::vector<QuadBatch> batches;
};

// A text's characters, looks and rectangle with its layout and last drawn quads. The texts asked
// the same share one model (the painter's recent texts hold it too) until one of them is changed,
// which then takes a copy of its own; a text's effect is its own, so giving one changes no model.
struct TextModel {
    std::u32string chars;
    std::vector<CharStyle> styles;
    RectF rect;
    TextParams params;
    bool laidOut = false;
    std::vector<PlacedGlyph> glyphs;
    RectF bounds;
    DrawnQuads drawn;
    // What the text was asked as, while it still looks so: its layout and quads go back to the
    // painter's recent texts for the next text asked the same.
    std::optional<TextKey> key;
};

// What was worked out for texts asked in this display and the one before: a text asked again
// in the next display is not worked out again. Past kMaxRecentTexts in one display (or with no
// displays at all) the older half is let go early.
constexpr size_t kMaxRecentTexts = 512;

template <typename Value>
struct RecentTexts {
    std::map<TextKey, Value> current, previous;

    void add(TextKey key, const Value& value) {
        if (current.size() >= kMaxRecentTexts) next_display();
        current.insert_or_assign(std::move(key), value);
    }
    const Value* find(const TextKey& key) {
        if (auto now = current.find(key); now != current.end()) return &now->second;
        auto before = previous.find(key);
        if (before == previous.end()) return nullptr;
        return &current.emplace(key, std::move(before->second)).first->second;
    }
    void next_display() {
        previous = std::move(current);
        current.clear();
    }
};

struct PainterCore {
    PainterCore(Ref<Renderer> r, TextPainter::Setup setup)
        : renderer(std::move(r)),
          log(setup.log),
          fonts({setup.font_map, setup.movie, setup.font_library}, setup.log),
          cache(renderer, setup.cache, setup.log) {}
    Ref<Renderer> renderer;
    Ref<Log> log;
    TextParams defaults;
    FontResolver fonts;
    GlyphCache cache;
    RecentTexts<SizeF> measured;                      // rectangles are left out of their keys
    RecentTexts<std::shared_ptr<TextModel>> laidOut;  // laid out, shared with the texts asked so
    bool inDisplay = false;
    bool warnedOutside = false;
};

// The characters and looks of a plain text or of the kit's HTML subset, starting from the base look.
void parse_plain(std::string_view text, const CharStyle& base, TextModel& model);
void parse_html(std::string_view html, const CharStyle& base, TextModel& model);
// Lays the model out in its rectangle; wrapWidth < 0 means no wrapping.
void layout(PainterCore& core, TextModel& model);
// The extent without a wrapping width.
SizeF measure_model(PainterCore& core, TextModel& model);
// The look every character starts from.
CharStyle base_style(const TextParams& params);

// The longest text kept, in bytes.
constexpr size_t kMaxTextBytes = 64 * 1024;

// The movie player's way in: it draws text fields inside a display bracket it has opened on the
// renderer itself, each text with its field's matrix.
struct PainterAccess {
    // The painter counts as displaying (a new display for its glyph cache and recent texts)
    // without a bracket of its own; leave ends that.
    static void enter_display(TextPainter& painter);
    static void leave_display(TextPainter& painter);
    // Uploads the text's glyphs, then draws its quads (effect first) after the matrix.
    static void display(PaintedText& text, const Matrix2x3& matrix);
};

}  // namespace uikit::text_detail
