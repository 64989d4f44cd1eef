// Reading a .pcs container held in memory into its texture and image tables, and unpacking its
// pages.
#include "assets/pcs_container.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "assets/pcs_format.h"

namespace application {

namespace pcsdata_detail {

size_t TexTable::PageSize(const TexRecord& record) {
    const pcs_format::PixelFormat* format = pcs_format::FindEngineFormat(record.format);
    return format ? pcs_format::PageBytes(*format, record.side) : 0;
}

namespace {

// Compressed pages are fed to inflate in pieces of at most this many bytes.
constexpr size_t kInflatePiece = 0x8000;

// Inflates a zlib stream into `destination` until it is full, the stream ends or inflate fails;
// answers the bytes written.
size_t InflateInto(const std::string& stream, std::span<uint8_t> destination) {
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK) return 0;
    inflater.next_out = destination.data();
    inflater.avail_out = static_cast<uInt>(destination.size());
    size_t consumed = 0;
    while (inflater.avail_out > 0) {
        if (inflater.avail_in == 0) {
            if (consumed == stream.size()) break;
            const size_t piece = std::min(kInflatePiece, stream.size() - consumed);
            inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data() + consumed));
            inflater.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        if (inflate(&inflater, Z_NO_FLUSH) != Z_OK) break;
    }
    const size_t written = destination.size() - inflater.avail_out;
    inflateEnd(&inflater);
    return written;
}

}  // namespace

bool TexTable::UnpackPage(const TexRecord& record, size_t page, std::span<uint8_t> destination) {
    const size_t size = PageSize(record);
    if (page >= record.pages.size() || destination.size() < size) return false;
    destination = destination.first(size);
    const std::string& source = record.pages[page];
    size_t written;
    if (record.compressed) {
        written = InflateInto(source, destination);
    } else {
        written = std::min(source.size(), size);
        std::memcpy(destination.data(), source.data(), written);
    }
    std::fill(destination.begin() + written, destination.end(), uint8_t{0});
    return written == size;
}

}  // namespace pcsdata_detail

namespace {

using pcsdata_detail::TexRecord;
using pcsdata_detail::TexTable;
namespace fmt = pcs_format;

// A read position inside one chunk's bytes; nothing is read past `end`. Positions count from the
// file's start, which ends at `fileEnd`.
struct Cursor {
    const uint8_t* data;
    size_t position;
    size_t end;
    size_t fileEnd;

    size_t Remaining() const { return end - position; }

