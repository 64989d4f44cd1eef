// Images in memory and their PNG form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gfx {

// An image of 32-bit pixels 0xAARRGGBB, rows from the top.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// What a decoded image file was, before conversion.
enum class ImageChannels : uint8_t { kGray, kGrayAlpha, kRgb, kRgba };

struct DecodedImage {
    Image image;
    ImageChannels channels = ImageChannels::kRgba;
};

// Decodes PNG bytes. False (with a reason) for anything that is not a whole, valid PNG image.
bool DecodePng(std::span<const uint8_t> bytes, DecodedImage* out, std::string* error);
// Encodes an image as PNG (8-bit RGBA).
bool EncodePng(const Image& image, std::vector<uint8_t>* out);
// Writes an image as a PNG file, through a temporary name renamed into place.
bool WritePngFile(const Image& image, const std::string& path);

}  // namespace gfx
