// The `.gfx` movie reader: the model a movie parses to, one table row per validation rule
// (snippet → "line: message"), unpacking of compressed files, the script's syntax check, the demo
// data's movies, and a replay of seeded mutants of the fixtures that must each parse or fail with
// a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../src/gfx_model.h"

namespace {

namespace fs = std::filesystem;
using namespace uikit::gfx;

const fs::path kGfxFixtures = fs::path(GFX_TEST_DATA_DIR);

// Binary mode passes CR and other bytes through unchanged. A file that cannot be opened gives an
// empty string, which then fails as a movie.
std::string GfxReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// "ok", or "<line>: <message>" of the first error of parse and script check.
std::string GfxOutcome(std::string_view text, std::string_view path = "t.gfx") {
    // The script is checked only once the movie has parsed, so the error reported belongs to
    // whichever step failed first.
    MovieModel model;
    Error error;
    if (ParseMovie(text, model, error) && CheckMovieScript(model, path, error)) return "ok";
    return std::to_string(error.line) + ": " + error.message;
}

MovieModel GfxParsed(std::string_view text) {
    MovieModel model;
    Error error;
    // An ASSERT cannot be used in a function that returns a value. After a failed parse the model
    // is returned all the same, which is why callers assert a list's size before they index it.
    EXPECT_TRUE(ParseMovie(text, model, error)) << error.line << ": " << error.message;
    return model;
}

// The two header lines every body of the rule table follows: the body starts on line 3.
std::string GfxMovie(std::string_view body) { return "gfx 1\nstage 640 480\n" + std::string(body); }

// Writes the numbers 0 to `count` - 1 between prefix and suffix: count 2 with "rect r" and " 0 0 1
// 1" gives `rect r0 0 0 1 1` and `rect r1 0 0 1 1`. A suffix may hold a line break, so that
// "\nend" makes a two-line block of each entry.
std::string GfxNumbered(int count, std::string_view prefix, std::string_view suffix) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string(prefix) + std::to_string(i) + std::string(suffix) + "\n";
    return text;
}

// `count` symbols s0 → s1 → ... each using the next; the root uses s0. Nesting depth `count`.
std::string GfxUseChain(int count) {
    // The root comes first and each symbol uses the one after it, so every reference points
    // forward. The last symbol has no `use`, which ends the chain.
    std::string text = "root\nuse top s0 0 0\nend\n";
    for (int i = 0; i < count; ++i) {
        text += "symbol s" + std::to_string(i) + "\n";
        if (i + 1 < count) text += "use u s" + std::to_string(i + 1) + " 0 0\n";
        text += "end\n";
    }
    return text;
}

// A root of `uses` instances of a symbol with `leaves` rects, plus `extra` rects of its own.
std::string GfxExpanded(int uses, int leaves, int extra) {
    // The tree expands to uses × (leaves + 1) + extra children, as each instance counts along with
    // its leaves. The table's 16 × 1024 = 16384 passes, and one extra rect is refused.
    return "symbol leaf\n" + GfxNumbered(leaves, "rect r", " 0 0 1 1") + "end\nroot\n" +
           GfxNumbered(uses, "use u", " leaf 0 0") + GfxNumbered(extra, "rect x", " 0 0 1 1") + "end\n";
}

// 37 children with 256 keys on each of their 7 properties: 66304 keys, over the file's limit.
std::string GfxManyKeys() {
    static const char* const kProps[] = {"x", "y", "sx", "sy", "rot", "alpha", "visible"};
    std::string text = "root frames 10000\n" + GfxNumbered(37, "rect c", " 0 0 1 1");
    for (int c = 0; c < 37; ++c)
        for (const char* prop : kProps)
            for (int f = 0; f < 256; ++f)
                text += "key " + std::to_string(f) + " c" + std::to_string(c) + " " + prop + " 0\n";
    return text + "end\n";
}

