// The kit's images: decoded pixels and their texture, images decoded at first use, halving to
// the renderer's largest texture, the choice of decoder by a file's first bytes, and the URL
// builder's default rule.
#include <cstring>
#include <mutex>

#include "format_decoder_local.h"
#include "movie_def_local.h"

namespace uikit {
namespace {

constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};

template <size_t N>
bool StartsWith(std::string_view bytes, const uint8_t (&signature)[N]) {
    // The length is compared first, so a file shorter than the signature, an empty one included,
    // fails without memcmp reading past its end.
    return bytes.size() >= N && std::memcmp(bytes.data(), signature, N) == 0;
}

// An image whose file is decoded on first use, under a lock: any thread may ask first.
class LazyImage final : public ImageSourceBase {
public:
    LazyImage(std::string bytes, Ref<PngDecoder> png, Ref<JpegDecoder> jpeg, int maxSide)
        : bytes_(std::move(bytes)), png_(std::move(png)), jpeg_(std::move(jpeg)), maxSide_(maxSide) {}

    // Callers that arrive during the decode wait in call_once, and later ones get the finished
    // pixels at once. A failed decode also counts as done: pixels_ stays as constructed, the error
    // text is dropped and nothing tries again.
    const DecodedImage& pixels() const override {
        std::call_once(decoded_, [this] {
            std::string error;
            DecodedImage image;
            if (movie_detail::decode_image_file(bytes_, png_.get(), jpeg_.get(), image, error)) {
                halve_to_fit(image, maxSide_);
                const_cast<LazyImage*>(this)->pixels_ = std::move(image);
            }
            // Swapping with an empty temporary gives the file's memory back, which clear() need
            // not do. The bytes go after a failed decode too, since no second attempt follows.
            std::string().swap(const_cast<LazyImage*>(this)->bytes_);
        });
        return pixels_;
    }

private:
    std::string bytes_;
    Ref<PngDecoder> png_;
    Ref<JpegDecoder> jpeg_;
    int maxSide_;
    mutable std::once_flag decoded_;
};

}  // namespace

ImageView DecodedImage::view() const {
    // Rows are packed without padding, so the stride is width times bytes per pixel. The view
    // borrows the pixel buffer and must not outlive it.
    return ImageView{format, w, h, w * image_detail::bytes_per_pixel(format), pixels.data()};
}

ImageSourceBase::ImageSourceBase(DecodedImage pixels) : pixels_(std::move(pixels)) {}

ImageSourceBase::~ImageSourceBase() { drop_texture(); }

int ImageSourceBase::width() const { return pixels().w; }
int ImageSourceBase::height() const { return pixels().h; }

// The texture of this renderer, made and filled on first use, filled again when its data was
// lost; null when none can be made or filled now (the next use tries again).
Texture* ImageSourceBase::texture(Renderer& renderer) {
    if (pixels().format == ImageFormat::none) return nullptr;
    // A texture serves only the renderer that made it, so a call with another renderer starts over
    // with a new one.
    if (texture_ && (renderer_ != &renderer || !texture_->is_valid())) drop_texture();
    if (!texture_) {
        texture_ = renderer.create_texture();
        if (!texture_) return nullptr;
        renderer_ = &renderer;
        texture_->add_watcher(this);
        // Marking the new texture as lost sends it through the same fill step below as one whose
        // data went away.
        lost_ = true;
    }
    if (lost_ && !recreate(&renderer)) {
        drop_texture();
        return nullptr;
    }
    return texture_.get();
}

void ImageSourceBase::on_texture_event(Renderer*, int event) {
    if (event == kDataLost) lost_ = true;
    if (event == kRendererReleased) drop_texture();
}

bool ImageSourceBase::recreate(Renderer*) {
    if (!texture_) return false;
    lost_ = !fill(*texture_);
    return !lost_;
}

bool ImageSourceBase::fill(Texture& texture) {
    const ImageView view = pixels().view();
    return texture.init_image(&view, 0, 0);
}

void ImageSourceBase::drop_texture() {
    // Unregistering comes first, while texture_ still points to the texture. The destructor relies
    // on this too, so that no event reaches a destroyed image.
    if (texture_) texture_->remove_watcher(this);
    texture_ = nullptr;
    renderer_ = nullptr;
    lost_ = false;
}

void UrlBuilder::default_build(std::string& out, const UrlRequest& request) {
    const std::string_view file = request.file ? request.file : "";
    // A leading slash or a "://" makes the name stand alone. Otherwise the parent goes in front
    // exactly as given, so it needs its own final slash: "ui/" and "a.png" give "ui/a.png".
    const bool absolute = file.starts_with('/') || file.find("://") != std::string_view::npos;
    out.clear();
    if (!absolute && request.parent) out = request.parent;
    out += file;
}

void halve_to_fit(DecodedImage& image, int max_side) {
    if (max_side <= 0 || image.format == ImageFormat::none) return;
    const int bpp = image_detail::bytes_per_pixel(image.format);
    // Both sides halve even when only one is too long, which roughly keeps the proportions: with a
    // limit of 2048, 5000x3 becomes 2500x2 and then 1250x1.
    while (image.w > max_side || image.h > max_side) {
        // Each side halves (rounding up, so a 1 px side stays); edge pixels repeat.
        const int w = (image.w + 1) / 2, h = (image.h + 1) / 2;
        std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp);
        for (int y = 0; y < h; ++y) {
            // An odd height leaves the last row without a partner: with height 3, y = 1 gives y0 =
            // 2 and y1 = min(3, 2) = 2, so row 2 counts twice.
            const int y0 = 2 * y, y1 = std::min(2 * y + 1, image.h - 1);
            for (int x = 0; x < w; ++x) {
                const int x0 = 2 * x, x1 = std::min(2 * x + 1, image.w - 1);
                for (int c = 0; c < bpp; ++c) {
                    auto at = [&](int px, int py) {
                        return image.pixels[(static_cast<size_t>(py) * image.w + px) * bpp + c];
                    };
                    const int sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
                    // Adding 2 before dividing rounds to nearest: 10, 10, 11 and 11 sum to 42 and
                    // give 11, where plain division would give 10.
                    out[(static_cast<size_t>(y) * w + x) * bpp + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
            }
        }
        image.pixels = std::move(out);
        image.w = w;
        image.h = h;
    }
}

namespace movie_detail {

bool has_decoder(std::string_view bytes, const PngDecoder* png, const JpegDecoder* jpeg, std::string& error) {
    if (StartsWith(bytes, kPngSignature)) {
        if (!png) error = "no PNG decoder";
        return png != nullptr;
    }
    if (StartsWith(bytes, kJpegSignature)) {
        if (!jpeg) error = "no JPEG decoder";
        return jpeg != nullptr;
    }
    error = "not a PNG or JPEG file";
    return false;
}

bool decode_image_file(std::string_view bytes, PngDecoder* png, JpegDecoder* jpeg, DecodedImage& out,
                       std::string& error) {
    // Success here means the decoder matching the signature is not null, so both calls below can
    // use their pointer without a check.
    if (!has_decoder(bytes, png, jpeg, error)) return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (StartsWith(bytes, kPngSignature)) return png->decode(data, bytes.size(), out, error);
    return jpeg->decode(data, bytes.size(), out, error);
}

Ref<ImageSource> make_lazy_image(std::string bytes, Ref<PngDecoder> png, Ref<JpegDecoder> jpeg, int max_side) {
    return make_ref<LazyImage>(std::move(bytes), std::move(png), std::move(jpeg), max_side);
}

}  // namespace movie_detail
}  // namespace uikit
