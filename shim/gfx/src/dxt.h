// Software decoding of block-compressed textures, for OpenGL drivers without block compression.
#pragma once

#include <cstdint>

#include "gfx/types.h"

namespace gfx::detail {

// Decodes a level of DXT1, DXT3 or DXT5 blocks (rows of blocks at RowPitch) into width x height
// pixels 0xAARRGGBB, top row first.
void DecodeCompressedLevel(Format format, const uint8_t* blocks, int width, int height, uint32_t* out);

// Whether every texel of a level (rows at RowPitch) reads with alpha 1 when sampled: formats
// without alpha always, the others when no texel is below full alpha. A compressed level is
// judged by whole blocks, the padding of a partial block included.
bool IsLevelOpaque(Format format, const uint8_t* data, int width, int height);

}  // namespace gfx::detail
