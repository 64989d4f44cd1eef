// The decoders the loader uses: zlib for compressed movie files (slot 29), PNG (slot 31) and
// JPEG (slot 28) for images. Any thread; a decoder keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "uikit/base.h"
#include "uikit/render.h"

namespace uikit {

// Sides of a decodable image: 1..kMaxImageSide pixels; image files up to kMaxImageFileBytes.
inline constexpr int kMaxImageSide = 4096;
inline constexpr size_t kMaxImageFileBytes = size_t{32} << 20;

// Pixels made by a decoder: RGBA32 or RGB24, rows packed (pitch = w * bytes per pixel).
struct DecodedImage {
    ImageFormat format = ImageFormat::none;
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;

    ImageView view() const;
};

// Inflates zlib streams.
class ZlibInflater : public Object {
public:
    // Inflates the stream into `out`, stopping once `limit` bytes are out. False when the stream
    // is damaged or ends early; a stream longer than the limit answers true with `limit` bytes.
    virtual bool inflate(const uint8_t* in, size_t size, size_t limit, std::string& out) = 0;
};

// Decodes the image files of one format into pixels.
class ImageDecoder : public Object {
public:
    // False with a short reason ("truncated", "too large", ...) when the file cannot be used.
    virtual bool decode(const uint8_t* data, size_t size, DecodedImage& out, std::string& error) = 0;
};

// Decodes PNG files: every bit depth and colour type, to RGBA32 (with alpha or tRNS) or RGB24.
class PngDecoder : public ImageDecoder {};

// Decodes JPEG files, grey or RGB, to RGB24.
class JpegDecoder : public ImageDecoder {};

Ref<ZlibInflater> make_zlib_inflater();
Ref<PngDecoder> make_png_decoder();
Ref<JpegDecoder> make_jpeg_decoder();

}  // namespace uikit