// A zigzag of distinct points: count 3 gives " 0 0 1 1 2 0". Each point adds two tokens, so 125
// points and the six tokens before them make 256, the most a line may have.
std::string GfxPoints(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += " " + std::to_string(i) + " " + std::to_string(i % 2);
    return text;
}

TEST(MovieParse, FixtureParsesToItsModel) {
    // The fixture's content and these values belong together: an edit that reorders children,
    // symbols or keys, or moves the script, changes the indices and line numbers expected below.
    const MovieModel m = GfxParsed(GfxReadFile(kGfxFixtures / "menu.gfx"));
    EXPECT_EQ(m.width, 640);
    EXPECT_EQ(m.height, 480);
    EXPECT_EQ(m.fps, 30);
    EXPECT_EQ(m.bg, 0xFF102030u);
    ASSERT_EQ(m.fonts.size(), 2u);
    EXPECT_TRUE(m.fonts[0].bold && !m.fonts[0].italic);
    EXPECT_EQ(m.fonts[0].scale, 1.5f);
    EXPECT_EQ(m.fonts[1].family, "DejaVu Serif");
    ASSERT_EQ(m.images.size(), 2u);
    EXPECT_EQ(m.images[1].kind, ImageKind::url);
    EXPECT_EQ(m.images[1].location, "live://portrait_1p");
    ASSERT_EQ(m.exports.size(), 1u);
    // References are stored as indices into the model's lists, not as names; here the export
    // points at the first image.
    EXPECT_EQ(m.exports[0].image_id, 0);
    EXPECT_EQ(m.exports[0].name, "LogoImage");

    ASSERT_EQ(m.symbols.size(), 2u);
    const Block& cursor = m.symbols[0];
    EXPECT_EQ(cursor.frames, 8);
    // Stored coordinates are whole sixteenths of a pixel, so -64 below is -4 px and 128 is 8 px.
    ASSERT_EQ(cursor.children[0].points.size(), 3u);  // in 1/16 px
    EXPECT_EQ(cursor.children[0].points[0].y, -64);
    EXPECT_EQ(cursor.children[0].points[1].x, 128);
    ASSERT_EQ(cursor.keys.size(), 3u);  // sorted by target: self first
    // A key's target is the index of a child in its block, and -1 is the block itself, which is
    // why sorting puts `self` first.
    EXPECT_EQ(cursor.keys[0].target, -1);
    EXPECT_EQ(cursor.keys[0].ease, Ease::step);
    EXPECT_EQ(cursor.keys[2].frame, 4);
    EXPECT_EQ(cursor.keys[2].ease, Ease::inout);

    const Block& item = m.symbols[1];
    EXPECT_FALSE(item.loop);
    EXPECT_EQ(item.children[0].radius, 12 * kGeometryUnit);  // clamped to half the height
    EXPECT_EQ(item.children[0].fill, 0xCC203040u);
    const TextDef& caption = item.children[1].text;
    EXPECT_EQ(caption.text, "Item \"one\"\tx");
    EXPECT_EQ(caption.halign, 2);
    EXPECT_EQ(caption.valign, 1);
    EXPECT_FALSE(caption.multiline);
    EXPECT_EQ(item.children[2].symbol, 0);
    EXPECT_FALSE(item.children[2].visible);
    EXPECT_EQ(item.calls.at(0).function, "item_lit");

    const Block& root = m.root;
    EXPECT_EQ(root.frames, 60);
    EXPECT_EQ(root.mask, 4);
    EXPECT_EQ(root.children[1].image, 0);
    EXPECT_EQ(root.children[1].blend, Blend::add);
    EXPECT_EQ(root.children[5].sx, 1.25f);
    EXPECT_EQ(root.children[5].sy, 1.25f);
    ASSERT_EQ(m.imports.size(), 1u);
    EXPECT_EQ(m.imports[0].file, "news.gfx");
    // An import says where it is placed by block and child, with block -1 for the root; the child
    // points back with its index in `imports`, checked below.
    EXPECT_EQ(m.imports[0].block, -1);
    EXPECT_EQ(m.imports[0].child, 7);
    EXPECT_EQ(root.children[7].import, 0);
    const TextDef& title = root.children[8].text;
    EXPECT_TRUE(title.html && !title.wrap && title.has_outline && title.has_shadow);
    EXPECT_EQ(title.size, 32.5f);
    EXPECT_EQ(title.shadow_dy, -2);
    EXPECT_EQ(title.text, "<b>Gravnor</b>");
    ASSERT_EQ(root.keys.size(), 4u);
    EXPECT_EQ(root.keys[3].prop, KeyProp::visible);
    EXPECT_EQ(root.keys[3].ease, Ease::step);  // visible keys always step

    EXPECT_EQ(m.script_line, 47);
    // Comments are dropped from the movie's directives, but the script section keeps its text as
    // written, its own comments included.
    EXPECT_EQ(m.script.substr(0, 24), "-- The menu's behaviour.");
}

