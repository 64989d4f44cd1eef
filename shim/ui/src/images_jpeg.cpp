// The JPEG decoder (slot 28) on libjpeg-turbo: grey and colour (YCbCr or RGB) files to RGB24.
// libjpeg's fatal errors come back by a long jump to the decoding step, which keeps no object with
// a destructor between the jump's two ends; its warnings (a file cut short among them) fail the
// decode too. It never exits the process.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "format_decoder_local.h"

namespace uikit {
namespace {

using image_detail::DecodeTarget;

static_assert(image_detail::kReasonBytes >= JMSG_LENGTH_MAX, "a libjpeg message fits the reason");

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    DecodeTarget* target;
};

// Keeps libjpeg's message as the reason, then jumps back to the decoding step.
[[noreturn]] void FailWithMessage(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (errors->target->reason[0] == '\0') info->err->format_message(info, errors->target->reason);
    std::longjmp(errors->jump, 1);
}

void OnFatal(j_common_ptr info) { FailWithMessage(info); }

// Level -1 is a warning about damaged data: the first one fails the decode. Traces are dropped.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) FailWithMessage(info);
}

void OnOutput(j_common_ptr) {}

// Decodes the bytes; no C++ objects live in this frame.
bool JpegSteps(const uint8_t* data, size_t size, DecodeTarget& target) {
    JpegErrors errors{};
    errors.target = &target;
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
        std::snprintf(target.reason, sizeof target.reason, "colour space %d not supported",
                      static_cast<int>(info.jpeg_color_space));
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (!image_detail::sides_fit(target, info.image_width, info.image_height)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    uint8_t* pixels = info.output_components == 3
                          ? image_detail::size_pixels(target, info.output_width, info.output_height, ImageFormat::rgb24)
                          : nullptr;
    if (!pixels) {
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

constexpr image_detail::ImageFileFormat kJpeg{JpegSteps, "not a JPEG file"};

}  // namespace

Ref<JpegDecoder> make_jpeg_decoder() { return make_ref<image_detail::FormatDecoder<JpegDecoder>>(kJpeg); }

}  // namespace uikit
