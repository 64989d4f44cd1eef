// The `.gfx` movie format, version 1: the parsed movie (stage, fonts, images, exports, symbols,
// root display list, imports and script) and the three steps that read a movie file: unpack
// (plain text or `UIMZ`), parse with every validation rule, and the script's syntax check.
// Private to the shim: the loader reads movies through these, the movie player plays the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "uikit/codecs.h"
#include "uikit/render.h"

namespace uikit::gfx {

// Limits of the format. Geometry is local to its object and stored in 1/16 px.
inline constexpr size_t kMaxMovieBytes = size_t{4} << 20;  // text size, plain or inflated
inline constexpr size_t kMaxLineBytes = 4096;
inline constexpr int kMaxLineTokens = 256;
inline constexpr size_t kMaxStringBytes = 2048;
inline constexpr size_t kMaxNameLength = 63;
inline constexpr float kMaxStageSide = 2048;
inline constexpr float kMinFps = 1, kMaxFps = 120, kDefaultFps = 60;
inline constexpr int kMaxFrames = 10000;
inline constexpr float kMaxPosition = 16384;  // |x|, |y| of a child
inline constexpr float kMinGeometry = -2048, kMaxGeometry = 2047;
inline constexpr int kGeometryUnit = 16;   // stored units per pixel
inline constexpr int kMaxChildren = 1024;  // per block
inline constexpr int kMaxExpandedObjects = 16384;
inline constexpr int kMaxSymbols = 1024;
inline constexpr int kMaxImages = 512;
inline constexpr int kMaxKeys = 65536;
inline constexpr int kMaxKeysPerTrack = 256;  // per (target, property) of one block
inline constexpr int kMaxUseDepth = 16;
inline constexpr int kMinPolyPoints = 3, kMaxPolyPoints = 64;
inline constexpr int kMinLinePoints = 2, kMaxLinePoints = 256;

// An error of one of the steps: a file line (0 when it concerns the whole file) and a short
// message without the path. The loader prints "<path>:<line>: <message>\n".
struct Error {
    int line = 0;
    std::string message;
};

// Blend modes: the renderer's, by name in movie files and scripts (a name's position is its value).
using Blend = BlendMode;
inline constexpr std::string_view kBlendNames[] = {"none",    "normal", "layer",      "multiply", "screen",
                                                   "lighten", "darken", "difference", "add",      "subtract",
                                                   "invert",  "alpha",  "erase",      "overlay",  "hardlight"};

enum class ObjectKind : uint8_t { rect, ellipse, poly, line, gradient, bitmap, text, use, movie };

// A point in 1/16 px.
struct Point16 {
    int16_t x = 0, y = 0;
};

// Text field settings of a `text` line.
struct TextDef {
    int16_t w = 0, h = 0;  // 1/16 px
    std::string font;      // empty: the painter's default
    float size = 12;
    uint32_t color = 0xFF000000;
    int halign = 0;  // 0 left, 1 right, 2 centre (as TextParams)
    int valign = 0;  // 0 top, 1 centre, 2 bottom
    bool wrap = true, multiline = true, html = false;
    float spacing = 0;
    bool has_outline = false;
    float outline_radius = 0;
    uint32_t outline_color = 0;
    bool has_shadow = false;
    float shadow_dx = 0, shadow_dy = 0;
    uint32_t shadow_color = 0;
    std::string text;  // the initial text, translated when the field is built
};

// One child of a symbol or of the root, with the attributes every child has.
struct DisplayObject {
    ObjectKind kind = ObjectKind::rect;
    std::string name;
    int line = 0;
    float x = 0, y = 0;
    float alpha = 1, sx = 1, sy = 1, rot = 0;  // rot in degrees
    bool visible = true;
    uint32_t tint = 0xFFFFFFFF;  // multiplies the colours (ARGB)
    Blend blend = Blend::normal;