TEST(MovieParse, ForwardReferencesResolve) {
    const MovieModel m = GfxParsed(GfxReadFile(kGfxFixtures / "bars.gfx"));
    ASSERT_EQ(m.symbols.size(), 2u);
    EXPECT_EQ(m.root.children[0].symbol, 0);
    EXPECT_EQ(m.symbols[0].children[1].symbol, 1);
    EXPECT_EQ(m.symbols[0].keys[1].target, 0);
    EXPECT_EQ(m.root.line, 4);
    EXPECT_EQ(m.find_symbol("bar"), 1);
}

// A BOM, CR line ends and comments change nothing; the script keeps LF ends.
TEST(MovieParse, BomCrAndCommentsAreTransparent) {
    const std::string plain = GfxReadFile(kGfxFixtures / "menu.gfx");
    std::string dos = "\xEF\xBB\xBF";
    // Puts a CR before each LF and leaves the other characters alone, so the two texts differ only
    // in the BOM and the line ends.
    for (char c : plain) dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const MovieModel a = GfxParsed(plain), b = GfxParsed(dos);
    EXPECT_EQ(a.script, b.script);
    EXPECT_EQ(a.root.children.size(), b.root.children.size());
    EXPECT_EQ(a.symbols[1].children[1].text.text, b.symbols[1].children[1].text.text);
    // A comment may touch the token before it, as in `1--size`, and lines may be indented, even
    // straight after a BOM.
    EXPECT_EQ(GfxOutcome("\xEF\xBB\xBFgfx 1 -- version\n  stage 1 1--size\n"), "ok");
}

TEST(MovieParse, EmptyMovieHasAOneFrameRoot) {
    const MovieModel m = GfxParsed("gfx 1\nstage 100 50\n");
    EXPECT_EQ(m.root.frames, 1);
    EXPECT_TRUE(m.root.children.empty());
    EXPECT_EQ(m.fps, kDefaultFps);
    EXPECT_EQ(m.bg, 0xFF000000u);
    EXPECT_EQ(m.script_line, 0);
}

