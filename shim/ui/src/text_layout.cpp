// Text layout: plain text and the kit's HTML subset turned into styled characters, and styled
// characters into lines of placed glyphs (kerning, letter spacing, word wrap, alignment).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/utf8.h"
#include "text_local.h"

namespace uikit::text_detail {
namespace {

// The deepest nesting of HTML tags that is followed.
constexpr int kMaxTagDepth = 16;

// Lowers byte by byte, so the result has the length of the input and an offset found in it also
// fits the original text; Attribute relies on that.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Keeps chars and styles in step, one style per character, since LayLines reads both with the same
// index.
void AppendUtf8(std::string_view text, const CharStyle& style, TextModel& model) {
    for (size_t at = 0; at < text.size();) {
        vorlin::Utf8Character c = vorlin::DecodeUtf8(text, at);
        at += c.length;
        model.chars.push_back(c.codePoint);
        model.styles.push_back(style);
    }
}

// One attribute value of a tag's text ("face=\"Name\" size='20'"); empty when absent.
std::string Attribute(std::string_view tag, std::string_view name) {
    // The name is looked for in the lowered copy, so it must be given in lower case, while the
    // value is cut from the original tag and keeps its case, as a font name needs.
    std::string lower = Lower(tag);
    size_t at = 0;
    while ((at = lower.find(name, at)) != std::string::npos) {
        size_t after = at + name.size();
        // The name has to start the text or follow white space, so "size" is not found inside
        // "fontsize".
        bool starts = at == 0 || std::isspace(static_cast<unsigned char>(lower[at - 1]));
        while (after < lower.size() && lower[after] == ' ') ++after;
        if (starts && after < lower.size() && lower[after] == '=') {
            ++after;
            while (after < lower.size() && lower[after] == ' ') ++after;
            if (after < tag.size() && (tag[after] == '"' || tag[after] == '\'')) {
                char quote = tag[after];
                size_t end = tag.find(quote, after + 1);
                // A value whose quote is not closed runs to the end of the tag.
                if (end == std::string::npos) end = tag.size();
                return std::string(tag.substr(after + 1, end - after - 1));
            }
            size_t end = after;
            while (end < tag.size() && !std::isspace(static_cast<unsigned char>(tag[end]))) ++end;
            return std::string(tag.substr(after, end - after));
        }
        // Not an attribute here, perhaps a part of another word: the search goes on after it, and
        // moving past the match is what ends the loop.
        at = after;
    }
    return {};
}

// The character of an entity body ("amp", "#65", "#x41"); 0 when unknown.
char32_t Entity(std::string_view body) {
    static const std::pair<const char*, char32_t> kNamed[] = {
        {"lt", U'<'}, {"gt", U'>'}, {"amp", U'&'}, {"quot", U'"'}, {"apos", U'\''}, {"nbsp", 0xA0}};
    for (const auto& [name, c] : kNamed) {
        if (body == name) return c;
    }
    if (body.size() > 1 && body[0] == '#') {
        bool hex = body[1] == 'x' || body[1] == 'X';
        // For "#x41" the digits are "41", read in base 16 as 65, the letter A; "#65" gives the
        // same in base 10.
        std::string digits(body.substr(hex ? 2 : 1));
        if (digits.empty()) return 0;
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // Trailing characters that are not digits make the whole entity unknown, and so does zero,
        // because 0 is the answer for "unknown"; parse_html then leaves the text as written.
        if (*end != '\0' || value == 0 || value > 0x10FFFF) return 0;
        return static_cast<char32_t>(value);
    }
    return 0;
}

// Takes "#RRGGBB" and keeps the opacity of the fallback: "#FF8000" over 0x80000000 gives
// 0x80FF8000. An absent attribute arrives as an empty string and returns the fallback unchanged.
uint32_t ParseColour(const std::string& text, uint32_t fallback) {
    if (text.size() != 7 || text[0] != '#') return fallback;
    char* end = nullptr;
    unsigned long rgb = std::strtoul(text.c_str() + 1, &end, 16);
    if (*end != '\0') return fallback;
    return (fallback & 0xFF000000u) | static_cast<uint32_t>(rgb);
}

// The no-break space (0xA0) is left out, so words joined by "&nbsp;" stay on one line.
bool IsBreakable(char32_t c) { return c == U' ' || c == U'\t'; }

}  // namespace

std::optional<TextKey> text_key(std::string_view text, bool html, const TextParams& params, const RectF& rect) {
    if (text.size() > kMaxKeptTextBytes) return std::nullopt;
    for (float value : {params.size, rect.l, rect.t, rect.r, rect.b})
        if (std::isnan(value)) return std::nullopt;
    // The order must match TextKey. Neighbours of one type, such as halign and valign, could be
    // swapped without a compile error. A parameter that changes the look but is missing here would
    // let two different texts share one layout.
    return TextKey{std::string(text), html,          params.argb,     params.halign, params.valign,
                   params.style,      params.size,   params.font,     params.underline, params.multiline,
                   params.wrap,       rect.l,        rect.t,          rect.r,        rect.b};
}

CharStyle base_style(const TextParams& params) {
    return CharStyle{params.argb, params.size, 0.0f, params.style, params.font};
}

// Clearing laidOut makes the next layout() work the glyphs out again from the new characters.
void parse_plain(std::string_view text, const CharStyle& base, TextModel& model) {
    model.chars.clear();
    model.styles.clear();
    AppendUtf8(text.substr(0, kMaxTextBytes), base, model);
    model.laidOut = false;
}

// Walks the text once, with `style` as the look of the next character. An opening tag saves the
// look before it on the stack and changes `style`; a closing tag brings the saved look back.
void parse_html(std::string_view html, const CharStyle& base, TextModel& model) {
    html = html.substr(0, kMaxTextBytes);
    model.chars.clear();
    model.styles.clear();
    std::vector<std::pair<std::string, CharStyle>> stack;
    CharStyle style = base;
    size_t at = 0;
    while (at < html.size()) {
        char c = html[at];
        if (c == '<') {
            size_t end = html.find('>', at);
            if (end == std::string_view::npos) {  // a stray '<' is literal
                AppendUtf8(html.substr(at, 1), style, model);
                ++at;
                continue;
            }
            std::string_view tag = html.substr(at + 1, end - at - 1);
            at = end + 1;
            bool closing = !tag.empty() && tag[0] == '/';
            std::string_view body = closing ? tag.substr(1) : tag;
            size_t nameEnd = 0;
            while (nameEnd < body.size() && std::isalnum(static_cast<unsigned char>(body[nameEnd]))) ++nameEnd;
            std::string name = Lower(body.substr(0, nameEnd));
            // Tested before `closing`, so "<br>", "<br/>" and "</br>" each give one line break.
            if (name == "br") {
                model.chars.push_back(U'\n');
                model.styles.push_back(style);
                continue;
            }
            if (closing) {
                if (name == "p") {
                    model.chars.push_back(U'\n');
                    model.styles.push_back(style);
                }
                // Searches from the innermost tag outwards and also drops the tags opened inside
                // the match: in "<b><i>x</b>y" the closing tag restores the look before "<b>", so
                // y is neither bold nor italic. Without a match the look stays as it is.
                for (size_t i = stack.size(); i > 0; --i) {
                    if (stack[i - 1].first == name) {
                        style = stack[i - 1].second;
                        stack.resize(i - 1);
                        break;
                    }
                }
                continue;
            }
            if (name != "font" && name != "b" && name != "i" && name != "p") continue;  // unknown: dropped
            // Past the depth limit an opening tag changes nothing, and the text after it keeps the
            // current look.
            if (static_cast<int>(stack.size()) >= kMaxTagDepth) continue;
            stack.emplace_back(name, style);
            if (name == "b") style.style |= 1;
            if (name == "i") style.style |= 2;
            if (name == "font") {
                std::string face = Attribute(body, "face");
                if (!face.empty()) style.font = face;
                std::string size = Attribute(body, "size");
                if (!size.empty()) {
                    float value = std::strtof(size.c_str(), nullptr);
                    // Text that is no number reads as 0 and fails the range, so the size in force
                    // stays; "20px" reads as 20.
                    if (value > 0.0f && value < 1000.0f) style.size = value;
                }
                style.argb = ParseColour(Attribute(body, "color"), style.argb);
            }
            continue;
        }
        if (c == '&') {
            size_t end = html.find(';', at);
            // Allows at most nine characters between '&' and ';', so a semicolon further along the
            // text does not turn a plain ampersand into an entity.
            if (end != std::string_view::npos && end - at <= 10) {
                char32_t entity = Entity(html.substr(at + 1, end - at - 1));
                if (entity != 0) {
                    model.chars.push_back(entity);
                    model.styles.push_back(style);
                    at = end + 1;
                    continue;
                }
            }
        }
        // Searching from at + 1 takes an '&' that was no entity as literal text and makes sure the
        // loop moves on.
        size_t next = html.find_first_of("<&", at + 1);
        if (next == std::string_view::npos) next = html.size();
        AppendUtf8(html.substr(at, next - at), style, model);
        at = next;
    }
    model.laidOut = false;
}

namespace {

// Line ranges are contiguous: each line starts at the glyph where the one before ended.
struct Line {
    size_t first = 0, last = 0;  // glyph range [first, last)
    float width = 0.0f;
    float ascender = 0.0f, height = 0.0f;
};

// Lays the characters out in lines starting at x 0 and y 0; wrapWidth < 0: no wrapping.
void LayLines(PainterCore& core, TextModel& model, float wrapWidth, std::vector<Line>& lines) {
    // Positions made here are relative to the line: x counts from 0 and the baseline stays 0 until
    // layout() adds the line's place in the rectangle.
    model.glyphs.clear();
    lines.clear();
    const bool multiline = model.params.multiline;
    Line line;
    float pen = 0.0f;
    float lastSpacing = 0.0f;
    uint32_t previous = 0;
    FontFace* previousFace = nullptr;
    size_t breakGlyph = 0;  // the glyph after the last blank of the line, 0 when none
    // Runs of characters share a look: the face of the last font and style asked is kept.
    bool resolved = false;
    std::string resolvedFont;
    uint32_t resolvedStyle = 0;
    FontFace* resolvedFace = nullptr;
    float resolvedScale = 1.0f;
    auto metrics = [&](const CharStyle& style, FontFace*& face, float& px) {
        // A lookup is needed only when the font or style changes; size is left out of the test
        // because it is applied to the kept scale below.
        if (!resolved || style.style != resolvedStyle || style.font != resolvedFont) {
            resolvedFace = core.fonts.resolve(style.font, style.style, resolvedScale);
            resolvedFont = style.font;
            resolvedStyle = style.style;
            resolved = true;
        }
        face = resolvedFace;
        px = style.size * resolvedScale;
    };
    // Closes the line before glyph `end` and resets the pen, the kerning pair and the break point,
    // so nothing carries over to the next line unless the caller saves it first.
    auto endLine = [&](size_t end, float width) {
        line.last = end;
        line.width = std::max(width, 0.0f);
        if (line.height == 0.0f) {  // an empty line takes the height of the base look
            FontFace* face = nullptr;
            float px = 0.0f;
            metrics(base_style(model.params), face, px);
            if (face) {
                line.ascender = face->ascender(px);
                line.height = face->ascender(px) - face->descender(px);
            }
        }
        lines.push_back(line);
        line = Line{};
        line.first = end;
        pen = 0.0f;
        previous = 0;
        previousFace = nullptr;
        breakGlyph = 0;
        lastSpacing = 0.0f;
    };
    for (size_t i = 0; i < model.chars.size(); ++i) {
        char32_t c = model.chars[i];
        const CharStyle& style = model.styles[i];
        // Skipped, so "\r\n" makes one line break.
        if (c == U'\r') continue;
        if (c == U'\n') {
            if (multiline) {
                // Letter spacing follows each glyph, so the last one's is taken off the width.
                endLine(model.glyphs.size(), pen - lastSpacing);
                continue;
            }
            c = U' ';
        }
        if (c == U'\t') c = U' ';  // a blank, not the face's missing-glyph box
        FontFace* face = nullptr;
        float px = 0.0f;
        metrics(style, face, px);
        if (!face) continue;
        uint32_t glyph = face->glyph_index(c);
        // Index 0 is the face's missing-glyph box; it is drawn when no covering face is found
        // either.
        if (glyph == 0) {
            if (FontFace* covering = core.fonts.covering(c, style.style)) {
                face = covering;
                glyph = face->glyph_index(c);
            }
        }
        // Glyph indices mean something only within their own face, so a change of face gets no
        // kerning.
        if (face == previousFace) pen += face->kerning(previous, glyph, px);
        float advance = face->advance(glyph, px);
        // A word with no blank before it on its line runs past the width instead of being split,
        // and a blank itself never starts a new line, so it may hang over the edge.
        if (wrapWidth >= 0.0f && multiline && pen + advance > wrapWidth && breakGlyph > line.first && !IsBreakable(c)) {
            // Move the word after the last blank to a new line; at the word's first letter nothing
            // is placed yet, and the new line starts where that letter would have gone.
            size_t from = breakGlyph;
            float shift = from < model.glyphs.size() ? model.glyphs[from].x : pen;
            std::vector<PlacedGlyph> moved(model.glyphs.begin() + static_cast<ptrdiff_t>(from), model.glyphs.end());
            model.glyphs.resize(from);
            // With advances of 10, no spacing and a width of 45, "ab cd" overflows at d with the
            // pen at 40. The word starts at glyph 3, so shift is 30 and carried is 10: c moves to
            // x 0 on the new line and d lands at 10. It is computed before endLine, which sets the
            // pen to 0.
            const float carried = pen - shift;
            endLine(from, shift - model.styles[i].spacing);
            for (PlacedGlyph& g : moved) {
                g.x -= shift;
                model.glyphs.push_back(g);
            }
            pen = carried;
        }
        line.ascender = std::max(line.ascender, face->ascender(px));
        line.height = std::max(line.height, face->ascender(px) - face->descender(px));
        model.glyphs.push_back(PlacedGlyph{face, glyph, pen, 0.0f, px, style.argb});
        pen += advance + style.spacing;
        lastSpacing = style.spacing;
        // Set after the blank is placed, so the blank stays on the old line and the next word
        // begins at this index.
        if (IsBreakable(c)) breakGlyph = model.glyphs.size();
        previous = glyph;
        previousFace = face;
    }
    // Runs for an empty text too, so there is at least one line, and "a\n" gives two in a
    // multiline text.
    endLine(model.glyphs.size(), pen - lastSpacing);
}

}  // namespace

void layout(PainterCore& core, TextModel& model) {
    if (model.laidOut) return;
    // The quads last drawn were built from the glyphs about to be replaced.
    model.drawn.valid = false;
    const RectF& r = model.rect;
    const float boxWidth = r.r - r.l;
    std::vector<Line> lines;
    LayLines(core, model, model.params.wrap ? boxWidth : -1.0f, lines);
    float total = 0.0f;
    for (const Line& line : lines) total += line.height;
    float top = r.t;
    // Value 1 centres and 2 puts the text at the bottom; for halign below, 1 is right and 2 is
    // centre. In a box from 0 to 100, a text 40 high starts at 30 or at 60.
    if (model.params.valign == 1) top = (r.t + r.b - total) * 0.5f;
    if (model.params.valign == 2) top = r.b - total;
    float y = top;
    // Start from the opposite edges, so that the lines themselves settle the extent through min
    // and max.
    float left = r.r, right = r.l;
    for (const Line& line : lines) {
        float x = r.l;
        if (model.params.halign == 1) x = r.r - line.width;
        if (model.params.halign == 2) x = (r.l + r.r - line.width) * 0.5f;
        left = std::min(left, x);
        right = std::max(right, x + line.width);
        for (size_t g = line.first; g < line.last; ++g) {
            // Adds to the line-relative x, so it must run once for each LayLines call; the largest
            // ascender of the line puts glyphs of different sizes on one baseline.
            model.glyphs[g].x += x;
            model.glyphs[g].baseline = y + line.ascender;
        }
        y += line.height;
    }
    if (lines.empty()) left = right = r.l;
    // The bounds are those of the text, not of the rectangle, and can reach outside it when the
    // text is larger.
    model.bounds = RectF{left, top, right, top + total};
    model.laidOut = true;
}

// Lines end only at line breaks of a multiline text. LayLines overwrites the model's glyphs with
// unplaced ones while laidOut stays as it was, so pass a model whose layout is not needed
// afterwards.
SizeF measure_model(PainterCore& core, TextModel& model) {
    std::vector<Line> lines;
    LayLines(core, model, -1.0f, lines);
    SizeF size;
    for (const Line& line : lines) {
        size.h += line.height;
        size.w = std::max(size.w, line.width);
    }
    return size;
}

}  // namespace uikit::text_detail
