// The UI kit's image loader, in its first, neutral form: it finds no image.
#pragma once

#include "uikit/image.h"

namespace application {

// The kit asks it for the images movies name by URL (the loader's image-loader slot); every
// answer is null, so such an image draws nothing.
class GFX_ImageLoader final : public uikit::ImageLoader {
public:
    uikit::Ref<uikit::ImageSource> load(const char* url) override;
};

}  // namespace application