// Whole files: the version line, lines, tokens, strings and the stage.
TEST(MovieParse, FileRules) {
    struct Case {
        // A std::string, since one row holds a NUL byte in the middle. That row passes its length,
        // 22, because a plain literal would end at the NUL: 6 bytes for the first line, 10 for the
        // second, then "root", the NUL and the LF.
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"", "1: not a gfx movie"},
        {"-- comment\n\nstage 1 1\n", "3: not a gfx movie"},
        {"\x89PNG\r\n\x1a\n", "1: not a gfx movie"},
        {"gfx\n", "1: not a gfx movie"},
        {"gfx 2\n", "1: unsupported version 2"},
        {"gfx 1 extra\n", "1: unexpected 'extra'"},
        {"gfx 1\n", "1: missing 'stage'"},
        {GfxMovie(std::string(kMaxMovieBytes, '\n')), "0: file too large"},
        {"gfx 1\nroot\nend\n", "2: expected 'stage'"},
        {"gfx 1\nscript\n", "2: expected 'stage'"},
        {std::string("gfx 1\nstage 1 1\nroot\0\n", 22), "3: NUL byte"},
        {GfxMovie("--" + std::string(4094, 'x') + "\n"), "ok"},
        {GfxMovie("--" + std::string(4095, 'x') + "\n"), "3: line too long"},
        {GfxMovie("root\nline l 0 0 #FFFFFF pts" + GfxPoints(125) + "\nend\n"), "ok"},  // 256 tokens
        {GfxMovie("root\nline l 0 0 #FFFFFF pts" + GfxPoints(126) + "\nend\n"), "4: too many tokens"},
        {GfxMovie("root\ntext t 0 0 1 1 \"abc\nend\n"), "4: unterminated string"},
        {GfxMovie("root\ntext t 0 0 1 1 \"a\\qb\"\nend\n"), "4: bad escape '\\q'"},
        {GfxMovie("root\ntext t 0 0 1 1 \"" + std::string(2048, 'a') + "\"\nend\n"), "ok"},
        {GfxMovie("root\ntext t 0 0 1 1 \"" + std::string(2049, 'a') + "\"\nend\n"), "4: string too long"},
        {GfxMovie("root\ntext t 0 0 1 1 \"a\"b\nend\n"), "4: expected a blank after a string"},
        {GfxMovie("root\ntext t 0 0 1 1 a\"b\"\nend\n"), "4: unexpected '\"'"},
        {"gfx 1\nstage 0 480\n", "2: width out of range"},
        {"gfx 1\nstage 640 2049\n", "2: height out of range"},
        {"gfx 1\nstage 640 480 fps 121\n", "2: fps out of range"},
        {"gfx 1\nstage 640 480 bg #12345\n", "2: bad colour '#12345'"},
        {"gfx 1\nstage 640 480 fps 30 fps 30\n", "2: duplicate attribute 'fps'"},
        {"gfx 1\nstage 640 480 depth 3\n", "2: unknown attribute 'depth'"},
        {"gfx 1\nstage 640\n", "2: missing height"},
        {GfxMovie("stage 640 480\n"), "3: duplicate 'stage'"},
        {GfxMovie("foo 1\n"), "3: unknown directive 'foo'"},
        {GfxMovie("\"root\"\n"), "3: unknown directive 'root'"},
    };
    // Some rows are very large, so a failure prints only the start of the text.
    for (const Case& c : cases) EXPECT_EQ(GfxOutcome(c.text), c.expected) << c.text.substr(0, 80);
}

