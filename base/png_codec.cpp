// The PNG codec on libpng's simplified interface.
#include "base/png_codec.h"

#include <png.h>

#include <filesystem>
#include <fstream>

namespace vorlin {
namespace {

// libpng's format of each pixel layout, in the order of PngPixelFormat, and its pixel size.
struct FormatEntry {
    uint32_t libpngFormat;
    size_t bytesPerPixel;
};

constexpr FormatEntry kFormats[] = {
    {PNG_FORMAT_BGRA, 4}, {PNG_FORMAT_RGBA, 4}, {PNG_FORMAT_RGB, 3}, {PNG_FORMAT_GRAY, 1}, {PNG_FORMAT_RGBA_COLORMAP, 1},
};

const FormatEntry& EntryOf(PngPixelFormat format) { return kFormats[static_cast<size_t>(format)]; }

// A png_image set up for the given version, with nothing read yet.
png_image FreshImage() {
    png_image image{};
    // libpng refuses an image whose version field is not its own; the zeroed rest holds no read
    // state, so png_image_free has nothing to release yet.
    image.version = PNG_IMAGE_VERSION;
    return image;
}

}  // namespace

size_t PngBytesPerPixel(PngPixelFormat format) { return EntryOf(format).bytesPerPixel; }

struct VrPngReader::Image {
    png_image png = FreshImage();
};

VrPngReader::VrPngReader() : image_(std::make_unique<Image>()) {}

// Releases the read state of an image that was opened but not read; after a finished or failed
// read the call does nothing.
VrPngReader::~VrPngReader() { png_image_free(&image_->png); }

bool VrPngReader::OpenMemory(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        error_ = "empty image data";
        return false;
    }
    // libpng keeps a pointer to the bytes instead of copying them, so they must stay in place
    // until ReadPixels is done.
    return Begun(png_image_begin_read_from_memory(&image_->png, bytes.data(), bytes.size()));
}

bool VrPngReader::OpenFile(const std::string& path) {
    return Begun(png_image_begin_read_from_file(&image_->png, path.c_str()));
}

bool VrPngReader::Begun(int started) {
    if (!started) return Fail();
    const png_image& png = image_->png;
    // Taken now, while png.format still describes the file: ReadPixels overwrites it with the
    // layout asked for.
    header_ = {png.width, png.height, (png.format & PNG_FORMAT_FLAG_COLOR) != 0,
               (png.format & PNG_FORMAT_FLAG_ALPHA) != 0, (png.format & PNG_FORMAT_FLAG_COLORMAP) != 0};
    return true;
}

bool VrPngReader::ReadPixels(PngPixelFormat format, uint8_t* pixels, std::vector<uint8_t>* palette) {
    png_image& png = image_->png;
    png.format = EntryOf(format).libpngFormat;
    const bool indexed = format == PngPixelFormat::kIndexed;
    if (indexed && !palette) {
        error_ = "indexed pixels need a palette";
        return false;
    }
    // The size follows from the format set above and the entry count libpng gave at opening, which
    // is an upper bound until the read is done.
    if (indexed) palette->assign(PNG_IMAGE_COLORMAP_SIZE(png), 0);
    // A stride of 0 means rows without padding. As no background is given, libpng blends an image
    // with alpha onto what pixels already holds when the format has no alpha.
    if (!png_image_finish_read(&png, nullptr, pixels, 0, indexed ? palette->data() : nullptr)) return Fail();
    // By now colormap_entries is the count really used: 16 colours leave 64 bytes.
    if (indexed) palette->resize(size_t{png.colormap_entries} * 4);
    return true;
}

bool VrPngReader::Fail() {
    error_ = image_->png.message;
    png_image_free(&image_->png);
    return false;
}

bool EncodePng(const PngPixels& image, std::vector<uint8_t>& out) {
    png_image png = FreshImage();
    png.width = image.width;
    png.height = image.height;
    png.format = EntryOf(image.format).libpngFormat;
    png.colormap_entries = static_cast<uint32_t>(image.palette.size() / 4);
    const void* palette = image.palette.empty() ? nullptr : image.palette.data();
    png_alloc_size_t size = 0;
    out.clear();
    // With no buffer, this call only works out the size; the second one encodes into a buffer of
    // that size.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels, 0, palette)) return false;
    out.resize(size);
    const bool ok = png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels, 0, palette) != 0;
    out.resize(ok ? size : 0);
    return ok;
}

bool WritePngFile(const PngPixels& image, const std::string& path) {
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, bytes)) return false;
    const std::string temporary = path + ".tmp";
    {
        // The block closes the stream, and so flushes it, before the rename; a write that fails
        // here returns with path untouched.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) std::filesystem::remove(temporary, ec);
    return !ec;
}

}  // namespace vorlin
