// Reading a container manifest line by line into textures and images, naming the line of each
// fault.
#include "pcs/pcs_manifest.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "pcs/dxt.h"
#include "pcs/png_image.h"

namespace application::pcs_tools {

namespace {

namespace fmt = pcs_format;

// A texture while its pages are being laid out: texels as read (one byte each for L8, four for
// DXT), encoded once the whole manifest has been read.
struct TextureLayout {
    std::string name;
    const fmt::PixelFormat* format = nullptr;
    bool zip = true;
    uint32_t side = 0;
    uint32_t tilesPerSide = 1;
    // One buffer per page, side * side * TexelBytes() bytes, rows from the top without padding.
    std::vector<std::vector<uint8_t>> canvases;
    // Counts tiles across all pages, not within one: tile n lies on page n / (tilesPerSide *
    // tilesPerSide).
    uint32_t nextTile = 0;
    std::vector<uint8_t> palette;  // L8: the palette every paletted image must share

    bool IsL8() const { return format->engineFormat == fmt::kEngineFormatL8; }
    uint32_t TexelBytes() const { return IsL8() ? 1 : 4; }
    // Divides exactly and is at least 1, because TextureDirective accepts only powers of two with
    // no more tiles than texels a side. The loops in SpriteDirective step by this value.
    uint32_t TileSize() const { return side / tilesPerSide; }
};

// State the directives share while a manifest is read. Images go straight into the caller's
// container, but textures wait here as raw texels until the last line has been read.
struct Builder {
    std::filesystem::path folder;
    std::vector<TextureLayout> textures;
    ContainerSpec* container = nullptr;
    std::string error;