// One row per rule of the movie body, on a two-line header.
TEST(MovieParse, BodyRules) {
    struct Case {
        std::string body;
        std::string expected;
    };
    // The longest name allowed has 63 characters. A longer one is quoted in the message by its
    // first 40 characters and "...".
    const std::string name63(63, 'n'), name64(64, 'n');
    const Case cases[] = {
        // placement of directives and blocks
        {"rect a 0 0 1 1\n", "3: 'rect' outside a block"},
        {"root\nfont \"a\" family \"b\"\nend\n", "4: 'font' inside a block"},
        {"root\nsymbol s\nend\n", "4: 'symbol' inside a block"},
        {"root\n", "3: missing 'end'"},
        {"root\nscript\n", "3: missing 'end'"},
        {"end\n", "3: 'end' outside a block"},
        {"root\nend\nroot\nend\n", "5: duplicate 'root'"},
        {"root extra\nend\n", "3: unknown attribute 'extra'"},
        {"root\nend extra\n", "4: unexpected 'extra'"},
        // names
        {"root\nrect a 0 0 1 1\nrect a 0 0 1 1\nend\n", "5: duplicate name 'a'"},
        {"root\nrect " + name63 + " 0 0 1 1\nend\n", "ok"},
        {"root\nrect " + name64 + " 0 0 1 1\nend\n", "4: bad name '" + name64.substr(0, 40) + "...'"},
        {"root\nrect 9a 0 0 1 1\nend\n", "4: bad name '9a'"},
        {"root\nrect self 0 0 1 1\nend\n", "4: bad name 'self'"},
        {"symbol s\nend\nsymbol s\nend\n", "5: duplicate symbol 's'"},
        {"image i file \"a.png\"\nimage i file \"b.png\"\n", "4: duplicate image 'i'"},
        {"font \"F\" family \"a\"\nfont \"F\" family \"b\"\n", "4: duplicate font 'F'"},
        {"image i file \"a.png\"\nexport i \"E\"\nexport i \"E\"\n", "5: duplicate export 'E'"},
        {"root\nrect a 0 0 1 1\nlabel l 0\nlabel l 0\nend\n", "6: duplicate label 'l'"},
        // arguments: missing, wrong type, out of range
        {"root\nrect a 0 0\nend\n", "4: missing width"},
        {"root\nrect a x 0 1 1\nend\n", "4: bad number 'x'"},
        {"root\nrect a 1e3 0 1 1\nend\n", "4: bad number '1e3'"},
        {"root\nrect a \"0\" 0 1 1\nend\n", "4: unexpected string"},
        {"root\nrect a -16384 16384 1 1\nend\n", "ok"},
        {"root\nrect a 16384.5 0 1 1\nend\n", "4: x out of range"},
        {"root\nrect a 0 0 2047 2047\nend\n", "ok"},
        {"root\nrect a 0 0 2048 1\nend\n", "4: width out of range"},
        {"root\nrect a 0 0 -1 1\nend\n", "4: width out of range"},
        {"root\nrect a 0 0 1 1 fill red\nend\n", "4: bad colour 'red'"},
        {"root\nrect a 0 0 1 1 bogus 1\nend\n", "4: unknown attribute 'bogus'"},
        {"root\nrect a 0 0 1 1 size 3\nend\n", "4: unknown attribute 'size'"},
        {"root\nrect a 0 0 1 1 fill #FFFFFF fill #000000\nend\n", "4: duplicate attribute 'fill'"},
        {"root\nrect a 0 0 1 1 alpha 1.5\nend\n", "4: alpha out of range"},
        {"root\nrect a 0 0 1 1 visible 2\nend\n", "4: visible out of range"},
        {"root\nrect a 0 0 1 1 blend glow\nend\n", "4: unknown blend 'glow'"},
        {"root\nrect a 0 0 1 1 radius 2048\nend\n", "4: radius out of range"},
        {"root\ntext t 0 0 1 1 size 0\nend\n", "4: size out of range"},
        {"root\ntext t 0 0 1 1 align middle\nend\n", "4: unknown align 'middle'"},
        {"root\ntext t 0 0 1 1 \"a\" size 3\nend\n", "4: unexpected string"},
        {"root\ntext t 0 0 1 1 font F\nend\n", "4: expected a string for font"},
        {"root\ntext t 0 0 1 1 outline 16 #000000\nend\n", "4: outline radius out of range"},
        {"root\nmovie m \"\" 0 0\nend\n", "4: empty file name"},
        // frames
        {"root frames 0\nend\n", "3: frames out of range"},
        {"root frames 10001\nend\n", "3: frames out of range"},
        {"root frames 1.5\nend\n", "3: bad integer '1.5'"},
        {"symbol s frames 2 loop 2\nend\n", "3: loop out of range"},
        {"root frames 10\nrect a 0 0 1 1\nkey 10 a x 0\nend\n", "5: frame out of range"},
        {"root frames 10\nlabel l 10\nend\n", "4: frame out of range"},
        {"root frames 10\nstop -1\nend\n", "4: frame out of range"},
        {"root frames 10\non 9 9lives\nend\n", "4: bad name '9lives'"},
        // keys
        {"root\nrect a 0 0 1 1\nkey 0 b x 0\nend\n", "5: unknown child 'b'"},
        {"root\nrect a 0 0 1 1\nkey 0 a z 0\nend\n", "5: unknown property 'z'"},
        {"root\nrect a 0 0 1 1\nkey 0 a visible 2\nend\n", "5: value out of range"},
        {"root\nrect a 0 0 1 1\nkey 0 a alpha -0.5\nend\n", "5: value out of range"},
        {"root\nrect a 0 0 1 1\nkey 0 a x 0 ease fast\nend\n", "5: unknown ease 'fast'"},
        {"root\nrect a 0 0 1 1\nkey 0 a x 0 speed 2\nend\n", "5: unknown attribute 'speed'"},
        {"root\nrect a 0 0 1 1\nkey 0 a x 0\nkey 0 self x 0\nkey 0 a x 5\nend\n", "7: repeated key for 'a' x"},
        {"root frames 300\nrect a 0 0 1 1\n" + GfxNumbered(256, "key ", " a rot 0") + "end\n", "ok"},
        {"root frames 300\nrect a 0 0 1 1\n" + GfxNumbered(257, "key ", " a rot 0") + "end\n",
         "261: too many keys for 'a' rot"},
        {GfxManyKeys(), "65577: too many keys"},
        // masks
        {"root\nmask w\nrect w 0 0 1 1\nend\n", "ok"},
        {"root\nrect w 0 0 1 1\nmask v\nend\n", "5: unknown child 'v'"},
        {"root\ntext w 0 0 1 1\nmask w\nend\n", "5: mask 'w' is not a rect, ellipse or poly"},
        {"root\nrect w 0 0 1 1\nmask w\nmask w\nend\n", "6: duplicate mask"},
        // images, fonts, exports
        {"image i file \"a.gif\"\n", "3: image file must be .png or .jpg"},
        {"image i file \"A.JPG\"\nimage j url \"live://x\"\n", "ok"},
        {"image i url \"portrait\"\n", "3: bad image url"},
        {"image i disk \"a.png\"\n", "3: unknown image kind 'disk'"},
        {"root\nbitmap b pic 0 0\nend\n", "4: unknown image 'pic'"},
        {"export pic \"E\"\n", "3: unknown image 'pic'"},
        {"font \"F\" \"a\"\n", "3: expected 'family'"},
        {"font \"F\" family \"a\" bold bold\n", "3: duplicate attribute 'bold'"},
        // symbols: references, cycles, depth, expanded tree
        {"root\nuse u nowhere 0 0\nend\n", "4: unknown symbol 'nowhere'"},
        {"symbol a\nuse x b 0 0\nend\nsymbol b\nuse y a 0 0\nend\n", "7: symbol cycle through 'a'"},
        {"symbol a\nuse x a 0 0\nend\n", "4: symbol cycle through 'a'"},
        {GfxUseChain(16), "ok"},
        {GfxUseChain(17), "4: use nested deeper than 16"},
        {GfxExpanded(16, 1023, 0), "ok"},
        {GfxExpanded(16, 1023, 1), "1028: expanded tree too large"},
        // counts
        {"root\n" + GfxNumbered(1024, "rect r", " 0 0 1 1") + "end\n", "ok"},
        {"root\n" + GfxNumbered(1025, "rect r", " 0 0 1 1") + "end\n", "1028: too many children"},
        {GfxNumbered(1025, "symbol s", "\nend"), "2051: too many symbols"},
        {GfxNumbered(513, "image i", " url \"a://b\""), "515: too many images"},
        // shapes
        {"root\npoly p 0 0\nend\n", "4: missing pts"},
        {"root\npoly p 0 0 pts 0 0 1 1\nend\n", "4: too few points"},
        {"root\npoly p 0 0 pts" + GfxPoints(65) + "\nend\n", "4: too many points"},
        {"root\npoly p 0 0 pts 0 0 1 1 2\nend\n", "4: pts needs x y pairs"},
        {"root\npoly p 0 0 pts 0 0 2048 0 0 1\nend\n", "4: point out of range"},
        {"root\npoly p 0 0 pts 0 0 10 0 10 10 5 2 0 10\nend\n", "4: poly is not convex"},      // dent
        {"root\npoly p 0 0 pts 0 0 1 1 2 2\nend\n", "4: poly is not convex"},                  // no area
        {"root\npoly p 0 0 pts 0 -10 6 8 -10 -3 10 -3 -6 8\nend\n", "4: poly is not convex"},  // star
        {"root\npoly p 0 0 pts 0 0 10 0 10 0 10 10 5 10 0 10\nend\n", "ok"},                   // repeated and collinear
        {"root\nline l 0 0 #FFFFFF pts 0 0\nend\n", "4: too few points"},
    };
    // Each body gets the version and stage lines in front here, so rows hold only the directives
    // under test.
    for (const Case& c : cases) EXPECT_EQ(GfxOutcome(GfxMovie(c.body)), c.expected) << c.body.substr(0, 120);
}

