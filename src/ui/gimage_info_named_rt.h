// A movie image that shows one of the engine's named render targets: fighter renders drawn by the
// scene graph appear inside menu movies this way. The image's texture is bound to the target's
// first colour surface, again after every device reset, and lets the target go when the renderer
// releases its resources.
#pragma once

#include <string>

#include "scene/named_render_target.h"
#include "uikit/image.h"

namespace application {

class GImageInfoNamedRt final : public uikit::ImageSourceBase {
public:
    // Looks the name up (which makes the target when it is declared); an unknown name keeps none
    // and the image shows nothing.
    explicit GImageInfoNamedRt(const std::string& renderTargetName);
    ~GImageInfoNamedRt() override;

    int width() const override;
    int height() const override;
    void on_texture_event(uikit::Renderer* renderer, int event) override;
    // Binds the target's surface 0 to the texture; false without a texture, a target or a device.
    bool recreate(uikit::Renderer* renderer) override;

    bool HasRenderTarget() const { return static_cast<bool>(target_); }

protected:
    bool fill(uikit::Texture& texture) override;

private:
    NamedRenderTargetPtr target_;
    static constexpr uint32_t kSurface = 0;
};

}  // namespace application
