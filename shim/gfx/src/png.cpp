// PNG decoding and encoding through libpng's simplified interface.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gfx/image.h"

namespace gfx {
namespace {

// Guards against images whose pixels would not fit in memory sensibly.
constexpr uint32_t kMaxDimension = 16384;

}  // namespace

bool DecodePng(std::span<const uint8_t> bytes, DecodedImage* out, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&](const char* why) {
        if (error) *error = why;
        png_image_free(&image);
        return false;
    };
    if (bytes.empty()) return fail("empty image data");
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail(image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxDimension || image.height > kMaxDimension)
        return fail("image size out of range");
    bool color = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
    bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // palette images with transparency too
    out->channels = color ? (alpha ? ImageChannels::kRgba : ImageChannels::kRgb)
                          : (alpha ? ImageChannels::kGrayAlpha : ImageChannels::kGray);
    image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: 0xAARRGGBB words on a little-endian machine
    out->image.width = static_cast<int>(image.width);
    out->image.height = static_cast<int>(image.height);
    out->image.pixels.assign(static_cast<size_t>(image.width) * image.height, 0);
    if (!png_image_finish_read(&image, nullptr, out->image.pixels.data(), 0, nullptr)) return fail(image.message);
    return true;
}

bool EncodePng(const Image& image, std::vector<uint8_t>* out) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<uint32_t>(image.width);
    png.height = static_cast<uint32_t>(image.height);
    png.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) return false;
    out->resize(size);
    bool ok = png_image_write_to_memory(&png, out->data(), &size, 0, image.pixels.data(), 0, nullptr) != 0;
    out->resize(ok ? size : 0);
    return ok;
}

bool WritePngFile(const Image& image, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, &bytes)) return false;
    std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

}  // namespace gfx