// Compressed files: a stand-in inflater copies its input, and fails on input starting with '!'.
class GfxCopyInflater : public uikit::ZlibInflater {
public:
    bool inflate(const uint8_t* in, size_t size, size_t limit, std::string& out) override {
        // The size is checked first because the stream may be empty.
        if (size > 0 && in[0] == '!') return false;
        // Stops at `limit` and still succeeds, so the caller has to notice a wrong length. For the
        // row that announces 5 bytes and carries 6, the limit must be above 5: a copy cut to 5
        // would look right.
        out.assign(reinterpret_cast<const char*>(in), std::min(size, limit));
        return true;
    }
};

std::string GfxCompressed(uint32_t size, std::string_view stream) {
    std::string bytes = "UIMZ";
    // The size follows the four-byte mark with its lowest byte first: 6 becomes 06 00 00 00. The
    // shift binds tighter than the mask, so each step takes one byte.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(size >> (8 * i) & 0xFF);
    return bytes + std::string(stream);
}

TEST(MovieParse, UnpackRules) {
    struct Case {
        std::string bytes;
        bool with_inflater;
        const char* expected;  // the text, or "0: message"
    };
    // Bytes without the mark come back unchanged and need no inflater. With it, the header takes 8
    // bytes, so the row of 7 is refused, and the announced size must lie between 1 and 4 MiB, both
    // included.
    const Case cases[] = {
        {"gfx 1\n", false, "gfx 1\n"},
        {GfxCompressed(6, "gfx 1\n"), true, "gfx 1\n"},
        {GfxCompressed(6, "gfx 1\n"), false, "0: no zlib inflater"},
        {std::string("UIMZ\x06\0\0", 7), true, "0: bad compressed size"},
        {GfxCompressed(0, ""), true, "0: bad compressed size"},
        {GfxCompressed((4u << 20) + 1, "x"), true, "0: bad compressed size"},
        {GfxCompressed(4u << 20, std::string(4u << 20, 'x')), true, "ok"},
        {GfxCompressed(6, "!broken"), true, "0: inflate failed"},
        {GfxCompressed(7, "gfx 1\n"), true, "0: size mismatch"},
        {GfxCompressed(5, "gfx 1\n"), true, "0: size mismatch"},  // longer than announced
    };
    GfxCopyInflater inflater;
    for (const Case& c : cases) {
        std::string text;
        Error error;
        const bool ok = UnpackMovie(c.bytes, c.with_inflater ? &inflater : nullptr, text, error);
        // A long result is shortened to "ok", which keeps 4 MiB of text out of the table and of
        // any failure message. Up to 64 bytes, the unpacked text itself is compared.
        const std::string outcome = !ok ? "0: " + error.message : text.size() > 64 ? "ok" : text;
        EXPECT_EQ(outcome, c.expected) << c.bytes.substr(0, 16);
        if (!ok) {
            EXPECT_EQ(error.line, 0);
        }
    }
}

