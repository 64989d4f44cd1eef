// The PNG decoder (slot 31): every bit depth and colour type, to RGBA32 when the image has alpha
// (an alpha channel or a tRNS chunk), else RGB24. libpng reports errors by a long jump, so the
// decoding step keeps no object with a destructor between the jump's two ends.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "format_decoder_local.h"

namespace uikit {
namespace {

using image_detail::DecodeTarget;

// The bytes libpng reads from, and where the decode goes.
struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t at;
    DecodeTarget* target;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->size - input->at) png_error(png, "truncated");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

void OnError(png_structp png, png_const_charp message) {
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    image_detail::keep_reason(*input->target, message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Reads the header, sizes the output, then reads the pixels. No C++ objects live here.
bool PngSteps(const uint8_t* data, size_t size, DecodeTarget& target) {
    PngInput input{data, size, 0, &target};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, OnError, OnWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_free(png, rows);
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, &input, ReadBytes);
    png_read_info(png, info);
    const uint32_t w = png_get_image_width(png, info);
    const uint32_t h = png_get_image_height(png, info);
    if (!image_detail::sides_fit(target, w, h)) png_error(png, target.reason);
    const int type = png_get_color_type(png, info);
    const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t channels = png_get_channels(png, info);
    if (channels != (alpha ? 4u : 3u) || png_get_bit_depth(png, info) != 8) png_error(png, "unexpected layout");
    uint8_t* pixels = image_detail::size_pixels(target, w, h, alpha ? ImageFormat::rgba32 : ImageFormat::rgb24);
    if (!pixels) png_error(png, target.reason);
    rows = static_cast<png_bytep*>(png_malloc(png, h * sizeof(png_bytep)));
    for (uint32_t y = 0; y < h; ++y) rows[y] = pixels + size_t{y} * w * channels;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

constexpr image_detail::ImageFileFormat kPng{PngSteps, "not a PNG file"};

}  // namespace

Ref<PngDecoder> make_png_decoder() { return make_ref<image_detail::FormatDecoder<PngDecoder>>(kPng); }

}  // namespace uikit
