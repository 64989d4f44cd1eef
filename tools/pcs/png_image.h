// Reading PNG images for the .pcs writer: as RGBA8 texels for DXT textures, or as 8-bit values
// (palette indices with their palette, or grey levels) for L8 textures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace application::pcs_tools {

struct PngImage {
    uint32_t width = 0;
    uint32_t height = 0;
    // RGBA8: four bytes a pixel. L8: one byte a pixel, with the palette (RGBA8 entries) when the
    // file is paletted, or no palette for a grey image.
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};

// Reads the file as RGBA8. Answers false with a reason on failure.
bool ReadPngRgba(const std::string& path, PngImage& image, std::string& error);

// Reads a paletted file as its indices (the palette kept as stored) or a grey file as its levels.
// Other colour images are refused: an L8 page holds indices or levels only.
bool ReadPngL8(const std::string& path, PngImage& image, std::string& error);

}  // namespace application::pcs_tools
