// The PNG decoder (slot 31): every bit depth and colour type, to RGBA32 when the image has alpha
// (an alpha channel or a tRNS chunk), else RGB24. libpng reports errors by a long jump, so the
// decoding step keeps no object with a destructor between the jump's two ends.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "uikit/codecs.h"

namespace uikit {
namespace {

constexpr const char* kTooLarge = "image larger than 4096 px a side";
static_assert(kMaxImageSide == 4096);

// The bytes libpng reads from, and the first error it gave.
struct PngInput {
    const uint8_t* data;
    size_t size;
    size_t at;
    char error[128];
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (count > input->size - input->at) png_error(png, "truncated");
    std::memcpy(out, input->data + input->at, count);
    input->at += count;
}

void OnError(png_structp png, png_const_charp message) {
    auto* input = static_cast<PngInput*>(png_get_error_ptr(png));
    if (input->error[0] == '\0') std::snprintf(input->error, sizeof input->error, "%s", message);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// What the header says and where the pixels go. Filled before the pixels are read.
struct PngTarget {
    uint32_t w = 0, h = 0;
    bool alpha = false;
    uint8_t* pixels = nullptr;  // h rows of w * (alpha ? 4 : 3) bytes
};

// Reads the header (when target.pixels is null) or the pixels. No C++ objects live here.
bool DecodeSteps(PngInput& input, PngTarget& target, bool (*allocate)(PngTarget&, void*), void* context) {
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
    target.w = png_get_image_width(png, info);
    target.h = png_get_image_height(png, info);
    if (target.w > kMaxImageSide || target.h > kMaxImageSide) png_error(png, kTooLarge);
    const int type = png_get_color_type(png, info);
    target.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t channels = png_get_channels(png, info);
    if (channels != (target.alpha ? 4u : 3u) || png_get_bit_depth(png, info) != 8) png_error(png, "unexpected layout");
    if (!allocate(target, context)) png_error(png, "out of memory");
    rows = static_cast<png_bytep*>(png_malloc(png, target.h * sizeof(png_bytep)));
    for (uint32_t y = 0; y < target.h; ++y) rows[y] = target.pixels + size_t{y} * target.w * channels;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

class PngDecoderImpl final : public PngDecoder {
public:
    bool decode(const uint8_t* data, size_t size, DecodedImage& out, std::string& error) override {
        out = DecodedImage{};
        if (size > kMaxImageFileBytes) {
            error = "file too large";
            return false;
        }
        PngInput input{data, size, 0, {}};
        PngTarget target;
        const bool ok = DecodeSteps(input, target, &Allocate, &out);
        if (!ok) {
            error = input.error[0] ? input.error : "not a PNG file";
            out = DecodedImage{};
            return false;
        }
        return true;
    }

private:
    // Sizes the output for the header just read; false for an image of no or too many pixels.
    static bool Allocate(PngTarget& target, void* context) {
        auto& out = *static_cast<DecodedImage*>(context);
        if (target.w < 1 || target.h < 1 || target.w > kMaxImageSide || target.h > kMaxImageSide) return false;
        out.format = target.alpha ? ImageFormat::rgba32 : ImageFormat::rgb24;
        out.w = static_cast<int>(target.w);
        out.h = static_cast<int>(target.h);
        out.pixels.assign(size_t{target.w} * target.h * (target.alpha ? 4 : 3), 0);
        target.pixels = out.pixels.data();
        return true;
    }
};

}  // namespace

Ref<PngDecoder> make_png_decoder() { return make_ref<PngDecoderImpl>(); }

}  // namespace uikit
