// A movie image that shows one of the engine's named render targets: fighter renders drawn by the
// scene graph appear inside menu movies this way. The image is made on the thread that loads its
// movie and looks the target up at its first use on the render thread. Its texture is bound to the
// target's first colour surface, again after every device reset, and lets the target go when the
// renderer releases its resources.
#pragma once

#include <string>

#include "scene/named_render_target.h"
#include "uikit/image.h"

namespace application {

class GImageInfoNamedRt final : public uikit::ImageSourceBase {
public:
    // Keeps the name; any thread. The first use looks it up (which makes the target when it is
    // declared); an unknown name keeps none and the image shows nothing.
    explicit GImageInfoNamedRt(const std::string& renderTargetName);
    ~GImageInfoNamedRt() override;

    // The rest: render thread.
    int width() const override;
    int height() const override;
    void on_texture_event(uikit::Renderer* renderer, int event) override;
    // Binds the target's surface 0 to the texture; false without a texture, a target or a device.
    bool recreate(uikit::Renderer* renderer) override;
    // No pixels of its own: a format marks it as showing something once a target was found, so
    // that the kit makes its texture.
    const uikit::DecodedImage& pixels() const override;

    bool HasRenderTarget() const;

protected:
    bool fill(uikit::Texture& texture) override;

private:
    // Looks the target up at the first use.
    void LookUp() const;

    std::string name_;
    mutable bool lookedUp_ = false;
    mutable NamedRenderTargetPtr target_;
    mutable uikit::DecodedImage shown_;
    static constexpr uint32_t kSurface = 0;
};

}  // namespace application