    uint32_t TakeU32() { return fmt::LoadU32(Take(4)); }
    const uint8_t* Take(size_t count) {
        const uint8_t* p = data + position;
        position += count;
        return p;
    }
};

// A parse step's outcome: empty when it succeeded, otherwise the reason it failed.
using Error = std::string;

std::string Num(uint64_t value) { return std::to_string(value); }

// Reads the header of a chunk that must be named `name`, and splits off its payload, which must
// lie within `outer`. With fewer than 8 bytes left the header counts as an empty, unnamed one.
Error ReadChunk(Cursor& outer, std::string_view name, bool mayBeEmpty, Cursor& payload) {
    const size_t offset = outer.position;
    static constexpr uint8_t kNoTag[fmt::kTagSize] = {};
    const uint8_t* tag = kNoTag;
    uint64_t length = 0;
    if (outer.Remaining() >= fmt::kTagSize) {
        if (outer.Remaining() < fmt::kChunkHeaderSize) return "chunk header at offset " + Num(offset) + " is truncated";
        tag = outer.Take(fmt::kTagSize);
        const uint64_t low = outer.TakeU32();
        length = low | uint64_t{outer.TakeU32()} << 32;
    }
    if (!fmt::TagMatches(tag, name))
        return "expected chunk \"" + std::string(name) + "\" at offset " + Num(offset) + ", found \"" +
               fmt::TagText(tag) + "\"";
    if (length == 0 && !mayBeEmpty) return "chunk \"" + std::string(name) + "\" at offset " + Num(offset) + " is empty";
    if (length > outer.Remaining())
        return "chunk \"" + std::string(name) + "\" at offset " + Num(offset) + " claims " + Num(length) +
               " bytes, only " + Num(outer.Remaining()) + " remain";
    payload = Cursor{outer.data, outer.position, outer.position + static_cast<size_t>(length), outer.fileEnd};
    outer.position = payload.end;
    return {};
}

// Reads one page stored as a zlib stream with its byte count; the file goes on after the count.
Error ReadZipPage(Cursor& chunk, size_t pageSize, std::string& page) {
    if (chunk.Remaining() < 4) return "compressed page has no byte count";
    const uint32_t count = chunk.TakeU32();
    if (chunk.position == chunk.fileEnd) return "compressed page's byte count ends the file";
    if (count > fmt::MaxZipPageBytes(pageSize))
        return "compressed page of " + Num(count) + " bytes exceeds twice the page size " + Num(pageSize);
    if (count > chunk.Remaining())
        return "compressed page of " + Num(count) + " bytes, only " + Num(chunk.Remaining()) + " remain";
    page.assign(reinterpret_cast<const char*>(chunk.Take(count)), count);
    return {};
}

// Reads one raw page and keeps it compressed at level 1, as every page is kept in memory.
Error ReadRawPage(Cursor& chunk, size_t pageSize, std::string& page) {
    if (pageSize > chunk.Remaining())
        return "raw page of " + Num(pageSize) + " bytes, only " + Num(chunk.Remaining()) + " remain";
    uLongf packedSize = compressBound(static_cast<uLong>(pageSize));
    page.resize(packedSize);
    if (compress2(reinterpret_cast<Bytef*>(page.data()), &packedSize, chunk.Take(pageSize),
                  static_cast<uLong>(pageSize), 1) != Z_OK)
        return "raw page could not be compressed";
    page.resize(packedSize);
    return {};
}

// Checks a texture's fields before any of them is used as a size, a shift or a count.
Error CheckTextureFields(uint32_t sideLog2, uint32_t tileShift, uint32_t pageCount, size_t pageSize, bool zip,
                         size_t available) {
    if (sideLog2 > fmt::kMaxSideLog2)
        return "page side 2^" + Num(sideLog2) + " exceeds the largest side " + Num(1u << fmt::kMaxSideLog2);
    if (tileShift > sideLog2)
        return "tile shift " + Num(tileShift) + " exceeds the page side's log2 " + Num(sideLog2) +
               " (tiles would be smaller than a texel)";
    if (tileShift > fmt::kMaxTileShift)
        return "tile shift " + Num(tileShift) + " gives more than " + Num(1u << fmt::kMaxTileShift) + " tiles a side";
    if (pageSize == 0) return "pages of side " + Num(1u << sideLog2) + " hold no bytes in this format";
    const size_t leastPerPage = zip ? 4 : pageSize;
    if (pageCount > available / leastPerPage)
        return "page count " + Num(pageCount) + " does not fit in the " + Num(available) + " bytes of the chunk";
    return {};
}

// Bytes of texture memory the table's pages ask for.
uint64_t TextureBytes(const TexTable& table) {
    uint64_t bytes = 0;
    for (const TexRecord& record : table.records)
        bytes += uint64_t{fmt::PageBytes(*fmt::FindEngineFormat(record.format), record.side)} * record.pages.size();
    return bytes;
}

// Reads one "TEXTURE" chunk into a new record at the end of the table.
Error ReadTexture(Cursor& list, TexTable& table) {
    Cursor chunk{};
    if (Error error = ReadChunk(list, fmt::kTextureTag, false, chunk); !error.empty()) return error;
    if (chunk.Remaining() < fmt::kTextureHeaderSize) return "texture header is truncated";
    const uint32_t fourCc = chunk.TakeU32();
    const uint32_t storage = chunk.TakeU32();
    chunk.TakeU32();  // not used
    const uint32_t sideLog2 = chunk.TakeU32();
    const uint32_t pageCount = chunk.TakeU32();
    const uint32_t tileShift = chunk.TakeU32();

    const fmt::PixelFormat* format = fmt::FindFourCc(fourCc);
    if (!format) return "unknown pixel format " + Num(fourCc);
    if (storage != fmt::kStorageZip && storage != fmt::kStorageRaw) return "unknown page storage " + Num(storage);
    const bool zip = storage == fmt::kStorageZip;
    const size_t pageSize = sideLog2 <= fmt::kMaxSideLog2 ? fmt::PageBytes(*format, 1u << sideLog2) : 0;
    if (Error error = CheckTextureFields(sideLog2, tileShift, pageCount, pageSize, zip, chunk.Remaining());
        !error.empty())
        return error;
    const uint64_t asked = TextureBytes(table) + uint64_t{pageSize} * pageCount;
    if (asked > fmt::kMaxTextureBytes)
        return "textures ask for " + Num(asked) + " bytes, more than a container may (" + Num(fmt::kMaxTextureBytes) +
               ")";

    TexRecord record;
    record.side = 1u << sideLog2;
    record.format = format->engineFormat;
    record.tileShift = tileShift;
    record.pages.resize(pageCount);
    for (uint32_t page = 0; page < pageCount; ++page) {
        Error error =
            zip ? ReadZipPage(chunk, pageSize, record.pages[page]) : ReadRawPage(chunk, pageSize, record.pages[page]);
        if (!error.empty()) return "page " + Num(page) + ": " + error;
        std::this_thread::yield();  // long loads leave room for the other threads
    }
    table.records.push_back(std::move(record));
    return {};
}

// Reads the "TEXLIST" chunk: "TEXTURE" chunks filling it exactly.
Error ReadTexList(Cursor& file, TexTable& table) {
    Cursor list{};
    if (Error error = ReadChunk(file, fmt::kTexListTag, true, list); !error.empty()) return error;
    while (list.Remaining() > 0) {
        if (Error error = ReadTexture(list, table); !error.empty())
            return "texture " + Num(table.records.size()) + ": " + error;
    }
    return {};
}

// Tiles per side, column and row of a tile index within its page.
struct TilePlace {
    uint32_t tilesPerSide;
    uint32_t column;
    uint32_t row;
};

TilePlace PlaceTile(const TexRecord& texture, uint32_t tile) {
    const uint32_t perSide = 1u << texture.tileShift;
    const uint32_t withinPage = tile % (perSide * perSide);
    return {perSide, withinPage % perSide, withinPage / perSide};
}

// Appends one primitive and its four vertices (a triangle strip) to the current image.
void BuildPrimitive(const TexTable& textures, ImageTable& table, const uint32_t (&fields)[8]) {
    const int32_t x = static_cast<int32_t>(fields[0]);
    const int32_t y = static_cast<int32_t>(fields[1]);
    const uint32_t width = fields[2], height = fields[3];
    const uint32_t firstTexture = fields[4], firstTile = fields[5];
    const uint32_t secondTexture = fields[6], secondTile = fields[7];
    PcsImage& image = table.images.back();
    image.firstTexture = firstTexture;
    image.secondTexture = secondTexture;
    ++image.primitiveCount;

    const TexRecord& first = textures.records[firstTexture];
    const TilePlace a = PlaceTile(first, firstTile);
    const TilePlace b = PlaceTile(textures.records[secondTexture], secondTile);
    uint32_t tileSize = first.side >> first.tileShift;  // at least 1: the tile shift was checked
    if (fmt::HasSecondTexture(image.kind)) tileSize *= 16;
    const auto u = static_cast<uint8_t>(width * 128u / tileSize);
    const auto v = static_cast<uint8_t>(height * 128u / tileSize);

    table.primitives.push_back({firstTile, secondTile, static_cast<uint32_t>(table.vertices.size())});
    // Wide arithmetic: every coordinate of a 32-bit field is representable without overflow.
    const auto left = static_cast<float>(x), right = static_cast<float>(int64_t{x} + width);
    const auto top = static_cast<float>(-int64_t{y}), bottom = static_cast<float>(-int64_t{y} - height);
    const auto vertex = [&](float px, float py, uint8_t pu, uint8_t pv) {
        table.vertices.push_back({px, py, pu, pv, static_cast<uint8_t>(a.tilesPerSide),
                                  static_cast<uint8_t>(b.tilesPerSide), static_cast<uint8_t>(a.column),
                                  static_cast<uint8_t>(a.row), static_cast<uint8_t>(b.column),
                                  static_cast<uint8_t>(b.row)});
    };
    vertex(left, top, 0, 0);
    vertex(left, bottom, 0, v);
    vertex(right, top, u, 0);
    vertex(right, bottom, u, v);
}

// Reads one "PRIMTIVE" chunk of the current image.
Error ReadPrimitive(Cursor& image, const TexTable& textures, ImageTable& table) {
    Cursor chunk{};
    if (Error error = ReadChunk(image, fmt::kPrimitiveTag, false, chunk); !error.empty()) return error;
    const bool second = fmt::HasSecondTexture(table.images.back().kind);
    const size_t expected = second ? fmt::kPalettePrimitiveSize : fmt::kPrimitiveSize;
    if (chunk.Remaining() != expected)
        return "primitive holds " + Num(chunk.Remaining()) + " bytes, this image kind needs " + Num(expected);
    uint32_t fields[8] = {};
    for (size_t i = 0; i < expected / 4; ++i) fields[i] = chunk.TakeU32();
    const size_t textureCount = textures.records.size();
    for (uint32_t index : {fields[4], fields[6]}) {
        if (index >= textureCount)
            return "texture index " + Num(index) + " is out of range (" + Num(textureCount) + " textures)";
    }
    BuildPrimitive(textures, table, fields);
    return {};
}

uint32_t ImageKindOf(const uint8_t* tag) {
    for (const fmt::ImageKindTag& known : fmt::kImageKindTags)
        if (fmt::TagMatches(tag, known.tag)) return known.kind;
    return fmt::kImageOther;
}

// Reads one "IMAGE" chunk: its kind tag, then "PRIMTIVE" chunks filling it exactly.
Error ReadImage(Cursor& list, const TexTable& textures, ImageTable& table) {
    Cursor chunk{};
    if (Error error = ReadChunk(list, fmt::kImageTag, false, chunk); !error.empty()) return error;
    if (chunk.Remaining() < fmt::kTagSize) return "image kind tag is truncated";
    const uint32_t kind = ImageKindOf(chunk.Take(fmt::kTagSize));
    table.images.push_back({kind, 0, 0, static_cast<uint32_t>(table.primitives.size()), 0});
    while (chunk.Remaining() > 0) {
        if (Error error = ReadPrimitive(chunk, textures, table); !error.empty())
            return "primitive " + Num(table.images.back().primitiveCount) + ": " + error;
    }
    return {};
}

// Reads the "IMGLIST" chunk: "IMAGE" chunks filling it exactly, with the cancel test before each.
Error ReadImgList(Cursor& file, const TexTable& textures, ImageTable& table, const PcsCancelTest& cancelled) {
    Cursor list{};
    if (Error error = ReadChunk(file, fmt::kImgListTag, true, list); !error.empty()) return error;
    while (list.Remaining() > 0) {
        if (cancelled && cancelled()) return "load cancelled";
        const size_t index = table.images.size();
        if (Error error = ReadImage(list, textures, table); !error.empty()) return "image " + Num(index) + ": " + error;
    }
    return {};
}

}  // namespace

PcsParseResult ParsePcsFile(std::span<const uint8_t> bytes, const PcsCancelTest& cancelled) {
    auto textures = vorlin::VrMakeRef<TexTable>();
    auto images = vorlin::VrMakeRef<ImageTable>();
    PcsParseResult result;
    if (!bytes.empty()) {
        Cursor file{bytes.data(), 0, bytes.size(), bytes.size()};
        result.error = ReadTexList(file, *textures);
        // Anything after the texture list must be the image list; bytes after that are ignored.
        if (result.error.empty() && file.Remaining() > 0)
            result.error = ReadImgList(file, *textures, *images, cancelled);
        if (!result.error.empty()) return result;
    }
    result.textures = std::move(textures);
    result.images = std::move(images);
    return result;
}

}  // namespace application