    // Returns false so that a directive can record its message and stop in one statement;
    // BuildFromManifest adds the file and line.
    bool Fail(std::string text) {
        error = std::move(text);
        return false;
    }
};

using Args = std::vector<std::string>;

// The whole text must be a number: "12x" and an empty text fail, as does "+5", since from_chars
// takes a minus sign but no plus.
bool ParseInt(const std::string& text, int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

bool ParseInt32(Builder& b, const std::string& text, int32_t& value) {
    int64_t wide;
    if (!ParseInt(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return b.Fail("not a number: " + text);
    value = static_cast<int32_t>(wide);
    return true;
}

// Parsing through 64 bits lets -1 be refused instead of wrapping to 4294967295.
bool ParseUint32(Builder& b, const std::string& text, uint32_t& value) {
    int64_t wide;
    if (!ParseInt(text, wide) || wide < 0 || wide > UINT32_MAX) return b.Fail("not a count: " + text);
    value = static_cast<uint32_t>(wide);
    return true;
}

// value & (value - 1) clears the lowest set bit, so nothing is left of a power of two: 8 & 7 is 0,
// but 12 & 11 is 8.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// Exact for the powers of two that TextureDirective lets through (256 gives 8); other values would
// round up.
uint32_t Log2(uint32_t value) {
    uint32_t log = 0;
    while ((1u << log) < value) ++log;
    return log;
}

bool HasTexture(const Builder& b, const std::string& name) {
    return std::any_of(b.textures.begin(), b.textures.end(), [&](const TextureLayout& t) { return t.name == name; });
}

// The index found is also the texture's index in the finished container, because BuildFromManifest
// keeps the order of declaration.
bool FindTexture(Builder& b, const std::string& name, uint32_t& index) {
    for (index = 0; index < b.textures.size(); ++index)
        if (b.textures[index].name == name) return true;
    return b.Fail("no texture named " + name);
}

// Reads an image in the texture's texel layout; an L8 image's palette must match the texture's.
bool ReadImage(Builder& b, TextureLayout& texture, const std::string& file, PngImage& image) {
    const std::string path = (b.folder / file).string();
    std::string error;
    if (!(texture.IsL8() ? ReadPngL8(path, image, error) : ReadPngRgba(path, image, error))) return b.Fail(error);
    // An image without a palette fits any texture and leaves the texture's palette as it was.
    if (image.palette.empty()) return true;
    // The first paletted image sets the palette that later ones are held to.
    if (texture.palette.empty()) texture.palette = image.palette;
    if (image.palette != texture.palette)
        return b.Fail(file + ": its palette differs from the palette of texture " + texture.name);
    return true;
}

// The canvas and texel offset of a tile, adding a page when the tile starts one.
uint8_t* TileTexels(TextureLayout& texture, uint32_t tile) {
    // Tiles run row by row within a page. With a side of 256 and 4 tiles a side, tile 21 is number
    // 5 of page 1: column 1, row 1, so its texels start at (64, 64). New pages are filled with
    // zeros.
    const uint32_t perPage = texture.tilesPerSide * texture.tilesPerSide;
    const size_t pageBytes = size_t{texture.side} * texture.side * texture.TexelBytes();
    while (texture.canvases.size() <= tile / perPage) texture.canvases.emplace_back(pageBytes, 0);
    const uint32_t within = tile % perPage;
    const size_t x = size_t{within % texture.tilesPerSide} * texture.TileSize();
    const size_t y = size_t{within / texture.tilesPerSide} * texture.TileSize();
    return texture.canvases[tile / perPage].data() + (y * texture.side + x) * texture.TexelBytes();
}

bool TextureDirective(Builder& b, const Args& args) {
    TextureLayout texture;
    texture.name = args[1];
    for (const fmt::PixelFormat& format : fmt::kPixelFormats)
        if (format.name == args[2]) texture.format = &format;
    if (!texture.format) return b.Fail("unknown format " + args[2] + " (L8, DXT1, DXT3 or DXT5)");
    if (args[3] != "zip" && args[3] != "raw") return b.Fail("unknown storage " + args[3] + " (zip or raw)");
    texture.zip = args[3] == "zip";
    if (!ParseUint32(b, args[4], texture.side) || !ParseUint32(b, args[5], texture.tilesPerSide)) return false;
    // DXT stores blocks of 4 x 4 texels, so a smaller page would not fill one.
    const uint32_t smallest = texture.IsL8() ? 1 : 4;
    if (!IsPowerOfTwo(texture.side) || texture.side < smallest || texture.side > (1u << fmt::kMaxSideLog2))
        return b.Fail("page side must be a power of two from " + std::to_string(smallest) + " to " +
                      std::to_string(1u << fmt::kMaxSideLog2));
    if (!IsPowerOfTwo(texture.tilesPerSide) || texture.tilesPerSide > texture.side ||
        texture.tilesPerSide > (1u << fmt::kMaxTileShift))
        return b.Fail("tiles a side must be a power of two, at most the side and at most " +
                      std::to_string(1u << fmt::kMaxTileShift));
    if (HasTexture(b, texture.name)) return b.Fail("texture " + texture.name + " is declared twice");
    b.textures.push_back(std::move(texture));
    return true;
}

bool PageDirective(Builder& b, const Args& args) {
    uint32_t index;
    if (!FindTexture(b, args[1], index)) return false;
    TextureLayout& texture = b.textures[index];
    PngImage image;
    if (!ReadImage(b, texture, args[2], image)) return false;
    if (image.width != texture.side || image.height != texture.side)
        return b.Fail(args[2] + " must be " + std::to_string(texture.side) + " pixels square for a page");
    const uint32_t perPage = texture.tilesPerSide * texture.tilesPerSide;
    // Rounds up to the next unused page, so the free tiles of a partly filled one are given up:
    // with 16 tiles a page and nextTile 5, this is page 1.
    const uint32_t page = (texture.nextTile + perPage - 1) / perPage;
    // There are already `page` canvases at this point, since pages are added just as tiles are
    // used; the image therefore lands at index `page`.
    texture.canvases.resize(page);
    texture.canvases.push_back(std::move(image.pixels));
    // The image takes every tile of its page, so a following sprite starts on a new one.
    texture.nextTile = (page + 1) * perPage;
    return true;
}

// Cuts the image into tiles, copies each one that shows something to the texture's next free tile,
// and adds a NORMAL image whose primitives put the pieces back in place.
bool SpriteDirective(Builder& b, const Args& args) {
    uint32_t index;
    if (!FindTexture(b, args[1], index)) return false;
    TextureLayout& texture = b.textures[index];
    int32_t left = 0, top = 0;
    if (args.size() == 5 && (!ParseInt32(b, args[3], left) || !ParseInt32(b, args[4], top))) return false;
    // The directive table allows three to five words, so a lone X has to be caught here.
    if (args.size() == 4) return b.Fail("sprite takes both X and Y or neither");
    PngImage image;
    if (!ReadImage(b, texture, args[2], image)) return false;

    ImageSpec sprite{std::string(fmt::kNormalTag), {}};
    const uint32_t tile = texture.TileSize(), texel = texture.TexelBytes();
    for (uint32_t y = 0; y < image.height; y += tile) {
        for (uint32_t x = 0; x < image.width; x += tile) {
            // Pieces at the right and bottom edges may be smaller: a 100 x 40 image with tiles of
            // 64 gives 64 x 40 and 36 x 40.
            const uint32_t w = std::min(tile, image.width - x), h = std::min(tile, image.height - y);
            // Texels that matter: L8 texels that are not 0, DXT texels that are not transparent.
            bool empty = true;
            // Looks at the last byte of each texel, which is the L8 value itself or the alpha of
            // an RGBA texel, and stops at the first that is not 0.
            for (uint32_t row = 0; row < h && empty; ++row)
                for (uint32_t col = 0; col < w && empty; ++col)
                    empty = image.pixels[(size_t{y + row} * image.width + x + col) * texel + texel - 1] == 0;
            if (empty) continue;
            uint8_t* destination = TileTexels(texture, texture.nextTile);
            // Source rows are image.width texels apart and destination rows a page side apart. The
            // rest of a partly covered tile keeps the canvas's zeros.
            for (uint32_t row = 0; row < h; ++row)
                std::copy_n(&image.pixels[(size_t{y + row} * image.width + x) * texel], size_t{w} * texel,
                            destination + size_t{row} * texture.side * texel);
            // The tile number advances here, after the copy, so the primitive names the tile just
            // filled and skipped pieces use none.
            sprite.primitives.push_back({static_cast<int32_t>(left + int64_t{x}),
                                         static_cast<int32_t>(top + int64_t{y}), w, h, index, texture.nextTile++});
        }
    }
    // Added even when all its tiles were empty. A prim line that follows adds to this image.
    b.container->images.push_back(std::move(sprite));
    return true;
}

bool ImageDirective(Builder& b, const Args& args) {
    if (args[1].size() > fmt::kTagSize) return b.Fail("image kind " + args[1] + " is longer than 8 characters");
    b.container->images.push_back({args[1], {}});
    return true;
}

// Adds to the image opened last, whether by an image or a sprite line.
bool PrimDirective(Builder& b, const Args& args) {
    if (b.container->images.empty()) return b.Fail("prim before any image");
    ImageSpec& image = b.container->images.back();
    // The image's kind decides whether a second texture and tile must follow the first pair.
    const bool second = fmt::HasSecondTexture(fmt::ImageKindNamed(image.kindTag));
    if (second != (args.size() == 9))
        return b.Fail(second ? "this image kind needs a second texture and tile"
                             : "only DBLPLT and MAPPLT images take a second texture");
    PrimitiveSpec primitive;
    if (!ParseInt32(b, args[1], primitive.x) || !ParseInt32(b, args[2], primitive.y) ||
        !ParseUint32(b, args[3], primitive.width) || !ParseUint32(b, args[4], primitive.height) ||
        !FindTexture(b, args[5], primitive.firstTexture) || !ParseUint32(b, args[6], primitive.firstTile))
        return false;
    if (second && (!FindTexture(b, args[7], primitive.secondTexture) || !ParseUint32(b, args[8], primitive.secondTile)))
        return false;
    // Reached only when all the arguments have parsed, so a failed line adds no primitive.
    image.primitives.push_back(primitive);
    return true;
}

struct Directive {
    std::string_view word;
    // Both counts include the directive's own word, which is why the message in RunLine subtracts
    // 1.
    size_t fewestArgs;
    size_t mostArgs;
    bool (*run)(Builder&, const Args&);
};
// The handlers index args without checking the size, relying on the fewest count given here.
constexpr Directive kDirectives[] = {
    {"texture", 6, 6, TextureDirective}, {"page", 3, 3, PageDirective}, {"sprite", 3, 5, SpriteDirective},
    {"image", 2, 2, ImageDirective},     {"prim", 7, 9, PrimDirective},
};

// Needs at least one word; BuildFromManifest skips blank lines before calling.
bool RunLine(Builder& b, const Args& args) {
    for (const Directive& directive : kDirectives) {
        if (directive.word != args[0]) continue;
        if (args.size() < directive.fewestArgs || args.size() > directive.mostArgs)
            return b.Fail(args[0] + " takes " + std::to_string(directive.fewestArgs - 1) + " to " +
                          std::to_string(directive.mostArgs - 1) + " arguments");
        return directive.run(b, args);
    }
    return b.Fail("unknown directive " + args[0]);
}

// Turns each texture's canvases into pages of its format.
void EncodePages(const TextureLayout& layout, TextureSpec& texture) {
    // The container stores both sizes as powers: a side of 256 with 4 tiles a side becomes 8 and
    // 2. The palette is left out, as it serves just to compare images.
    texture = {layout.format->fourCc, layout.zip, Log2(layout.side), Log2(layout.tilesPerSide), {}};
    // Each format other than L8 needs an entry, or at() below throws.
    static const std::map<uint32_t, DxtKind> kDxtKinds = {{fmt::kEngineFormatDxt1, DxtKind::kDxt1},
                                                          {fmt::kEngineFormatDxt3, DxtKind::kDxt3},
                                                          {fmt::kEngineFormatDxt5, DxtKind::kDxt5}};
    for (const std::vector<uint8_t>& canvas : layout.canvases) {
        if (layout.IsL8())
            texture.pages.emplace_back(canvas.begin(), canvas.end());
        else
            texture.pages.push_back(EncodeDxt(kDxtKinds.at(layout.format->engineFormat), canvas, layout.side));
    }
}

}  // namespace

bool BuildFromManifest(const std::string& manifestPath, ContainerSpec& container, std::string& error) {
    std::ifstream file(manifestPath);
    if (!file) {
        error = manifestPath + ": cannot be opened";
        return false;
    }
    Builder b;
    b.folder = std::filesystem::path(manifestPath).parent_path();
    b.container = &container;
    // Clears what the caller passed in. After a failure it may hold the images read so far, but no
    // textures.
    container = {};
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // Cuts a comment from the line; without a '#', find gives npos and the whole line stays.
        // Words are then split at white space, so names cannot contain spaces.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        Args args;
        for (std::string word; words >> word;) args.push_back(word);
        if (args.empty()) continue;
        if (!RunLine(b, args)) {
            error = manifestPath + ":" + std::to_string(number) + ": " + b.error;
            return false;
        }
    }
    // Encoding waits for the end of the manifest because any later line may still add tiles to any
    // texture.
    container.textures.resize(b.textures.size());
    for (size_t t = 0; t < b.textures.size(); ++t) EncodePages(b.textures[t], container.textures[t]);
    return true;
}

}  // namespace application::pcs_tools
