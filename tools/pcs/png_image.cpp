// Reading the writer's source images through the foundation's PNG codec.
#include "pcs/png_image.h"

#include "base/png_codec.h"

namespace application::pcs_tools {

namespace {

// What the caller wants the pixels as.
enum class Wanted { kRgba, kL8 };

// Reads the whole file in the pixel format the wanted kind calls for.
bool ReadAs(const std::string& path, Wanted wanted, PngImage& image, std::string& error) {
    vorlin::VrPngReader reader;
    auto fail = [&](const std::string& why) {
        error = path + ": " + why;
        return false;
    };
    if (!reader.OpenFile(path)) return fail(reader.Error());
    const vorlin::PngHeader& header = reader.Header();
    vorlin::PngPixelFormat format = vorlin::PngPixelFormat::kRgba;
    if (wanted == Wanted::kL8) {
        if (header.colour && !header.paletted) return fail("an L8 texture takes paletted or grey images");
        format = header.colour ? vorlin::PngPixelFormat::kIndexed : vorlin::PngPixelFormat::kGray;
    }
    image.width = header.width;
    image.height = header.height;
    image.pixels.assign(size_t{header.width} * header.height * vorlin::PngBytesPerPixel(format), 0);
    const bool indexed = format == vorlin::PngPixelFormat::kIndexed;
    if (!reader.ReadPixels(format, image.pixels.data(), indexed ? &image.palette : nullptr))
        return fail(reader.Error());
    return true;
}

}  // namespace

bool ReadPngRgba(const std::string& path, PngImage& image, std::string& error) {
    return ReadAs(path, Wanted::kRgba, image, error);
}

bool ReadPngL8(const std::string& path, PngImage& image, std::string& error) {
    return ReadAs(path, Wanted::kL8, image, error);
}

}  // namespace application::pcs_tools
