// Fonts of the kit: the font map, the font library of installed movies' fonts, faces opened with
// FreeType, the font file fontconfig picks for a family, and the text painter's resolution of a
// font name to a face through the font map, the movie's fonts, the font library and fontconfig,
// with the face fontconfig ranks first among those covering a character the face lacks.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/debug_log.h"
#include "movie_def_local.h"
#include "text_local.h"

namespace uikit {

void FontMap::add(std::string_view name, std::string_view mapped, uint32_t flags, float scale) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Entry& entry : entries_) {
        if (entry.name == name) {
            entry = Entry{std::string(name), std::string(mapped), flags, scale};
            return;
        }
    }
    entries_.push_back(Entry{std::string(name), std::string(mapped), flags, scale});
}

void FontMap::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

bool FontMap::find(std::string_view name, Entry& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& entry : entries_) {
        if (entry.name == name) {
            out = entry;
            return true;
        }
    }
    return false;
}

FontLibrary::~FontLibrary() = default;

void FontLibrary::add_fonts(const MovieDef& movie, bool pin) {
    Ref<const MovieDef> held = Ref<const MovieDef>::retain(&movie);
    std::lock_guard<std::mutex> lock(mutex_);
    movies_.push_back(Added{std::move(held), pin});
}

bool FontLibrary::find(std::string_view name, MovieFont& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto added = movies_.rbegin(); added != movies_.rend(); ++added) {
        for (const MovieFont& font : added->movie->contents().fonts) {
            if (font.name == name) {
                out = font;
                return true;
            }
        }
    }
    return false;
}

void FontLibrary::clear() {
    std::vector<Added> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(movies_);
    }
}

size_t FontLibrary::movie_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return movies_.size();
}

size_t FontLibrary::pinned_count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(movies_.begin(), movies_.end(), [](const Added& a) { return a.pin; }));
}

namespace text_detail {
namespace {

// The family every unknown name falls back to.
constexpr const char* kFallbackFamily = "sans-serif";
// Warning type of the kit's log.
constexpr uint32_t kLogWarning = 0x02;
// Font map flags that force the style of the mapped font: regular, bold.
constexpr uint32_t kFontMapRegular = 0x1;
constexpr uint32_t kFontMapBold = 0x2;
// FreeType sizes are in 26.6 fixed point.
constexpr float kFixedOne = 64.0f;

// The process's FreeType library, made on first use under the font lock.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) != 0) made = nullptr;
        return made;
    }();
    return library;
}

// No face at all for the fallback family: said once for the process, with the file fontconfig
// chose (when it chose one).
void WarnNoUsableFont(const std::string& tried) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    if (tried.empty()) {
        vorlin::DebugLog(vorlin::kLogAlways) << "gravnor: no usable font: fontconfig offers no font file for \""
                                             << kFallbackFamily << "\"; texts are not drawn\n";
    } else {
        vorlin::DebugLog(vorlin::kLogAlways)
            << "gravnor: no usable font: " << tried << " cannot be read as a font; texts are not drawn\n";
    }
}

// The size key of an advance: the pixel size in 1/64 px.
int SizeKey(float px) { return static_cast<int>(std::lround(px * kFixedOne)); }

// A fontconfig pattern asking for the family in the style (bits 1 bold, 2 italic), with the
// configuration's and the default substitutions made. Caller holds the font lock and destroys it.
FcPattern* StylePattern(const std::string& family, uint32_t style) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// The font file and face index a font pattern names; false when it names no file. Caller holds
// the font lock.
bool PatternFile(FcPattern* font, std::string& file, int& index) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path || !*path) return false;
    file = reinterpret_cast<const char*>(path);
    index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    return true;
}

}  // namespace

