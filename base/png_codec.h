// PNG images through libpng: reading a file or bytes in the pixel layout the caller asks for, and
// writing pixels as PNG bytes or a file. Bad or truncated data answers false with libpng's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorlin {

// Pixel layouts, rows from the top with no padding.
enum class PngPixelFormat : uint8_t {
    kBgra,     // bytes B, G, R, A: 0xAARRGGBB words on a little-endian machine
    kRgba,     // bytes R, G, B, A
    kRgb,      // bytes R, G, B
    kGray,     // one grey level a pixel
    kIndexed,  // one palette index a pixel; the palette holds R, G, B, A entries
};

// Bytes a pixel takes in the format.
size_t PngBytesPerPixel(PngPixelFormat format);

// What an image holds as stored, before any conversion.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    bool colour = false;
    bool alpha = false;  // palette images with transparency too
    bool paletted = false;
};

// Reads one image: open it, look at the header, then read the pixels in a chosen format. A reader
// reads one image once.
class VrPngReader {
public:
    VrPngReader();
    ~VrPngReader();
    VrPngReader(const VrPngReader&) = delete;
    VrPngReader& operator=(const VrPngReader&) = delete;

    // Reads the header of the image in memory (which must outlive the reader) or in the file.
    bool OpenMemory(std::span<const uint8_t> bytes);
    bool OpenFile(const std::string& path);
    const PngHeader& Header() const { return header_; }

    // Reads the pixels into `pixels`, which holds width * height * PngBytesPerPixel(format) bytes.
    // kIndexed fills `palette` with the image's entries (libpng makes a palette for an image
    // stored without one).
    bool ReadPixels(PngPixelFormat format, uint8_t* pixels, std::vector<uint8_t>* palette = nullptr);
    // Why the last step failed.
    const std::string& Error() const { return error_; }

private:
    struct Image;

    // Takes the header of an image libpng has begun to read.
    bool Begun(int started);
    // Keeps libpng's reason and lets the image go.
    bool Fail();

    std::unique_ptr<Image> image_;
    PngHeader header_;
    std::string error_;
};

// Pixels to write: width * height pixels of the format; kIndexed needs its palette.
struct PngPixels {
    uint32_t width = 0;
    uint32_t height = 0;
    PngPixelFormat format = PngPixelFormat::kRgba;
    const uint8_t* pixels = nullptr;
    std::span<const uint8_t> palette;  // R, G, B, A entries
};

// Encodes the pixels as PNG bytes; `out` is empty on failure.
bool EncodePng(const PngPixels& image, std::vector<uint8_t>& out);
// Writes the pixels as a PNG file, through a temporary name renamed into place.
bool WritePngFile(const PngPixels& image, const std::string& path);

}  // namespace vorlin
