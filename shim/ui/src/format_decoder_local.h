// The image decoders' one face: the kit's decoder of a format over that format's decoding steps.
// What every format shares lives here and in format_decoder.cpp (the file size limit, the output
// cleared with a reason on failure, the image's sides checked and its pixels sized once the
// header is read); a format gives only the steps of its library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "uikit/codecs.h"

namespace uikit::image_detail {

// The longest reason a decode keeps, its NUL included (libjpeg's messages fill up to 200 bytes).
inline constexpr size_t kReasonBytes = 200;

// What a format's decoding steps fill. Plain members only: the libraries report errors by a long
// jump, past which no destructor runs.
struct DecodeTarget {
    DecodedImage* out;
    char reason[kReasonBytes];  // the first reason the decode failed; empty for none
};

// Bytes of one pixel in a decoded image's format.
inline int bytes_per_pixel(ImageFormat format) { return format == ImageFormat::rgba32 ? 4 : 3; }

// Keeps `why` as the failure's reason unless one is kept already.
void keep_reason(DecodeTarget& target, const char* why);

// True when both sides are 1..kMaxImageSide; else false with the reason kept.
bool sides_fit(DecodeTarget& target, uint32_t w, uint32_t h);

// Sizes the output for a w x h image in `format` and answers its pixels (rows packed); null,
// with the reason kept, when the sides do not fit.
uint8_t* size_pixels(DecodeTarget& target, uint32_t w, uint32_t h, ImageFormat format);

// One file format: its library's decoding steps (false on failure, with or without a reason),
// and the reason given when they fail without one.
struct ImageFileFormat {
    bool (*steps)(const uint8_t* data, size_t size, DecodeTarget& target);
    const char* unreadable;
};

// Decodes a file of the format into `out`; false with `out` cleared and a short reason in
// `error` when the file cannot be used.
bool decode_image(const ImageFileFormat& format, const uint8_t* data, size_t size, DecodedImage& out,
                  std::string& error);

// The kit's decoder of one format: Face is its face (PngDecoder or JpegDecoder).
template <class Face>
class FormatDecoder final : public Face {
public:
    explicit FormatDecoder(const ImageFileFormat& format) : format_(format) {}

    bool decode(const uint8_t* data, size_t size, DecodedImage& out, std::string& error) override {
        return decode_image(format_, data, size, out, error);
    }

private:
    const ImageFileFormat& format_;
};

}  // namespace uikit::image_detail