// The script section compiles with the file's line numbers, under any path length.
TEST(MovieParse, ScriptSyntaxCheck) {
    struct Case {
        std::string script;  // after "script" on line 3
        std::string path;
        const char* expected;
    };
    // Lua shortens a long chunk name in its messages, and the line number has to be found there
    // all the same.
    const std::string long_path = std::string(80, 'd') + "/menu.gfx";
    const Case cases[] = {
        {"function f(clip) return clip end\n", "ui/menu.gfx", "ok"},
        {"", "ui/menu.gfx", "ok"},
        {"\nlocal x = 1\nif x then\n", "ui/menu.gfx", "7: 'end' expected (to close 'if' at line 6) near '<eof>'"},
        {"x = = 1\n", long_path, "4: unexpected symbol near '='"},
        {"\033Lua\x51\n", "ui/menu.gfx", "4: precompiled chunk refused"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GfxOutcome("gfx 1\nstage 1 1\nscript\n" + c.script, c.path), c.expected) << c.script;
}

// Every movie of the demo data reads without an error.
TEST(MovieParse, DemoDataMoviesAreAccepted) {
    const fs::path data = GFX_DEMO_DATA_DIR;
    // Goes through subdirectories as well, and passes over files that are not movies.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.path().extension() != ".gfx") continue;
        EXPECT_EQ(GfxOutcome(GfxReadFile(entry.path()), entry.path().string()), "ok") << entry.path();
    }
}