std::mutex& font_lock() {
    // Never destroyed: faces held by objects that outlive the other statics still close under it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// A face that never opened holds nothing: it is dropped inside `open`, under the font lock.
FontFace::~FontFace() {
    if (!face_) return;
    std::lock_guard<std::mutex> lock(font_lock());
    FT_Done_Face(face_);
}

std::shared_ptr<FontFace> FontFace::open(const std::string& path, int index) {
    std::lock_guard<std::mutex> lock(font_lock());
    FT_Library library = Library();
    if (!library) return nullptr;
    std::shared_ptr<FontFace> font(new FontFace());
    font->file_ = path;
    if (FT_New_Face(library, path.c_str(), index, &font->face_) != 0) {
        font->face_ = nullptr;
        return nullptr;
    }
    FT_Face face = font->face_;
    if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
        font->unitsPerEm_ = face->units_per_EM;
        font->ascender_ = static_cast<float>(face->ascender) / font->unitsPerEm_;
        font->descender_ = static_cast<float>(face->descender) / font->unitsPerEm_;
    }
    font->kerning_ = FT_HAS_KERNING(face);
    return font;
}

// Caller holds the font lock.
void FontFace::set_size(float px) {
    if (px == currentPx_) return;
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(std::lround(px * kFixedOne)), 72, 72);
    currentPx_ = px;
}

uint32_t FontFace::glyph_index(char32_t c) {
    std::lock_guard<std::mutex> lock(font_lock());
    auto found = glyphIndices_.find(c);
    if (found != glyphIndices_.end()) return found->second;
    const uint32_t glyph = FT_Get_Char_Index(face_, c);
    glyphIndices_.emplace(c, glyph);
    return glyph;
}

float FontFace::advance(uint32_t glyph, float px) {
    std::lock_guard<std::mutex> lock(font_lock());
    auto key = std::make_pair(glyph, SizeKey(px));
    auto found = advances_.find(key);
    if (found != advances_.end()) return found->second;
    set_size(px);
    float advance = 0.0f;
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) {
        advance = static_cast<float>(face_->glyph->advance.x) / kFixedOne;
    }
    advances_.emplace(key, advance);
    return advance;
}

float FontFace::kerning(uint32_t left, uint32_t right, float px) {
    if (!kerning_ || left == 0 || right == 0) return 0.0f;
    std::lock_guard<std::mutex> lock(font_lock());
    const uint64_t pair = uint64_t{left} << 32 | right;
    auto found = kernings_.find(pair);
    if (found == kernings_.end()) {
        FT_Vector delta{};
        const FT_Pos units = FT_Get_Kerning(face_, left, right, FT_KERNING_UNSCALED, &delta) == 0 ? delta.x : 0;
        found = kernings_.emplace(pair, static_cast<float>(units)).first;
    }
    return found->second * px / unitsPerEm_;
}

bool FontFace::render(uint32_t glyph, float px, std::vector<uint8_t>& pixels, int& w, int& h, int& left, int& top) {
    std::lock_guard<std::mutex> lock(font_lock());
    set_size(px);
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face_->glyph->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) return false;
    w = static_cast<int>(bitmap.width);
    h = static_cast<int>(bitmap.rows);
    left = face_->glyph->bitmap_left;
    top = face_->glyph->bitmap_top;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int row = 0; row < h; ++row) {
        const uint8_t* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        std::copy(source, source + w, pixels.begin() + static_cast<ptrdiff_t>(row) * w);
    }
    return true;
}

bool find_font_file(const std::string& family, uint32_t style, bool exact, std::string& file, int& index) {
    std::lock_guard<std::mutex> lock(font_lock());
    if (!FcInit()) return false;
    FcPattern* pattern = StylePattern(family, style);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* matchedFamily = nullptr;
    bool accepted =
        !exact || (FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
                   FcStrCmpIgnoreCase(matchedFamily, reinterpret_cast<const FcChar8*>(family.c_str())) == 0);
    accepted = accepted && PatternFile(match, file, index);
    FcPatternDestroy(match);
    return accepted;
}

struct FontResolver::Ranking {
    // Sorted once: later fonts that cover nothing new are left out.
    explicit Ranking(uint32_t style) {
        std::lock_guard<std::mutex> lock(font_lock());
        if (!FcInit()) return;
        FcPattern* pattern = StylePattern(kFallbackFamily, style);
        FcResult result = FcResultNoMatch;
        fonts = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
    }
    ~Ranking() {
        std::lock_guard<std::mutex> lock(font_lock());
        if (fonts) FcFontSetDestroy(fonts);
    }
    Ranking(const Ranking&) = delete;
    Ranking& operator=(const Ranking&) = delete;

