// The stand-in's PNG images: 0xAARRGGBB pixels read and written through the foundation's codec.
#include "base/png_codec.h"
#include "gfx/image.h"

namespace gfx {
namespace {

// Guards against images whose pixels would not fit in memory sensibly.
constexpr uint32_t kMaxDimension = 16384;

// The channels an image was stored with.
ImageChannels ChannelsOf(const vorlin::PngHeader& header) {
    if (header.colour) return header.alpha ? ImageChannels::kRgba : ImageChannels::kRgb;
    return header.alpha ? ImageChannels::kGrayAlpha : ImageChannels::kGray;
}

// The image's pixels as the codec writes them.
vorlin::PngPixels PixelsOf(const Image& image) {
    return {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), vorlin::PngPixelFormat::kBgra,
            reinterpret_cast<const uint8_t*>(image.pixels.data()), {}};
}

}  // namespace

bool DecodePng(std::span<const uint8_t> bytes, DecodedImage* out, std::string* error) {
    vorlin::VrPngReader reader;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!reader.OpenMemory(bytes)) return fail(reader.Error());
    const vorlin::PngHeader& header = reader.Header();
    if (header.width == 0 || header.height == 0 || header.width > kMaxDimension || header.height > kMaxDimension)
        return fail("image size out of range");
    out->channels = ChannelsOf(header);
    out->image.width = static_cast<int>(header.width);
    out->image.height = static_cast<int>(header.height);
    out->image.pixels.assign(static_cast<size_t>(header.width) * header.height, 0);
    if (!reader.ReadPixels(vorlin::PngPixelFormat::kBgra, reinterpret_cast<uint8_t*>(out->image.pixels.data())))
        return fail(reader.Error());
    return true;
}

bool EncodePng(const Image& image, std::vector<uint8_t>* out) { return vorlin::EncodePng(PixelsOf(image), *out); }

bool WritePngFile(const Image& image, const std::string& path) { return vorlin::WritePngFile(PixelsOf(image), path); }

}  // namespace gfx