// Seeded mutants of each fixture (bit flips, truncations, duplicated lines) each parse, or fail
// with a message on a line of the file.
TEST(MovieParse, MutantsParseOrFailWithAMessage) {
    constexpr int kMutants = 2000;
    for (const char* name : {"menu.gfx", "bars.gfx"}) {
        const std::string original = GfxReadFile(kGfxFixtures / name);
        ASSERT_FALSE(original.empty()) << name;
        // Seeded anew for each fixture. The standard fixes this generator's output, and taking
        // remainders of it directly, without a distribution class, gives the same mutants with
        // every library, so a mutant number in a failure can be reproduced.
        std::mt19937 random(20240);
        int failures = 0;
        for (int n = 0; n < kMutants; ++n) {
            std::string text = original;
            // One kind of edit for the whole mutant, applied one to four times.
            const uint32_t how = random() % 3;
            // A truncation at offset 0 leaves nothing, and the loop must then stop: the remainder
            // by a size of zero below would be undefined.
            for (uint32_t edits = 1 + random() % 4; edits > 0 && !text.empty(); --edits) {
                const size_t at = random() % text.size();
                if (how == 0) {
                    text[at] = static_cast<char>(text[at] ^ (1u << (random() % 8)));
                } else if (how == 1) {
                    text.resize(at);
                } else {
                    // The line starts after the last LF at or before `at`, or at 0 if there is
                    // none. In "ab\ncd\n" with `at` 4, begin is 3 and end is 6, so "cd\n" is
                    // doubled. An offset on an LF gives an empty range and leaves the text as it
                    // was.
                    const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
                    // Without a further LF, `find` gives npos; the minimum turns that into the
                    // last character, and adding 1 gives the end of the text.
                    const size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
                    text.insert(begin, text.substr(begin, end - begin));
                }
            }
            const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
            // Made anew for each mutant, so a message left by an earlier one cannot pass for this
            // one's.
            MovieModel model;
            Error error;
            const bool ok = ParseMovie(text, model, error) && CheckMovieScript(model, name, error);
            // Some edits leave a valid movie, for example a changed letter in a comment, so
            // success is accepted without further checks.
            if (ok) continue;
            ++failures;
            EXPECT_FALSE(error.message.empty()) << name << " mutant " << n;
            EXPECT_TRUE(error.line >= 0 && error.line <= lines) << name << " mutant " << n << ": " << error.line;
        }
        EXPECT_GT(failures, 0) << name;  // the mutants reach the error paths
    }
}

}  // namespace