    // The file and face index of the first font that covers the character; false when none does.
    bool find(char32_t c, std::string& file, int& index) const {
        std::lock_guard<std::mutex> lock(font_lock());
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) != FcResultMatch ||
                !FcCharSetHasChar(chars, c))
                continue;
            if (PatternFile(fonts->fonts[i], file, index)) return true;
        }
        return false;
    }

    FcFontSet* fonts = nullptr;
};

FontResolver::FontResolver(Sources sources, Ref<Log> log) : sources_(std::move(sources)), log_(std::move(log)) {}

FontResolver::~FontResolver() = default;

bool FontResolver::find_movie_font(const std::string& name, MovieFont& out) const {
    if (sources_.movie) {
        for (const MovieFont& font : sources_.movie->contents().fonts) {
            if (font.name == name && !font.file.empty()) {
                out = font;
                return true;
            }
        }
    }
    return sources_.library && sources_.library->find(name, out) && !out.file.empty();
}

std::shared_ptr<FontFace> FontResolver::find_family(const std::string& family, uint32_t style, bool exact,
                                                    std::string* tried) {
    std::string path;
    int index = 0;
    if (!find_font_file(family, style, exact, path, index)) return nullptr;
    if (tried) *tried = path;
    return open_file(path, index);
}

std::shared_ptr<FontFace> FontResolver::open_file(const std::string& path, int index) {
    std::string key = path + "#" + std::to_string(index);
    auto known = byPath_.find(key);
    if (known != byPath_.end()) return known->second;
    std::shared_ptr<FontFace> face = FontFace::open(path, index);
    if (face) byPath_.emplace(key, face);
    return face;
}

FontFace* FontResolver::resolve(const std::string& name, uint32_t style, float& scale) {
    auto key = std::make_pair(name, style);
    auto known = resolved_.find(key);
    if (known != resolved_.end()) {
        scale = known->second.second;
        return known->second.first.get();
    }
    // The font map renames the font and scales its size, and may force its style.
    std::string family = name;
    float nameScale = 1.0f;
    uint32_t nameStyle = style;
    FontMap::Entry entry;
    if (sources_.map && sources_.map->find(name, entry)) {
        family = entry.mapped;
        nameScale = entry.scale;
        if (entry.flags & kFontMapRegular) nameStyle = 0;
        if (entry.flags & kFontMapBold) nameStyle = 1;
    }
    std::shared_ptr<FontFace> face;
    // A `font` line of the movie or of the library: its file in its declared style, and its scale.
    if (MovieFont font; find_movie_font(family, font)) {
        face = open_file(font.file, font.index);
        if (face) nameScale *= font.scale;
    }
    if (!face && !family.empty() && family[0] != '$') face = find_family(family, nameStyle, true);
    if (!face) {
        if (log_ && !name.empty() && warned_.insert(name).second)
            log_->log(kLogWarning, "Warning: font '%s' not found, using %s\n", name.c_str(), kFallbackFamily);
        std::string tried;
        face = find_family(kFallbackFamily, nameStyle, false, &tried);
        if (!face) WarnNoUsableFont(tried);
    }
    resolved_[key] = {face, nameScale};
    scale = nameScale;
    return face.get();
}

FontFace* FontResolver::covering(char32_t c, uint32_t style) {
    const auto key = std::make_pair(c, style);
    if (auto known = covering_.find(key); known != covering_.end()) return known->second;
    std::unique_ptr<Ranking>& ranking = rankings_[style];
    if (!ranking) ranking = std::make_unique<Ranking>(style);
    std::string path;
    int index = 0;
    FontFace* face = ranking->find(c, path, index) ? open_file(path, index).get() : nullptr;
    // A font whose character set names the character but whose table gives no glyph is no help.
    if (face && face->glyph_index(c) == 0) face = nullptr;
    covering_.emplace(key, face);
    return face;
}

}  // namespace text_detail
}  // namespace uikit
