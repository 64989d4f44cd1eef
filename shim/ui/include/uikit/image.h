// Images of the kit: the image source a movie draws (the kit's own, made from decoded pixels, or
// one the program makes), the program's image loader for `url` images (slot 5), the URL builder
// that turns a movie's file references into paths (slot 11) and the image maker's setting of when
// images are decoded (slot 12).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "uikit/base.h"
#include "uikit/codecs.h"
#include "uikit/render.h"

namespace uikit {

// An image a movie draws. Its size may be asked on any thread; its texture on the render thread.
class ImageSource : public Object {
public:
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The image's texture on the renderer, made on first use; null when none can be made now.
    virtual Texture* texture(Renderer& renderer) = 0;
};

// The kit's image: decoded pixels, uploaded to a texture of the renderer on first use. It
// watches its texture: lost data is uploaded again (by recreate, or at the next use at the
// latest), and a released renderer's texture is dropped and made again at the next use.
class ImageSourceBase : public ImageSource, public TextureWatcher {
public:
    explicit ImageSourceBase(DecodedImage pixels);
    ~ImageSourceBase() override;

    int width() const override;
    int height() const override;
    Texture* texture(Renderer& renderer) override;

    void on_texture_event(Renderer* renderer, int event) override;
    // Uploads the pixels to the texture again; false when there is none or it refuses them.
    bool recreate(Renderer* renderer) override;

    // The pixels; empty (format none) when they could not be decoded.
    virtual const DecodedImage& pixels() const { return pixels_; }

protected:
    ImageSourceBase() = default;
    // Fills the texture; the default uploads the pixels with init_image. False when the texture
    // refuses them.
    virtual bool fill(Texture& texture);

    DecodedImage pixels_;

private:
    void drop_texture();

    Ref<Texture> texture_;
    Renderer* renderer_ = nullptr;
    bool lost_ = false;  // the texture's data is gone until filled again
};

// The program's loader of `url` images (slot 5). Called on the loading thread.
class ImageLoader : public Object {
public:
    // Null: the image draws nothing.
    virtual Ref<ImageSource> load(const char* url) = 0;
};

// What a URL is built for.
enum class UrlUse : int { movie_import = 1, image_file = 2 };

// `file` as the movie names it; `parent` is the referring movie's folder ("" or ending in "/").
struct UrlRequest {
    UrlUse use = UrlUse::image_file;
    const char* file = "";
    const char* parent = "";
};

// Turns a movie's file references into the paths the file opener is given (slot 11). Called on
// the loading thread.
class UrlBuilder : public Object {
public:
    virtual void build(std::string& out, const UrlRequest& request) { default_build(out, request); }

protected:
    // parent + file, or file alone when it starts with "/" or contains "://".
    static void default_build(std::string& out, const UrlRequest& request);
};

// When the kit decodes image files (slot 12): lazy off decodes them while loading, on at first use.
class ImageMaker : public Object {
public:
    explicit ImageMaker(bool is_lazy = false) : lazy(is_lazy) {}
    bool lazy = false;
};

// Halves the image (averaging 2x2 blocks) until both sides are at most max_side; 0 means no limit.
void halve_to_fit(DecodedImage& image, int max_side);

}  // namespace uikit
