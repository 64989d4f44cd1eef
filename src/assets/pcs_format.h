// The .pcs container's on-disk vocabulary: chunk tags, the texture FourCCs and storage words,
// image kinds and the size limits the reader enforces. Shared by the reader and the content tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace application::pcs_format {

// Every chunk starts with an 8-byte zero-padded tag and a 64-bit little-endian payload length.
inline constexpr size_t kTagSize = 8;
inline constexpr size_t kChunkHeaderSize = 16;

// Compares a stored 8-byte tag with a name, over at most 8 bytes and up to the first zero byte.
inline constexpr bool TagMatches(const uint8_t* tag, std::string_view name) {
    for (size_t i = 0; i < kTagSize; ++i) {
        const uint8_t expected = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
        if (tag[i] != expected) return false;
        if (expected == 0) return true;
    }
    return true;
}

// A stored tag as text for messages: up to the first zero byte, unprintable bytes as '?'.
inline std::string TagText(const uint8_t* tag) {
    std::string text;
    for (size_t i = 0; i < kTagSize && tag[i] != 0; ++i)
        text += (tag[i] >= 0x20 && tag[i] < 0x7f) ? static_cast<char>(tag[i]) : '?';
    return text;
}

// A little-endian 32-bit word.
inline constexpr uint32_t LoadU32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline constexpr std::string_view kTexListTag = "TEXLIST";
inline constexpr std::string_view kTextureTag = "TEXTURE";
inline constexpr std::string_view kImgListTag = "IMGLIST";
inline constexpr std::string_view kImageTag = "IMAGE";
inline constexpr std::string_view kPrimitiveTag = "PRIMTIVE";

// Pixel formats of a "TEXTURE" chunk, as stored.
inline constexpr uint32_t kFourCcL8 = 0x384C;
inline constexpr uint32_t kFourCcDxt1 = 0x31545844;
inline constexpr uint32_t kFourCcDxt3 = 0x33545844;
inline constexpr uint32_t kFourCcDxt5 = 0x35545844;

// Page storage of a "TEXTURE" chunk: zlib streams with a byte count each, or raw texels.
inline constexpr uint32_t kStorageZip = 0x50495A;
inline constexpr uint32_t kStorageRaw = 0x4C4D524E;

// Engine pixel-format ids that texture records carry (shared with the device layer).
inline constexpr uint32_t kEngineFormatL8 = 4;
inline constexpr uint32_t kEngineFormatDxt1 = 6;
inline constexpr uint32_t kEngineFormatDxt3 = 7;
inline constexpr uint32_t kEngineFormatDxt5 = 8;

// The pixel formats a texture may have, with the size of their pages.
struct PixelFormat {
    uint32_t fourCc;
    uint32_t engineFormat;
    std::string_view name;
    bool halfBytePerTexel;  // DXT1: 8 bytes per 4x4 block
};
inline constexpr PixelFormat kPixelFormats[] = {
    {kFourCcL8, kEngineFormatL8, "L8", false},
    {kFourCcDxt1, kEngineFormatDxt1, "DXT1", true},
    {kFourCcDxt3, kEngineFormatDxt3, "DXT3", false},
    {kFourCcDxt5, kEngineFormatDxt5, "DXT5", false},
};

inline constexpr const PixelFormat* FindFourCc(uint32_t fourCc) {
    for (const PixelFormat& format : kPixelFormats)
        if (format.fourCc == fourCc) return &format;
    return nullptr;
}

inline constexpr const PixelFormat* FindEngineFormat(uint32_t engineFormat) {
    for (const PixelFormat& format : kPixelFormats)
        if (format.engineFormat == engineFormat) return &format;
    return nullptr;
}

// Bytes of one square page of `side` texels a side.
inline constexpr size_t PageBytes(const PixelFormat& format, uint32_t side) {
    const size_t texels = size_t{side} * side;
    return format.halfBytePerTexel ? texels / 2 : texels;
}

// Image kinds: the kind tag of an "IMAGE" chunk. Kinds 1 and 2 carry a second texture and tile.
enum ImageKind : uint32_t { kImageOther = 0, kImageDoublePalette = 1, kImageMapPalette = 2, kImageNormal = 3 };
inline constexpr std::string_view kDoublePaletteTag = "DBLPLT";
inline constexpr std::string_view kMapPaletteTag = "MAPPLT";
inline constexpr std::string_view kNormalTag = "NORMAL";

struct ImageKindTag {
    ImageKind kind;
    std::string_view tag;
};
inline constexpr ImageKindTag kImageKindTags[] = {
    {kImageDoublePalette, kDoublePaletteTag},
    {kImageMapPalette, kMapPaletteTag},
    {kImageNormal, kNormalTag},
};

inline constexpr bool HasSecondTexture(uint32_t kind) {
    return kind == kImageDoublePalette || kind == kImageMapPalette;
}

// The kind an image tag written as text names.
inline constexpr uint32_t ImageKindNamed(std::string_view name) {
    for (const ImageKindTag& known : kImageKindTags)
        if (known.tag == name) return known.kind;
    return kImageOther;
}

// "PRIMTIVE" payload sizes: six 32-bit fields, or eight with the second texture.
inline constexpr size_t kPrimitiveSize = 24;
inline constexpr size_t kPalettePrimitiveSize = 32;

// "TEXTURE" fields before the pages: format, storage, unused word, side log2, page count, tile shift.
inline constexpr size_t kTextureHeaderSize = 24;

// Limits: pages up to 8192 texels a side (64 MiB of L8), and at most 128 tiles a side, because a
// vertex stores tiles per side, tile column and tile row in one byte each.
inline constexpr uint32_t kMaxSideLog2 = 13;
inline constexpr uint32_t kMaxTileShift = 7;

// The most texture memory one container may ask for, the pages of all its textures together:
// 1 GiB, far above any real sprite sheet (a few pages of 2048 x 2048), and far below what a small
// file of empty compressed pages could otherwise make the device create and lock at once.
inline constexpr uint64_t kMaxTextureBytes = uint64_t{1} << 30;

// The largest zlib stream a ZIP page may be stored as: twice the page's byte size. Tiny pages
// cannot meet it (zlib's fixed overhead alone is 11 bytes), so they are stored raw.
inline constexpr uint64_t MaxZipPageBytes(size_t pageBytes) { return 2 * uint64_t{pageBytes}; }

}  // namespace application::pcs_format
