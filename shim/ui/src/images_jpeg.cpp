// The JPEG decoder (slot 28) on libjpeg-turbo: grey and colour (YCbCr or RGB) files to RGB24.
// libjpeg's fatal errors come back by a long jump to the decoding step, which keeps no object with
// a destructor between the jump's two ends; its warnings (a file cut short among them) fail the
// decode too. It never exits the process.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "uikit/codecs.h"

namespace uikit {
namespace {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnFatal(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (errors->message[0] == '\0') info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about damaged data: the first one fails the decode. Traces are dropped.
void OnMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level >= 0) return;
    if (errors->message[0] == '\0') info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void OnOutput(j_common_ptr) {}

// Sizes the output once the header is known; false when the image cannot be used.
using Allocate = bool (*)(void* context, uint32_t w, uint32_t h, uint8_t** pixels, char* why);

// Decodes the bytes; no C++ objects live in this frame.
bool DecodeSteps(const uint8_t* data, size_t size, JpegErrors& errors, Allocate allocate, void* context) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = OnFatal;
    errors.manager.emit_message = OnMessage;
    errors.manager.output_message = OnOutput;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space != JCS_GRAYSCALE && info.jpeg_color_space != JCS_YCbCr &&
        info.jpeg_color_space != JCS_RGB) {
        std::snprintf(errors.message, sizeof errors.message, "colour space %d not supported",
                      static_cast<int>(info.jpeg_color_space));
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (info.image_width > kMaxImageSide || info.image_height > kMaxImageSide) {
        std::snprintf(errors.message, sizeof errors.message, "image larger than %d px a side", kMaxImageSide);
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    uint8_t* pixels = nullptr;
    if (info.output_components != 3 ||
        !allocate(context, info.output_width, info.output_height, &pixels, errors.message)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + size_t{info.output_scanline} * info.output_width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

class JpegDecoderImpl final : public JpegDecoder {
public:
    bool decode(const uint8_t* data, size_t size, DecodedImage& out, std::string& error) override {
        out = DecodedImage{};
        if (size > kMaxImageFileBytes) {
            error = "file too large";
            return false;
        }
        JpegErrors errors{};
        if (!DecodeSteps(data, size, errors, &Size, &out)) {
            error = errors.message[0] ? errors.message : "not a JPEG file";
            out = DecodedImage{};
            return false;
        }
        return true;
    }

private:
    static bool Size(void* context, uint32_t w, uint32_t h, uint8_t** pixels, char* why) {
        if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide) {
            std::snprintf(why, JMSG_LENGTH_MAX, "image larger than %d px a side", kMaxImageSide);
            return false;
        }
        auto& out = *static_cast<DecodedImage*>(context);
        out.format = ImageFormat::rgb24;
        out.w = static_cast<int>(w);
        out.h = static_cast<int>(h);
        out.pixels.assign(size_t{w} * h * 3, 0);
        *pixels = out.pixels.data();
        return true;
    }
};

}  // namespace

Ref<JpegDecoder> make_jpeg_decoder() { return make_ref<JpegDecoderImpl>(); }

}  // namespace uikit
