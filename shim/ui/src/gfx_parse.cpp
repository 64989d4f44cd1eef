// Parsing and validation of `.gfx` movie text (version 1), and unpacking of compressed movie
// files. Every count, size, depth and index is checked; the first error ends the parse.
//
// Lines are read one at a time. Directives fill the model directly; references that may point
// forward (symbols, images, a block's children) are resolved when their block or the file ends,
// and the error reported is then the one on the earliest line.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "gfx_lex_local.h"
#include "gfx_model.h"

namespace uikit::gfx {

namespace {

// Unpacks and parses movie files. UnpackMovie turns the bytes into text, and ParseMovie runs a
// one-shot Parser over that text to fill a MovieModel. Parser::run reads each line into tokens_,
// and a table picks the method that consumes them through the shared cursor pos_. Block directives
// work on the block held in open_, so they need a symbol or root line before them and an end line
// after. Names that may point forward are stored with their line numbers and become indices in
// close_block or resolve_references; only then can check_symbol_graph walk the uses.
constexpr std::string_view kCompressedMagic = "UIMZ";
constexpr size_t kCompressedHeaderBytes = 8;  // magic, u32 little-endian text size
constexpr std::string_view kVersionDirective = "gfx";
constexpr std::string_view kSupportedVersion = "1";
constexpr std::string_view kSelfTarget = "self";

// Ranges of values the format leaves to the reader.
constexpr float kMinTextSize = 1.0f / kGeometryUnit, kMaxTextSize = kMaxGeometry;
// In pixels and kept as a float; geometry() is not involved, so nothing is rounded to 1/16 px.
constexpr float kMaxOutlineRadius = 15;
constexpr float kMinFontScale = 1.0f / kGeometryUnit, kMaxFontScale = 16;

// Where a directive may stand.
enum class Where : uint8_t { top, block };

// Declared ahead because the directive table's entry type holds pointers to Parser's member
// functions.
class Parser;
using DirectiveFn = bool (Parser::*)();

// One row of the table directive_line searches: the first word of a line, the method that reads
// the rest, and whether a block must be open.
struct Directive {
    std::string_view name;
    // Called with pos_ at 1, just after the directive word. It must use up every token or fail on
    // the leftovers, since directive_line does not check for any itself.
    DirectiveFn parse;
    Where where;
};

// Attributes that may follow a child's position arguments; kAttrs says which kinds take each.
enum class Attr : uint8_t {
    alpha,
    visible,
    sx,
    sy,
    scale,
    rot,
    tint,
    blend,
    fill,
    line,
    radius,
    w,
    h,
    vertical,
    pts,
    font,
    size,
    color,
    align,
    valign,
    nowrap,
    single,
    html,
    spacing,
    outline,
    shadow
};

// One bit per object kind, so a set of kinds is an OR of bits. There are nine kinds, from rect at
// bit 0 to movie at bit 8, which fits 16 bits.
constexpr uint16_t KindBit(ObjectKind k) { return static_cast<uint16_t>(1u << static_cast<unsigned>(k)); }
// Twice the highest bit less one sets every bit up to it: movie is 256, so this is 511. A kind
// added after movie would fall outside the mask unless this line names it instead.
constexpr uint16_t kAllKinds = KindBit(ObjectKind::movie) * 2 - 1;  // movie is the last kind
// The line kind is left out: its colour is a required argument after the position, read in
// child_arguments, so neither `fill` nor `line` is an attribute there.
constexpr uint16_t kFilledShapes = KindBit(ObjectKind::rect) | KindBit(ObjectKind::ellipse) | KindBit(ObjectKind::poly);
constexpr uint16_t kText = KindBit(ObjectKind::text);

// Ties an attribute's spelling to its enum value and to the kinds that accept it. The value is
// stored in the row, so the order of the table carries no meaning.
struct AttrInfo {
    std::string_view name;
    Attr attr;
    uint16_t kinds;
};

// The same word may be valid for one kind and unknown for another: `radius` passes on a rect,
// while on an ellipse child_attributes reports it as an unknown attribute.
constexpr AttrInfo kAttrs[] = {
    {"alpha", Attr::alpha, kAllKinds},
    {"visible", Attr::visible, kAllKinds},
    {"sx", Attr::sx, kAllKinds},
    {"sy", Attr::sy, kAllKinds},
    {"scale", Attr::scale, kAllKinds},
    {"rot", Attr::rot, kAllKinds},
    {"tint", Attr::tint, kAllKinds},
    {"blend", Attr::blend, kAllKinds},
    {"fill", Attr::fill, kFilledShapes},
    {"line", Attr::line, kFilledShapes},
    {"radius", Attr::radius, KindBit(ObjectKind::rect)},
    {"w", Attr::w, KindBit(ObjectKind::bitmap)},
    {"h", Attr::h, KindBit(ObjectKind::bitmap)},
    {"vertical", Attr::vertical, KindBit(ObjectKind::gradient)},
    {"pts", Attr::pts, KindBit(ObjectKind::poly) | KindBit(ObjectKind::line)},
    {"font", Attr::font, kText},
    {"size", Attr::size, kText},
    {"color", Attr::color, kText},
    {"align", Attr::align, kText},
    {"valign", Attr::valign, kText},
    {"nowrap", Attr::nowrap, kText},
    {"single", Attr::single, kText},
    {"html", Attr::html, kText},
    {"spacing", Attr::spacing, kText},
    {"outline", Attr::outline, kText},
    {"shadow", Attr::shadow, kText},
};


// Name tables: the position of a name is its value.
constexpr std::string_view kAlignNames[] = {"left", "right", "center"};  // TextParams::halign
// The order differs from the horizontal table: center is 1 here but 2 in kAlignNames, matching the
// values documented on TextDef.
constexpr std::string_view kValignNames[] = {"top", "center", "bottom"};
// parse_key casts the position found here straight to KeyProp, and close_block indexes the table
// with the enum to name a track, so both must stay in the same order.
constexpr std::string_view kKeyPropNames[] = {"x", "y", "sx", "sy", "rot", "alpha", "visible"};
// Cast to Ease by position, so the order must follow that enum.
constexpr std::string_view kEaseNames[] = {"linear", "in", "out", "inout", "step"};

// A token as messages show it: cut to a readable length.
std::string Shown(std::string_view s) {
    // Counted in bytes: a 41-byte token is shown as its first 40 bytes and three dots, while one
    // of exactly 40 is shown whole.
    constexpr size_t kShown = 40;
    return std::string(s.substr(0, kShown)) + (s.size() > kShown ? "..." : "");
}

// Whether `s` ends with the lower-case `tail`, in any case.
bool EndsWithNoCase(std::string_view s, std::string_view tail) {
    // Guards the index below, which would wrap below zero for a string shorter than the tail.
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = s[s.size() - tail.size() + i];
        // Folds ASCII letters of `s` only. The tail is compared as given, so an upper-case letter
        // in it could never match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// `SCHEME://NAME` with a scheme of letters, digits, '+', '-', '.' starting with a letter.
bool IsImageUrl(std::string_view s) {
    size_t sep = s.find("://");
    if (sep == 0 || sep == std::string_view::npos || sep + 3 == s.size()) return false;
    for (size_t i = 0; i < sep; ++i) {
        char c = s[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Digits and the signs + - . are accepted from the second character on; the first has to
        // be a letter.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    return true;
}

// A polygon in 1/16 px is convex when every turn goes the same way and it winds once: the
// direction of travel changes sign at most twice along each axis. Collinear and repeated points
// are allowed; a polygon without area is not.
bool IsConvex(const std::vector<Point16>& pts) {
    const size_t n = pts.size();
    // Set when some corner turns one way or the other, by the sign of the cross product of the two
    // edges that meet there. A zero product sets neither, which is how collinear points pass.
    bool left = false, right = false;
    int x_flips = 0, y_flips = 0, last_dx = 0, last_dy = 0, first_dx = 0, first_dy = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point16& a = pts[i];
        // The indices wrap, so the closing edge and the corners at both of its ends are tested
        // too.
        const Point16& b = pts[(i + 1) % n];
        const Point16& c = pts[(i + 2) % n];
        // Widened to 64 bits because coordinate differences reach 65535 and their product would
        // overflow an int. For the square (0,0) (16,0) (16,16) (0,16) the first corner gives 16*16
        // - 0*0 = 256, and so do the other three.
        int64_t cross = int64_t{b.x - a.x} * (c.y - b.y) - int64_t{b.y - a.y} * (c.x - b.x);
        left |= cross > 0;
        right |= cross < 0;
        // The direction of the edge a-b on each axis as -1, 0 or 1. Edges with 0 are skipped
        // below, so an upright edge does not count as a change of direction in x.
        int dx = (b.x > a.x) - (b.x < a.x), dy = (b.y > a.y) - (b.y < a.y);
        if (dx) {
            if (last_dx && dx != last_dx) ++x_flips;
            if (!first_dx) first_dx = dx;
            last_dx = dx;
        }
        if (dy) {
            if (last_dy && dy != last_dy) ++y_flips;
            if (!first_dy) first_dy = dy;
            last_dy = dy;
        }
    }
    // The outline is closed, so the step from the last direction back to the first may be one more
    // flip. The square above moves +1 then -1 in x: one flip in the loop and one here, two in all.
    x_flips += first_dx && last_dx != first_dx;
    y_flips += first_dy && last_dy != first_dy;
    // Turns must go one way only: both flags set means a dent, and neither means all points lie on
    // a line. A five-pointed star drawn in one stroke turns one way throughout, and it is the flip
    // limit that rejects it.
    return left != right && x_flips <= 2 && y_flips <= 2;
}

// Rounds to the nearest sixteenth, so 1.03 px becomes 16 (from 16.48). The caller must have
// checked the range first: -2048 gives -32768 and 2047 gives 32752, which both fit int16_t.
int16_t ToUnits(float px) { return static_cast<int16_t>(std::lround(px * kGeometryUnit)); }

// Per-block state while its lines are read.
struct OpenBlock {
    // Null while no block is open, and tested for exactly that. It may point into model_.symbols
    // because a new symbol cannot start while a block is open, so the vector does not grow under
    // it.
    Block* block = nullptr;
    int index = -1;                                      // symbol index, -1 for the root
    // Lets mask and key lines name a child; the keys are views into the movie text, not into the
    // children's own strings, which move when the children vector grows.
    std::unordered_map<std::string_view, int> children;  // name → child index
    std::unordered_set<std::string_view> labels;
    // Runs parallel to block->keys until close_block sorts the keys; the names must be turned into
    // indices before that.
    std::vector<std::string_view> key_targets;  // per key, "self" or a child's name
    std::string_view mask;
    // Doubles as the flag that a mask was given, since line numbers start at 1.
    int mask_line = 0;
};

// Where a reference resolved at the end of the file is written: a child of a block (-1 the root,
// else a symbol index), or an export.
constexpr int kExportRef = -2;

// A name whose target may be declared later in the file. The place to write the answer is kept as
// indices, not pointers, because the vectors holding it may still grow.
struct PendingRef {
    // A view into the movie text, so it has to come from a bare word; a decoded string would be
    // overwritten by the next line.
    std::string_view name;
    int line = 0;
    int block = -1;  // block of the child, or kExportRef
    int index = 0;   // index of the child or of the export
};

// Reads a movie text line by line into the model; `run` stops at the first error.
class Parser {
public:
    // Keeps the text as a view and the outputs by reference, so all three have to outlive the
    // parser.
    Parser(std::string_view text, MovieModel& out, Error& error) : text_(text), model_(out), error_(error) {}

    bool run();

private:
    // Errors
    bool fail(std::string message) { return fail_at(line_, std::move(message)); }
    // Gives false so that a caller can write `return fail(...)` or `test || fail(...)` and pass
    // the failure straight up to run.
    bool fail_at(int line, std::string message) {
        error_ = {line, std::move(message)};
        return false;
    }
    // Keeps the earliest of the errors found by a deferred check.
    void defer(int line, std::string message) {
        // Strictly less, so of two errors on the same line the one found first stays.
        if (deferred_.line == 0 || line < deferred_.line) deferred_ = {line, std::move(message)};
    }
    bool deferred_ok() {
        if (deferred_.line == 0) return true;
        error_ = std::move(deferred_);
        deferred_ = {};
        return false;
    }

    // Arguments of the current line
    bool more() const { return pos_ < tokens_.size(); }
    bool take(const Token*& t, const char* what);
    bool word(std::string_view& s, const char* what);
    bool name(std::string_view& s, const char* what);
    bool string(std::string_view& s, const char* what);
    bool number(float& v, const char* what, float lo, float hi);
    bool integer(int& v, const char* what, int lo, int hi);
    bool color(uint32_t& v, const char* what);
    bool geometry(int16_t& v, const char* what, float lo);
    bool choice(int& v, const char* what, const std::string_view* names, size_t count);
    bool frame(int& v);
    bool done();

    // Lines
    bool version_line();
    bool directive_line();
    bool script_lines(LineReader& reader);
    bool parse_stage();
    bool parse_font();
    bool parse_image();
    bool parse_export();
    bool parse_symbol();
    bool parse_root();
    bool parse_end();
    bool parse_rect() { return parse_child(ObjectKind::rect); }
    bool parse_ellipse() { return parse_child(ObjectKind::ellipse); }
    bool parse_poly() { return parse_child(ObjectKind::poly); }
    bool parse_line() { return parse_child(ObjectKind::line); }
    bool parse_gradient() { return parse_child(ObjectKind::gradient); }
    bool parse_bitmap() { return parse_child(ObjectKind::bitmap); }
    bool parse_text() { return parse_child(ObjectKind::text); }
    bool parse_use() { return parse_child(ObjectKind::use); }
    bool parse_movie() { return parse_child(ObjectKind::movie); }
    bool parse_mask();
    bool parse_key();
    bool parse_label();
    bool parse_stop();
    bool parse_call();

    // Children
    bool parse_child(ObjectKind kind);
    bool child_arguments(DisplayObject& o, int index);
    bool child_attributes(DisplayObject& o);
    bool attribute(DisplayObject& o, Attr attr);
    bool points(DisplayObject& o);

    // Checks when a block or the file ends
    bool open_block(Block& block, int index);
    bool close_block();
    bool finish();
    bool resolve_references();
    bool check_symbol_graph();

    // Defined after the class, where the member functions it points to have been declared.
    static const Directive kDirectives[];

    std::string_view text_;
    MovieModel& model_;
    Error& error_;
    // The earliest error of the deferred check in progress; it reaches error_ through deferred_ok.
    Error deferred_;
    int line_ = 0;
    // Tokens of the current line. Pointers and views of quoted strings taken from it last until
    // the next line is split.
    std::vector<Token> tokens_;
    // Index of the next unread token; run puts it at 1 for each line, past the directive word.
    size_t pos_ = 0;

    bool have_version_ = false, have_stage_ = false, have_root_ = false;
    OpenBlock open_;
    // Counts keys over the whole file, across blocks.
    int key_count_ = 0;
    // Keyed by views, which is enough for names: they are bare words and point into the movie
    // text.
    std::unordered_map<std::string_view, int> symbols_, images_;
    // Own their strings, unlike the maps above, because these names are quoted and their decoded
    // bytes are gone after the line.
    std::unordered_set<std::string> fonts_, export_names_;
    // Filled by use, bitmap and export lines and worked off once in resolve_references.
    std::vector<PendingRef> uses_, image_refs_;
};

// `gfx` and `script` are missing here on purpose of the lookup: run deals with the version line
// and with the script before directive_line is called, so a second `gfx` line is an unknown
// directive.
const Directive Parser::kDirectives[] = {
    {"stage", &Parser::parse_stage, Where::top},         {"font", &Parser::parse_font, Where::top},
    {"image", &Parser::parse_image, Where::top},         {"export", &Parser::parse_export, Where::top},
    {"symbol", &Parser::parse_symbol, Where::top},       {"root", &Parser::parse_root, Where::top},
    {"rect", &Parser::parse_rect, Where::block},         {"ellipse", &Parser::parse_ellipse, Where::block},
    {"poly", &Parser::parse_poly, Where::block},         {"line", &Parser::parse_line, Where::block},
    {"gradient", &Parser::parse_gradient, Where::block}, {"bitmap", &Parser::parse_bitmap, Where::block},
    {"text", &Parser::parse_text, Where::block},         {"use", &Parser::parse_use, Where::block},
    {"movie", &Parser::parse_movie, Where::block},       {"mask", &Parser::parse_mask, Where::block},
    {"key", &Parser::parse_key, Where::block},           {"label", &Parser::parse_label, Where::block},
    {"stop", &Parser::parse_stop, Where::block},         {"on", &Parser::parse_call, Where::block},
    {"end", &Parser::parse_end, Where::block},
};

// --- Arguments ------------------------------------------------------------------------------

bool Parser::take(const Token*& t, const char* what) {
    if (!more()) return fail(std::string("missing ") + what);
    t = &tokens_[pos_++];
    return true;
}

// Takes a bare word and refuses a quoted one, so `"12"` is not a number and `"rect"` is not a
// keyword. The view refers to the movie text and may be kept for the length of the parse.
bool Parser::word(std::string_view& s, const char* what) {
    const Token* t;
    if (!take(t, what)) return false;
    if (t->quoted) return fail("unexpected string");
    s = t->text;
    return true;
}

bool Parser::name(std::string_view& s, const char* what) {
    if (!word(s, what)) return false;
    return IsName(s) || fail("bad name '" + Shown(s) + "'");
}

// The counterpart of word: the token must be quoted. The view is good for the current line only,
// so callers copy what they keep.
bool Parser::string(std::string_view& s, const char* what) {
    const Token* t;
    if (!take(t, what)) return false;
    if (!t->quoted) return fail(std::string("expected a string for ") + what);
    s = t->text;
    return true;
}

// Reads a number in the closed range lo..hi. The value is written to `v` before the range check,
// often directly into the model; that is harmless because ParseMovie throws the model away on
// failure.
bool Parser::number(float& v, const char* what, float lo, float hi) {
    std::string_view s;
    if (!word(s, what)) return false;
    switch (ReadNumber(s, v)) {
        case NumberRead::bad:
            return fail("bad number '" + Shown(s) + "'");
        case NumberRead::out_of_range:
            return fail(std::string(what) + " out of range");
        case NumberRead::ok:
            break;
    }
    // A number that cannot be read as a finite float and one beyond the caller's limits get the
    // same message.
    return (v >= lo && v <= hi) || fail(std::string(what) + " out of range");
}

// Same scheme as number. Flags use it with the range 0..1, so `visible 2` is out of range, not a
// bad integer.
bool Parser::integer(int& v, const char* what, int lo, int hi) {
    std::string_view s;
    if (!word(s, what)) return false;
    switch (ReadInteger(s, v)) {
        case NumberRead::bad:
            return fail("bad integer '" + Shown(s) + "'");
        case NumberRead::out_of_range:
            return fail(std::string(what) + " out of range");
        case NumberRead::ok:
            break;
    }
    return (v >= lo && v <= hi) || fail(std::string(what) + " out of range");
}

bool Parser::color(uint32_t& v, const char* what) {
    std::string_view s;
    if (!word(s, what)) return false;
    return ReadColor(s, v) || fail("bad colour '" + Shown(s) + "'");
}

// A local length or coordinate, stored in 1/16 px.
bool Parser::geometry(int16_t& v, const char* what, float lo) {
    float px;
    if (!number(px, what, lo, kMaxGeometry)) return false;
    // number has already limited px to at most kMaxGeometry, and to at least the caller's `lo`,
    // which is 0 or kMinGeometry; the conversion to 16 bits relies on that.
    v = ToUnits(px);
    return true;
}

// Answers with the position of the word in `names`, which callers cast to an enum or store as it
// is. The match is exact, case included.
bool Parser::choice(int& v, const char* what, const std::string_view* names, size_t count) {
    std::string_view s;
    if (!word(s, what)) return false;
    for (size_t i = 0; i < count; ++i)
        if (names[i] == s) return v = static_cast<int>(i), true;
    return fail(std::string("unknown ") + what + " '" + Shown(s) + "'");
}

// A frame of the open block: 0..frames-1.
bool Parser::frame(int& v) { return integer(v, "frame", 0, open_.block->frames - 1); }

// Called when a directive has all it wants; the first token left over is the one named in the
// message.
bool Parser::done() { return !more() || fail("unexpected '" + Shown(tokens_[pos_].text) + "'"); }

// --- Lines ----------------------------------------------------------------------------------

bool Parser::run() {
    model_ = MovieModel{};
    if (text_.size() > kMaxMovieBytes) return fail_at(0, "file too large");
    LineReader reader(text_);
    Tokenizer tokenizer;
    std::string message;
    std::string_view line;
    // The vector is reused for every line, so the space is set aside once.
    tokens_.reserve(kMaxLineTokens);
    while (reader.next(line, error_)) {
        line_ = reader.line();
        if (!tokenizer.split(line, tokens_, message)) return fail(std::move(message));
        // Blank and comment lines give no tokens and are skipped, also ahead of the version line.
        // line_ has moved on already, so it still follows the file.
        if (tokens_.empty()) continue;
        pos_ = 1;
        if (!have_version_) {
            if (!version_line()) return false;
            continue;
        }
        // Tested before the table lookup because the lines that follow are Lua and must not go
        // through the tokenizer.
        if (!tokens_[0].quoted && tokens_[0].text == "script") {
            if (!done()) return false;
            // Blamed on the line that opened the block, since the place where `end` should stand
            // is not known.
            if (open_.block) return fail_at(open_.block->line, "missing 'end'");
            if (!have_stage_) return fail("expected 'stage'");
            if (!script_lines(reader)) return false;
            break;
        }
        if (!directive_line()) return false;
    }
    if (error_.line != 0 || !error_.message.empty()) return false;  // the reader's error
    // Reached when the text holds nothing but blanks or comments. An empty file leaves line_ at 0,
    // which would mean the whole file, so 1 is reported instead.
    if (!have_version_) return fail_at(std::max(line_, 1), "not a gfx movie");
    return finish();
}

// The first meaningful line: `gfx 1`.
bool Parser::version_line() {
    if (tokens_[0].quoted || tokens_[0].text != kVersionDirective || !more() || tokens_[1].quoted)
        return fail("not a gfx movie");
    // Compared as text, not as a number: `gfx 1` passes, while `gfx 01` and `gfx 1.0` are
    // unsupported versions.
    std::string_view version = tokens_[pos_++].text;
    if (version != kSupportedVersion) return fail("unsupported version " + Shown(version));
    have_version_ = true;
    return done();
}

bool Parser::directive_line() {
    std::string_view word = tokens_[0].text;
    const Directive* d = nullptr;
    if (!tokens_[0].quoted)
        for (const Directive& candidate : kDirectives)
            if (candidate.name == word) d = &candidate;
    if (!d) return fail("unknown directive '" + Shown(word) + "'");
    // Until the stage has been read the only directive let through is `stage` itself; an unknown
    // word is reported as unknown even before that.
    if (!have_stage_ && d->parse != &Parser::parse_stage) return fail("expected 'stage'");
    // These two tests are what let block directives use open_.block without a null check, and what
    // keeps blocks from nesting.
    if (d->where == Where::top && open_.block) return fail("'" + std::string(word) + "' inside a block");
    if (d->where == Where::block && !open_.block) return fail("'" + std::string(word) + "' outside a block");
    return (this->*d->parse)();
}

// Every line after `script` is the movie's Lua, kept with LF line ends (and without one at the end
// when the file has none there, so that Lua's last line is the file's).
bool Parser::script_lines(LineReader& reader) {
    // The first script line is the one after `script`; line_ stays on that directive while the
    // loop below reads on.
    model_.script_line = line_ + 1;
    std::string_view line;
    bool first = true;
    while (reader.next(line, error_)) {
        // The line feed goes before each line but the first, so lines `a` and `b` become `a`, LF,
        // `b` with nothing after them; whether a final one follows is decided after the loop.
        if (!first) model_.script.push_back('\n');
        model_.script.append(line);
        first = false;
    }
    // `first` is still true when no line was read, and then the script stays empty. Once a line
    // was read the text cannot be empty, so back() is valid.
    if (!first && text_.back() == '\n') model_.script.push_back('\n');
    return error_.message.empty();
}

// stage W H [fps F] [bg C]
bool Parser::parse_stage() {
    if (have_stage_) return fail("duplicate 'stage'");
    // Set before the arguments are read; if one of them is bad the parse ends anyway.
    have_stage_ = true;
    if (!number(model_.width, "width", 1, kMaxStageSide) || !number(model_.height, "height", 1, kMaxStageSide))
        return false;
    bool fps = false, bg = false;
    while (more()) {
        std::string_view key;
        if (!word(key, "attribute")) return false;
        // A repeated key fails this test because its flag is set, and falls through to the last
        // branch, which then tells a duplicate from an unknown word.
        if (key == "fps" && !fps) {
            fps = true;
            if (!number(model_.fps, "fps", kMinFps, kMaxFps)) return false;
        } else if (key == "bg" && !bg) {
            bg = true;
            if (!color(model_.bg, "bg")) return false;
        } else {
            return fail((key == "fps" || key == "bg" ? "duplicate attribute '" : "unknown attribute '") + Shown(key) +
                        "'");
        }
    }
    return true;
}

// font "NAME" family "FAMILY" [bold] [italic] [scale S]
bool Parser::parse_font() {
    FontDef font;
    font.line = line_;
    std::string_view s, key;
    if (!string(s, "font name")) return false;
    if (s.empty()) return fail("empty font name");
    font.name = s;
    // `family` is a fixed word between the two strings, so it is matched by hand, and anything
    // else in its place gets one message.
    if (!more() || tokens_[pos_].quoted || tokens_[pos_].text != "family") return fail("expected 'family'");
    ++pos_;
    if (!string(s, "family")) return false;
    if (s.empty()) return fail("empty family");
    font.family = s;
    bool bold = false, italic = false, scale = false;
    while (more()) {
        if (!word(key, "attribute")) return false;
        if (key == "bold" && !bold) {
            bold = font.bold = true;
        } else if (key == "italic" && !italic) {
            italic = font.italic = true;
        } else if (key == "scale" && !scale) {
            scale = true;
            if (!number(font.scale, "scale", kMinFontScale, kMaxFontScale)) return false;
        } else {
            bool known = key == "bold" || key == "italic" || key == "scale";
            return fail((known ? "duplicate attribute '" : "unknown attribute '") + Shown(key) + "'");
        }
    }
    // Done once the whole line is valid. The set copies the name, and the font is moved into the
    // model only afterwards.
    if (!fonts_.insert(font.name).second) return fail("duplicate font '" + Shown(font.name) + "'");
    model_.fonts.push_back(std::move(font));
    return true;
}

// image ID file "PATH.png|jpg" | image ID url "SCHEME://NAME"
bool Parser::parse_image() {
    ImageDef image;
    image.line = line_;
    std::string_view id, kind, location;
    if (!name(id, "image id") || !word(kind, "image kind")) return false;
    if (kind == "file") {
        image.kind = ImageKind::file;
    } else if (kind == "url") {
        image.kind = ImageKind::url;
    } else {
        return fail("unknown image kind '" + Shown(kind) + "'");
    }
    // The location is checked only after the line is known to end here, so leftover tokens are
    // reported ahead of a bad extension or url.
    if (!string(location, kind == "file" ? "file" : "url") || !done()) return false;
    if (image.kind == ImageKind::file && !EndsWithNoCase(location, ".png") && !EndsWithNoCase(location, ".jpg"))
        return fail("image file must be .png or .jpg");
    if (image.kind == ImageKind::url && !IsImageUrl(location)) return fail("bad image url");
    if (model_.images.size() == static_cast<size_t>(kMaxImages)) return fail("too many images");
    // The index is the size before the push below, so each map entry matches its place in
    // model_.images.
    if (!images_.emplace(id, static_cast<int>(model_.images.size())).second)
        return fail("duplicate image '" + std::string(id) + "'");
    image.id = id;
    image.location = location;
    model_.images.push_back(std::move(image));
    return true;
}

// export ID "NAME"
bool Parser::parse_export() {
    std::string_view id, export_name;
    if (!name(id, "image id") || !string(export_name, "export name") || !done()) return false;
    if (export_name.empty()) return fail("empty export name");
    if (!export_names_.emplace(export_name).second) return fail("duplicate export '" + Shown(export_name) + "'");
    // The image may be declared further down, so the index stays -1 until resolve_references fills
    // it through the reference added next.
    model_.exports.push_back({-1, std::string(export_name), line_});
    image_refs_.push_back({id, line_, kExportRef, static_cast<int>(model_.exports.size() - 1)});
    return true;
}

// symbol NAME [frames N] [loop 0|1]
bool Parser::parse_symbol() {
    std::string_view symbol_name;
    if (!name(symbol_name, "symbol name")) return false;
    // Checked before the name is entered, so the map and the vector grow together and the index
    // stored for a name is its position.
    if (model_.symbols.size() == static_cast<size_t>(kMaxSymbols)) return fail("too many symbols");
    int index = static_cast<int>(model_.symbols.size());
    if (!symbols_.emplace(symbol_name, index).second)
        return fail("duplicate symbol '" + std::string(symbol_name) + "'");
    // The reference is kept in open_ until `end`; no other symbol can be added in between, as
    // `symbol` is refused inside a block.
    Block& block = model_.symbols.emplace_back();
    block.name = symbol_name;
    block.line = line_;
    bool frames = false, loop = false;
    while (more()) {
        std::string_view key;
        if (!word(key, "attribute")) return false;
        if (key == "frames" && !frames) {
            frames = true;
            if (!integer(block.frames, "frames", 1, kMaxFrames)) return false;
        } else if (key == "loop" && !loop) {
            loop = true;
            int v;
            if (!integer(v, "loop", 0, 1)) return false;
            block.loop = v == 1;
        } else {
            bool known = key == "frames" || key == "loop";
            return fail((known ? "duplicate attribute '" : "unknown attribute '") + Shown(key) + "'");
        }
    }
    return open_block(block, index);
}

// root [frames N]
bool Parser::parse_root() {
    if (have_root_) return fail("duplicate 'root'");
    have_root_ = true;
    Block& block = model_.root;
    // Takes the place of the 0 a missing root has, so errors about the root have a line to point
    // to.
    block.line = line_;
    // `frames` is the one attribute here, so there is no loop over attributes, and the root keeps
    // the default of looping.
    if (more()) {
        std::string_view key;
        if (!word(key, "attribute")) return false;
        if (key != "frames") return fail("unknown attribute '" + Shown(key) + "'");
        if (!integer(block.frames, "frames", 1, kMaxFrames) || !done()) return false;
    }
    return open_block(block, -1);
}

bool Parser::parse_end() { return done() && close_block(); }

// mask CHILD
bool Parser::parse_mask() {
    std::string_view child;
    if (!name(child, "mask child") || !done()) return false;
    // One mask per block. The child may be declared after this line, so the name is looked up in
    // close_block, together with its kind.
    if (open_.mask_line) return fail("duplicate mask");
    open_.mask = child;
    open_.mask_line = line_;
    return true;
}

// key FRAME TARGET PROP VALUE [ease E]
bool Parser::parse_key() {
    Key key;
    key.line = line_;
    std::string_view target;
    int prop;
    // The frame is checked against the count given on the block's opening line, which is known by
    // now: with `frames 10` the last valid frame is 9. The target is only a name so far.
    if (!frame(key.frame) || !name(target, "key target") ||
        !choice(prop, "property", kKeyPropNames, std::size(kKeyPropNames)))
        return false;
    key.prop = static_cast<KeyProp>(prop);
    switch (key.prop) {
        case KeyProp::x:
        case KeyProp::y:
            if (!number(key.value, "value", -kMaxPosition, kMaxPosition)) return false;
            break;
        case KeyProp::alpha:
            if (!number(key.value, "value", 0, 1)) return false;
            break;
        case KeyProp::visible: {
            int v;
            if (!integer(v, "value", 0, 1)) return false;
            // Stored as 0 or 1 in the float all keys share.
            key.value = static_cast<float>(v);
            break;
        }
        default:
            // Scales and rotation may take any finite value, so the limits are those of float
            // itself.
            if (!number(key.value, "value", -std::numeric_limits<float>::max(), std::numeric_limits<float>::max()))
                return false;
    }
    if (more()) {
        std::string_view attr;
        int ease;
        if (!word(attr, "attribute")) return false;
        if (attr != "ease") return fail("unknown attribute '" + Shown(attr) + "'");
        if (!choice(ease, "ease", kEaseNames, std::size(kEaseNames)) || !done()) return false;
        key.ease = static_cast<Ease>(ease);
    }
    // Overrides whatever was written: `ease` is accepted on a visible key but has no effect.
    if (key.prop == KeyProp::visible) key.ease = Ease::step;
    if (key_count_ == kMaxKeys) return fail("too many keys");
    ++key_count_;
    // The two vectors must be pushed together, because close_block pairs a key with its target
    // name by index.
    open_.block->keys.push_back(key);
    open_.key_targets.push_back(target);
    return true;
}

// label NAME FRAME
bool Parser::parse_label() {
    Label label;
    std::string_view label_name;
    if (!name(label_name, "label name") || !frame(label.frame) || !done()) return false;
    // Labels are unique within their block; another block may use the same name, as open_ is
    // renewed for each.
    if (!open_.labels.insert(label_name).second) return fail("duplicate label '" + std::string(label_name) + "'");
    label.name = label_name;
    open_.block->labels.push_back(std::move(label));
    return true;
}

// stop FRAME
bool Parser::parse_stop() {
    int f;
    if (!frame(f) || !done()) return false;
    // Taken in file order and sorted in close_block; a frame given twice is kept twice.
    open_.block->stops.push_back(f);
    return true;
}

// on FRAME FUNCNAME
bool Parser::parse_call() {
    FrameCall call;
    std::string_view function;
    if (!frame(call.frame) || !name(function, "function name") || !done()) return false;
    call.function = function;
    open_.block->calls.push_back(std::move(call));
    return true;
}

// --- Children -------------------------------------------------------------------------------

// KIND NAME <arguments of the kind> [attributes]
bool Parser::parse_child(ObjectKind kind) {
    Block& block = *open_.block;
    // Tested before the child is added, so a block can hold exactly kMaxChildren.
    if (block.children.size() == static_cast<size_t>(kMaxChildren)) return fail("too many children");
    std::string_view child_name;
    if (!name(child_name, "name")) return false;
    // A key line uses this word for the block itself, so a child of that name could not be told
    // from it.
    if (child_name == kSelfTarget) return fail("bad name 'self'");
    int index = static_cast<int>(block.children.size());
    // The index is taken before the child is added and equals its position, which is also its
    // place in the draw order.
    if (!open_.children.emplace(child_name, index).second)
        return fail("duplicate name '" + std::string(child_name) + "'");
    DisplayObject& o = block.children.emplace_back();
    o.kind = kind;
    o.name = child_name;
    o.line = line_;
    // The order matters: arguments are positional and come first, then everything left on the line
    // is read as attributes.
    return child_arguments(o, index) && child_attributes(o);
}

// The position arguments of each kind.
bool Parser::child_arguments(DisplayObject& o, int index) {
    auto position = [&] {
        return number(o.x, "x", -kMaxPosition, kMaxPosition) && number(o.y, "y", -kMaxPosition, kMaxPosition);
    };
    std::string_view s;
    switch (o.kind) {
        case ObjectKind::rect:
            return position() && geometry(o.w, "width", 0) && geometry(o.h, "height", 0);
        case ObjectKind::ellipse:
            return position() && geometry(o.w, "rx", 0) && geometry(o.h, "ry", 0);
        case ObjectKind::poly:
            return position();
        case ObjectKind::line:
            if (!position() || !color(o.line_color, "colour")) return false;
            // The colour is compulsory for this kind, so the flag is set here and not through an
            // attribute.
            o.has_line = true;
            return true;
        case ObjectKind::gradient:
            return position() && geometry(o.w, "width", 0) && geometry(o.h, "height", 0) && color(o.color1, "colour") &&
                   color(o.color2, "colour");
        case ObjectKind::bitmap:
            if (!name(s, "image")) return false;
            // Records where to write the image index: open_.index says which block, with -1 for
            // the root, and `index` says which child.
            image_refs_.push_back({s, line_, open_.index, index});
            return position();
        case ObjectKind::text:
            // A text field keeps its size in its TextDef; the w and h of the object itself stay 0.
            return position() && geometry(o.text.w, "width", 0) && geometry(o.text.h, "height", 0);
        case ObjectKind::use:
            if (!name(s, "symbol")) return false;
            uses_.push_back({s, line_, open_.index, index});
            return position();
        case ObjectKind::movie: {
            if (!string(s, "file")) return false;
            if (s.empty()) return fail("empty file name");
            // The index of the entry pushed on the next line. Object and import thus point at each
            // other, the import through its block and child numbers.
            o.import = static_cast<int>(model_.imports.size());
            model_.imports.push_back({o.name, std::string(s), line_, open_.index, index});
            return position();
        }
    }
    return false;
}

bool Parser::child_attributes(DisplayObject& o) {
    // One bit per Attr value. The enum has 26 values; more than 32 would not fit this mask.
    uint32_t seen = 0;
    while (more()) {
        const Token& t = tokens_[pos_];
        if (t.quoted) {
            // A string can stand here only as the initial text of a text child, and only as the
            // last token. The string of `font` never arrives here, since attribute consumes it.
            if (o.kind != ObjectKind::text || pos_ + 1 != tokens_.size()) return fail("unexpected string");
            o.text.text = t.text;
            ++pos_;
            break;
        }
        const AttrInfo* info = nullptr;
        for (const AttrInfo& candidate : kAttrs)
            if (candidate.name == t.text) info = &candidate;
        // The same answer for a word that does not exist and for one that belongs to other kinds.
        if (!info || !(info->kinds & KindBit(o.kind))) return fail("unknown attribute '" + Shown(t.text) + "'");
        uint32_t bit = 1u << static_cast<unsigned>(info->attr);
        if (seen & bit) return fail("duplicate attribute '" + Shown(t.text) + "'");
        seen |= bit;
        ++pos_;
        if (!attribute(o, info->attr)) return false;
    }
    // The points come through an attribute but are compulsory. points() stores at least two when
    // it succeeds, so an empty vector means it was not given.
    if ((o.kind == ObjectKind::poly || o.kind == ObjectKind::line) && o.points.empty()) return fail("missing pts");
    // A corner cannot be larger than half the shorter side. For a 10 by 4 px rect, 160 by 64
    // units, a radius of 5 px is 80 units and is cut to 32, which is 2 px.
    if (o.kind == ObjectKind::rect) o.radius = std::min<int16_t>(o.radius, std::min(o.w, o.h) / 2);
    return true;
}

// Reads the values of one attribute, if it has some, with pos_ already past its name. The kind was
// checked by the caller, so fields are written without looking at it again.
bool Parser::attribute(DisplayObject& o, Attr attr) {
    constexpr float kHuge = std::numeric_limits<float>::max();
    int v;
    std::string_view s;
    switch (attr) {
        case Attr::alpha:
            return number(o.alpha, "alpha", 0, 1);
        case Attr::visible:
            if (!integer(v, "visible", 0, 1)) return false;
            o.visible = v == 1;
            return true;
        case Attr::sx:
            return number(o.sx, "sx", -kHuge, kHuge);
        case Attr::sy:
            return number(o.sy, "sy", -kHuge, kHuge);
        case Attr::scale:
            if (!number(o.sx, "scale", -kHuge, kHuge)) return false;
            // `scale` and sx or sy count as different attributes and are applied in line order:
            // `scale 2 sx 3` gives 3 and 2, while `sx 3 scale 2` gives 2 and 2.
            o.sy = o.sx;
            return true;
        case Attr::rot:
            return number(o.rot, "rot", -kHuge, kHuge);
        case Attr::tint:
            return color(o.tint, "tint");
        case Attr::blend:
            if (!choice(v, "blend", kBlendNames, std::size(kBlendNames))) return false;
            o.blend = static_cast<Blend>(v);
            return true;
        case Attr::fill:
            o.has_fill = true;
            return color(o.fill, "fill");
        case Attr::line:
            o.has_line = true;
            return color(o.line_color, "line");
        case Attr::radius:
            return geometry(o.radius, "radius", 0);
        case Attr::w:
            // Marks the size as given, since a width of 0 is valid and could not be told from the
            // default otherwise.
            o.has_w = true;
            return geometry(o.w, "w", 0);
        case Attr::h:
            o.has_h = true;
            return geometry(o.h, "h", 0);
        case Attr::vertical:
            o.vertical = true;
            return true;
        case Attr::pts:
            return points(o);
        case Attr::font:
            if (!string(s, "font")) return false;
            o.text.font = s;
            return true;
        case Attr::size:
            // A float in pixels, not 1/16 units, though its limits come from the same constants.
            return number(o.text.size, "size", kMinTextSize, kMaxTextSize);
        case Attr::color:
            return color(o.text.color, "color");
        case Attr::align:
            return choice(o.text.halign, "align", kAlignNames, std::size(kAlignNames));
        case Attr::valign:
            return choice(o.text.valign, "valign", kValignNames, std::size(kValignNames));
        case Attr::nowrap:
            o.text.wrap = false;
            return true;
        case Attr::single:
            o.text.multiline = false;
            return true;
        case Attr::html:
            o.text.html = true;
            return true;
        case Attr::spacing:
            return number(o.text.spacing, "spacing", kMinGeometry, kMaxGeometry);
        case Attr::outline:
            o.text.has_outline = true;
            return number(o.text.outline_radius, "outline radius", 0, kMaxOutlineRadius) &&
                   color(o.text.outline_color, "outline colour");
        case Attr::shadow:
            o.text.has_shadow = true;
            return number(o.text.shadow_dx, "shadow dx", kMinGeometry, kMaxGeometry) &&
                   number(o.text.shadow_dy, "shadow dy", kMinGeometry, kMaxGeometry) &&
                   color(o.text.shadow_color, "shadow colour");
    }
    return false;
}

// pts X1 Y1 ...: the rest of the line, as point pairs.
bool Parser::points(DisplayObject& o) {
    const bool poly = o.kind == ObjectKind::poly;
    const size_t lo = poly ? kMinPolyPoints : kMinLinePoints, hi = poly ? kMaxPolyPoints : kMaxLinePoints;
    // The count is known before reading because everything left belongs to the points, so other
    // attributes have to stand before `pts`. With `pts 0 0 10 0 10 10` six tokens are left, which
    // makes three points.
    size_t left = tokens_.size() - pos_;
    if (left % 2) return fail("pts needs x y pairs");
    if (left / 2 < lo) return fail("too few points");
    if (left / 2 > hi) return fail("too many points");
    o.points.resize(left / 2);
    for (Point16& p : o.points)
        if (!geometry(p.x, "point", kMinGeometry) || !geometry(p.y, "point", kMinGeometry)) return false;
    // Tested on the rounded units that are stored, not on the numbers as written.
    return !poly || IsConvex(o.points) || fail("poly is not convex");
}

// --- Block and file checks ------------------------------------------------------------------

bool Parser::open_block(Block& block, int index) {
    // Drops all names of the block before, so children, labels and mask start empty. The result is
    // always true, which lets the callers end with this call.
    open_ = OpenBlock{};
    open_.block = &block;
    open_.index = index;
    return true;
}

// At `end`: the mask and key targets exist, keys are unique and at most kMaxKeysPerTrack per
// (target, property).
bool Parser::close_block() {
    Block& block = *open_.block;
    auto child_index = [&](std::string_view name) {
        auto it = open_.children.find(name);
        // -2 for an unknown name, because -1 is taken: it stands for the block itself as a key
        // target.
        return it == open_.children.end() ? -2 : it->second;
    };
    if (open_.mask_line) {
        int mask = child_index(open_.mask);
        if (mask < 0) {
            defer(open_.mask_line, "unknown child '" + std::string(open_.mask) + "'");
        } else {
            ObjectKind kind = block.children[mask].kind;
            if (kind != ObjectKind::rect && kind != ObjectKind::ellipse && kind != ObjectKind::poly)
                defer(open_.mask_line, "mask '" + std::string(open_.mask) + "' is not a rect, ellipse or poly");
            block.mask = mask;
        }
    }
    for (size_t i = 0; i < block.keys.size(); ++i) {
        std::string_view target = open_.key_targets[i];
        // The name is matched against the reserved word first; no child can bear it.
        int index = target == kSelfTarget ? -1 : child_index(target);
        if (index == -2) defer(block.keys[i].line, "unknown child '" + std::string(target) + "'");
        block.keys[i].target = index;
    }
    // Has to come before the sort and the loop after it: an unresolved target of -2 would pass
    // there for the block itself, and sorting ends the pairing with key_targets.
    if (!deferred_ok()) return false;
    std::sort(block.keys.begin(), block.keys.end(), [](const Key& a, const Key& b) {
        // Target, property and frame bring each track together in time order, with the block's own
        // keys first. The line comes last so that of two keys on one frame the later in the file
        // follows and is the one reported.
        return std::tie(a.target, a.prop, a.frame, a.line) < std::tie(b.target, b.prop, b.frame, b.line);
    });
    int run = 0;
    for (size_t i = 0; i < block.keys.size(); ++i) {
        const Key& k = block.keys[i];
        bool same_track = i > 0 && block.keys[i - 1].target == k.target && block.keys[i - 1].prop == k.prop;
        // Length so far of the current run of keys with the same target and property; it restarts
        // at 1 when either changes.
        run = same_track ? run + 1 : 1;
        const char* target = k.target < 0 ? "self" : block.children[k.target].name.c_str();
        std::string track = std::string("'") + target + "' " + std::string(kKeyPropNames[static_cast<int>(k.prop)]);
        if (same_track && block.keys[i - 1].frame == k.frame) defer(k.line, "repeated key for " + track);
        // Equality, not greater-than, so a track of 300 keys is reported once, at its 257th key in
        // frame order.
        if (run == kMaxKeysPerTrack + 1) defer(k.line, "too many keys for " + track);
    }
    std::sort(block.stops.begin(), block.stops.end());
    // Sets open_.block to null again, which is what closes the block for directive_line and
    // finish.
    open_ = OpenBlock{};
    return deferred_ok();
}

bool Parser::finish() {
    if (open_.block) return fail_at(open_.block->line, "missing 'end'");
    if (!have_stage_) return fail_at(std::max(line_, 1), "missing 'stage'");
    // The graph check uses the symbol indices of `use` children without testing them, so it may
    // run only when every reference was found.
    return resolve_references() && check_symbol_graph();
}

// Symbols of `use` children, images of bitmaps and exports.
bool Parser::resolve_references() {
    auto child = [&](const PendingRef& ref) -> DisplayObject& {
        // Safe to index now: the file has been read and the vectors no longer grow.
        Block& block = ref.block < 0 ? model_.root : model_.symbols[ref.block];
        return block.children[ref.index];
    };
    for (const PendingRef& ref : uses_) {
        auto it = symbols_.find(ref.name);
        if (it == symbols_.end()) {
            defer(ref.line, "unknown symbol '" + std::string(ref.name) + "'");
        } else {
            child(ref).symbol = it->second;
        }
    }
    for (const PendingRef& ref : image_refs_) {
        auto it = images_.find(ref.name);
        if (it == images_.end()) {
            defer(ref.line, "unknown image '" + std::string(ref.name) + "'");
        } else {
            (ref.block == kExportRef ? model_.exports[ref.index].image_id : child(ref).image) = it->second;
        }
    }
    // Symbols and images are looked up in two loops, but they share one deferred error, so the
    // earliest line of both wins.
    return deferred_ok();
}

// No symbol uses itself through any chain; `use` nests at most kMaxUseDepth deep; the expanded
// tree of every symbol and of the root holds at most kMaxExpandedObjects objects.
bool Parser::check_symbol_graph() {
    const int count = static_cast<int>(model_.symbols.size());
    // States of a depth-first walk: not reached yet, on the path being walked, and done with depth
    // and size known.
    enum Mark : uint8_t { unseen, active, finished };
    std::vector<Mark> mark(count, unseen);
    // Per symbol, valid once it is finished: how many levels of `use` lie below it, and how many
    // objects it expands to.
    std::vector<int> depth(count, 0), size(count, 0);
    // A stack entry in place of a recursive call, so a long chain of symbols cannot exhaust the
    // call stack. `child` is the next child to look at.
    struct Step {
        int symbol;
        size_t child;
    };
    std::vector<Step> stack;
    // A symbol is pushed only when unseen and marked at once, so the stack never holds more than
    // `count` entries.
    stack.reserve(count);

    // Depth and expanded size of a block whose used symbols are all finished; false when too big.
    auto measure = [&](const Block& block, int& block_depth, int& block_size) {
        // 64 bits wide, then checked before it is narrowed. Each used symbol is at most
        // kMaxExpandedObjects itself, so the sum over one block's children stays small.
        int64_t total = 0;
        block_depth = 0;
        int deepest_line = 0;
        for (const DisplayObject& o : block.children) {
            total += 1;
            if (o.kind != ObjectKind::use) continue;
            // A `use` counts as one object plus all it expands to. If A has two rects, its size is
            // 2; a block with one rect and two uses of A has 1 + 3 + 3 = 7.
            total += size[o.symbol];
            // Strictly greater, so the line kept is that of the first child that reaches the
            // greatest depth.
            if (depth[o.symbol] + 1 > block_depth) {
                block_depth = depth[o.symbol] + 1;
                deepest_line = o.line;
            }
        }
        if (block_depth > kMaxUseDepth)
            return fail_at(deepest_line, "use nested deeper than " + std::to_string(kMaxUseDepth));
        if (total > kMaxExpandedObjects) return fail_at(block.line, "expanded tree too large");
        block_size = static_cast<int>(total);
        return true;
    };

    for (int start = 0; start < count; ++start) {
        // Already measured as part of an earlier symbol's walk; each symbol is walked once however
        // often it is used.
        if (mark[start] != unseen) continue;
        mark[start] = active;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            Step& step = stack.back();
            const Block& block = model_.symbols[step.symbol];
            // All children are done, so every symbol this one uses is finished and measure can
            // rely on its depth and size.
            if (step.child == block.children.size()) {
                if (!measure(block, depth[step.symbol], size[step.symbol])) return false;
                mark[step.symbol] = finished;
                stack.pop_back();
                continue;
            }
            // Moves on before a used symbol is pushed, so the walk resumes at the following child
            // when that symbol is popped.
            const DisplayObject& o = block.children[step.child++];
            if (o.kind != ObjectKind::use) continue;
            // Active means the symbol is on the path that led here, so using it closes a loop; a
            // symbol that uses itself is caught the same way.
            if (mark[o.symbol] == active)
                return fail_at(o.line, "symbol cycle through '" + model_.symbols[o.symbol].name + "'");
            if (mark[o.symbol] == unseen) {
                mark[o.symbol] = active;
                stack.push_back({o.symbol, 0});
            }
        }
    }
    int root_depth, root_size;
    // The root cannot be used by name, so it is measured last, from symbols that are all finished.
    return measure(model_.root, root_depth, root_size);
}

}  // namespace

bool UnpackMovie(std::string_view bytes, ZlibInflater* inflater, std::string& text, Error& error) {
    // A file shorter than the magic simply does not match and is passed on as plain text, to be
    // judged by the parser.
    if (bytes.substr(0, kCompressedMagic.size()) != kCompressedMagic) {
        text.assign(bytes);
        return true;
    }
    auto fail = [&](const char* message) {
        error = {0, message};
        return false;
    };
    if (bytes.size() < kCompressedHeaderBytes) return fail("bad compressed size");
    uint32_t size = 0;
    // Goes from the highest byte down, so bytes 00 10 00 00 give 0x1000, or 4096. The cast keeps a
    // byte of 0x80 or more from being sign-extended.
    for (int i = 3; i >= 0; --i) size = size << 8 | static_cast<uint8_t>(bytes[kCompressedMagic.size() + i]);
    // The stated size is checked before inflating, so a header cannot ask for more than the limit
    // on plain text.
    if (size == 0 || size > kMaxMovieBytes) return fail("bad compressed size");
    if (!inflater) return fail("no zlib inflater");
    std::string_view stream = bytes.substr(kCompressedHeaderBytes);
    text.clear();
    // One byte over the size shows a stream that is too long.
    if (!inflater->inflate(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), size_t{size} + 1, text))
        return fail("inflate failed");
    // Catches a stream that is shorter or longer than the header says. On this failure `text`
    // keeps what was inflated, so callers should use it only after a true result.
    if (text.size() != size) return fail("size mismatch");
    return true;
}

bool ParseMovie(std::string_view text, MovieModel& out, Error& error) {
    // Must be empty at the start: run takes a non-empty error after its loop as a failure of the
    // line reader.
    error = {};
    Parser parser(text, out, error);
    if (parser.run()) return true;
    // A failed parse leaves an empty model, never a half-filled one with unresolved indices.
    out = MovieModel{};
    return false;
}

// A linear search over the finished model; the parser's own lookup maps are gone by then. Ids are
// unique, so the first match is the only one.
int MovieModel::find_image(std::string_view id) const {
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i].id == id) return static_cast<int>(i);
    return -1;
}

// Searches symbols only: the root has an empty name, lives outside this vector and cannot be found
// here.
int MovieModel::find_symbol(std::string_view name) const {
    for (size_t i = 0; i < symbols.size(); ++i)
        if (symbols[i].name == name) return static_cast<int>(i);
    return -1;
}

}  // namespace uikit::gfx
