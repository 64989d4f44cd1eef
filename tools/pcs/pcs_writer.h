// Building .pcs containers: the chunk layout written byte for byte from a description of its
// textures (raw texel pages) and images (lists of sprite primitives).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/pcs_format.h"

namespace application::pcs_tools {

struct TextureSpec {
    uint32_t fourCc = pcs_format::kFourCcL8;
    bool zip = true;  // pages stored as zlib streams (raw when one would exceed the reader's limit); false: raw
    uint32_t sideLog2 = 0;
    uint32_t tileShift = 0;
    std::vector<std::string> pages;  // raw texels, one page's byte size each
    int zipLevel = 9;
};

struct PrimitiveSpec {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t firstTexture = 0;
    uint32_t firstTile = 0;
    uint32_t secondTexture = 0;  // written only in images of the two palette kinds
    uint32_t secondTile = 0;
};

struct ImageSpec {
    std::string kindTag{pcs_format::kNormalTag};
    std::vector<PrimitiveSpec> primitives;
};

struct ContainerSpec {
    std::vector<TextureSpec> textures;
    std::vector<ImageSpec> images;  // no image list at all when empty
};

void AppendU32(std::string& out, uint32_t value);
// A chunk: the zero-padded tag, the payload's 64-bit length and the payload.
std::string Chunk(std::string_view tag, std::string_view payload);
// A zlib stream of the bytes at the given level.
std::string Deflate(std::string_view bytes, int level);

std::string TexturePayload(const TextureSpec& texture);
std::string PrimitivePayload(const PrimitiveSpec& primitive, bool withSecondTexture);
std::string ImagePayload(const ImageSpec& image);
std::string WriteContainer(const ContainerSpec& container);

}  // namespace application::pcs_tools
