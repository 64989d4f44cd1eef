// Block compression of texture pages for the writer: RGBA8 texels to DXT1, DXT3 or DXT5 blocks,
// and the matching decoder that the checks of written pages compare against.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace application::pcs_tools {

enum class DxtKind { kDxt1, kDxt3, kDxt5 };

// Encodes a square page of RGBA8 texels, `side` (a multiple of 4) a side. DXT1 keeps texels with
// alpha below 128 as transparent.
std::string EncodeDxt(DxtKind kind, std::span<const uint8_t> rgba, uint32_t side);

// Decodes a page of blocks back to RGBA8 texels.
std::vector<uint8_t> DecodeDxt(DxtKind kind, std::span<const uint8_t> blocks, uint32_t side);

}  // namespace application::pcs_tools
