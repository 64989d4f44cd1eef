#include "pcs/png_image.h"

#include <png.h>

namespace application::pcs_tools {

namespace {

// Reads the whole file through libpng's simplified interface in the given format.
bool ReadAs(const std::string& path, uint32_t format, PngImage& image, std::string& error) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) {
        error = path + ": " + reader.message;
        return false;
    }
    const bool paletted = (reader.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    const bool colour = (reader.format & PNG_FORMAT_FLAG_COLOR) != 0;
    if (format == PNG_FORMAT_GRAY && colour) {
        if (!paletted) {
            png_image_free(&reader);
            error = path + ": an L8 texture takes paletted or grey images";
            return false;
        }
        format = PNG_FORMAT_RGBA_COLORMAP;
    }
    reader.format = format;
    image.width = reader.width;
    image.height = reader.height;
    image.pixels.assign(PNG_IMAGE_SIZE(reader), 0);
    if (format == PNG_FORMAT_RGBA_COLORMAP) image.palette.assign(PNG_IMAGE_COLORMAP_SIZE(reader), 0);
    if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0,
                               image.palette.empty() ? nullptr : image.palette.data())) {
        error = path + ": " + reader.message;
        png_image_free(&reader);
        return false;
    }
    if (!image.palette.empty()) image.palette.resize(size_t{reader.colormap_entries} * 4);
    return true;
}

}  // namespace

bool ReadPngRgba(const std::string& path, PngImage& image, std::string& error) {
    return ReadAs(path, PNG_FORMAT_RGBA, image, error);
}

bool ReadPngL8(const std::string& path, PngImage& image, std::string& error) {
    return ReadAs(path, PNG_FORMAT_GRAY, image, error);
}

}  // namespace application::pcs_tools