    // Shapes (rect, ellipse, poly, line): fill and outline colours, ARGB.
    bool has_fill = false, has_line = false;
    uint32_t fill = 0, line_color = 0;
    // rect / gradient / bitmap: size in 1/16 px (a bitmap without `w`/`h` takes the image's size);
    // rect: corner radius, already clamped to min(w, h) / 2; ellipse: radii in `w`, `h`.
    int16_t w = 0, h = 0, radius = 0;
    bool has_w = false, has_h = false;
    std::vector<Point16> points;  // poly (convex, 3..64) and line (2..256)
    // gradient: two colours, horizontal unless vertical
    uint32_t color1 = 0, color2 = 0;
    bool vertical = false;
    int image = -1;   // bitmap: index into MovieModel::images
    int symbol = -1;  // use: index into MovieModel::symbols
    int import = -1;  // movie: index into MovieModel::imports
    TextDef text;     // text
};

enum class KeyProp : uint8_t { x, y, sx, sy, rot, alpha, visible };
enum class Ease : uint8_t { linear, in, out, inout, step };

// One key of a block's timeline. Keys are kept sorted by (target, prop, frame).
struct Key {
    int frame = 0;
    int target = -1;  // child index, or -1 for the block itself (`self`)
    KeyProp prop = KeyProp::x;
    Ease ease = Ease::linear;  // `visible` keys are always step
    float value = 0;
    int line = 0;
};

struct Label {
    std::string name;
    int frame = 0;
};

// `on FRAME FUNCNAME`: call the global FUNCNAME(clip) on entering the frame.
struct FrameCall {
    int frame = 0;
    std::string function;
};

// A `symbol` or the `root`: a clip with its children and timeline.
struct Block {
    std::string name;  // empty for the root
    int line = 0;      // line of its opening directive (0 for a missing root)
    int frames = 1;
    bool loop = true;
    std::vector<DisplayObject> children;  // in draw order
    int mask = -1;                        // child index of the mask shape, or -1
    std::vector<Key> keys;
    std::vector<Label> labels;
    std::vector<int> stops;  // frames that stop the clip on entry, ascending
    std::vector<FrameCall> calls;
};

struct FontDef {
    std::string name, family;
    bool bold = false, italic = false;
    float scale = 1;
    int line = 0;
};

enum class ImageKind : uint8_t { file, url };

struct ImageDef {
    std::string id;
    ImageKind kind = ImageKind::file;
    std::string location;  // relative file path or URL
    int line = 0;
};

struct ExportDef {
    int image_id = -1;  // index into MovieModel::images
    std::string name;
    int line = 0;
};

// A `movie` line: an imported movie's root shown as a child.
struct ImportDef {
    std::string name;  // the child's name
    std::string file;
    int line = 0;
    int block = -1;  // -1: in the root; else the index of its symbol
    int child = 0;   // index of the `movie` child in that block
};

struct MovieModel {
    float width = 0, height = 0, fps = kDefaultFps;
    uint32_t bg = 0xFF000000;  // ARGB
    std::vector<FontDef> fonts;
    std::vector<ImageDef> images;
    std::vector<ExportDef> exports;
    std::vector<ImportDef> imports;
    std::vector<Block> symbols;
    Block root;           // an empty one-frame root when the file has none
    std::string script;   // the lines after `script`, LF-separated
    int script_line = 0;  // file line of the script's first line (0: no script section)

    int find_image(std::string_view id) const;     // index or -1
    int find_symbol(std::string_view name) const;  // index or -1
};

// Turns a movie file's bytes into its text: plain text passes through; a `UIMZ` file is inflated
// with `inflater` ("no zlib inflater" without one).
bool UnpackMovie(std::string_view bytes, ZlibInflater* inflater, std::string& text, Error& error);

// Parses and validates a movie's text. On failure `error` holds the first error in the file.
bool ParseMovie(std::string_view text, MovieModel& out, Error& error);

// Compiles the movie's script in a scratch Lua state (syntax only), named "@<path>" and padded so
// that its line numbers are the file's. A precompiled chunk is refused.
bool CheckMovieScript(const MovieModel& model, std::string_view path, Error& error);

}  // namespace uikit::gfx
