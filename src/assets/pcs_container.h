// The .pcs texture and sprite container: the tables its reader builds from a container held in
// memory. Texture pages stay zlib-compressed until a texture is filled from them; sprite images
// are lists of textured quads whose vertices are built once, at load time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/ref_countable.h"

namespace application {

namespace pcsdata_detail {

// One "TEXTURE" chunk: a set of equal square pages of one format.
struct TexRecord {
    uint32_t side = 0;       // texels per page side
    uint32_t format = 0;     // engine pixel-format id (L8, DXT1, DXT3 or DXT5)
    uint32_t tileShift = 0;  // each page is a grid of (1 << tileShift) tiles a side
    std::vector<std::string> pages;
    bool compressed = true;  // pages hold zlib streams; clear: raw texels
};

// The textures of one container, shared between its contents and its device textures.
class TexTable : public vorlin::VrRefCountable<TexTable, vorlin::VrAtomicInt> {
public:
    std::vector<TexRecord> records;

    // Bytes of one page: side * side for L8, DXT3 and DXT5; half that for DXT1.
    static size_t PageSize(const TexRecord& record);

    // Writes page `page` of the record into the first PageSize bytes of `destination`.
    // Answers true when the whole page came from its data. A page index beyond the page count
    // or a destination that is too small writes nothing; a stream that is corrupt or ends early
    // leaves the rest of the page zero. Both answer false.
    static bool UnpackPage(const TexRecord& record, size_t page, std::span<uint8_t> destination);
};

}  // namespace pcsdata_detail

// One corner of a sprite quad, 16 bytes. u and v count 128 per tile; the tile bytes say where
// the quad's tile sits in its page for each of the two textures.
struct PcsVertex {
    float x;
    float y;
    uint8_t u;
    uint8_t v;
    uint8_t firstTilesPerSide;
    uint8_t secondTilesPerSide;
    uint8_t firstTileColumn;
    uint8_t firstTileRow;
    uint8_t secondTileColumn;
    uint8_t secondTileRow;
};
static_assert(sizeof(PcsVertex) == 16);

// One textured rectangle; its four vertices (a triangle strip) start at firstVertex.
struct PcsPrimitive {
    uint32_t firstTile;
    uint32_t secondTile;
    uint32_t firstVertex;
};

// One sprite image. Its primitives are primitiveCount entries of the table's primitive list from
// firstPrimitive on. The texture indices are those of the image's last primitive.
struct PcsImage {
    uint32_t kind;
    uint32_t firstTexture;
    uint32_t secondTexture;
    uint32_t firstPrimitive;
    uint32_t primitiveCount;
};

// The sprite images of one container.
class ImageTable : public vorlin::VrRefCountable<ImageTable, vorlin::VrAtomicInt> {
public:
    std::vector<PcsImage> images;
    std::vector<PcsPrimitive> primitives;
    std::vector<PcsVertex> vertices;
};

// What parsing a container gives: both tables, or no tables and the reason it was refused.
struct PcsParseResult {
    vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures;
    vorlin::VrRefCountablePtr<ImageTable> images;
    std::string error;

    explicit operator bool() const { return static_cast<bool>(textures); }
};

// The loader's cancel test: true once the load should stop.
using PcsCancelTest = std::function<bool()>;

// Parses a whole container. An empty container gives two empty tables. Every size, count and
// index is checked before it is used; a malformed container, or a cancelled load, gives no
// tables and a one-line reason.
PcsParseResult ParsePcsFile(std::span<const uint8_t> bytes, const PcsCancelTest& cancelled = {});

}  // namespace application
