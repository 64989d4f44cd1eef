// The image decoders' shared steps: the file size limit, the reason kept on failure, and the
// output sized once a file's header gives the image's sides.
#include "format_decoder_local.h"

#include <cstdio>

namespace uikit::image_detail {

void keep_reason(DecodeTarget& target, const char* why) {
    if (target.reason[0] == '\0') std::snprintf(target.reason, sizeof target.reason, "%s", why);
}

bool sides_fit(DecodeTarget& target, uint32_t w, uint32_t h) {
    if (w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide) return true;
    char why[kReasonBytes];
    std::snprintf(why, sizeof why, "image larger than %d px a side", kMaxImageSide);
    keep_reason(target, why);
    return false;
}

uint8_t* size_pixels(DecodeTarget& target, uint32_t w, uint32_t h, ImageFormat format) {
    if (!sides_fit(target, w, h)) return nullptr;
    DecodedImage& out = *target.out;
    out.format = format;
    out.w = static_cast<int>(w);
    out.h = static_cast<int>(h);
    out.pixels.assign(size_t{w} * h * bytes_per_pixel(format), 0);
    return out.pixels.data();
}

bool decode_image(const ImageFileFormat& format, const uint8_t* data, size_t size, DecodedImage& out,
                  std::string& error) {
    out = DecodedImage{};
    if (size > kMaxImageFileBytes) {
        error = "file too large";
        return false;
    }
    DecodeTarget target{&out, {}};
    if (format.steps(data, size, target)) return true;
    error = target.reason[0] ? target.reason : format.unreadable;
    out = DecodedImage{};
    return false;
}

}  // namespace uikit::image_detail
