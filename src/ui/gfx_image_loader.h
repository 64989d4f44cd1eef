// The UI kit's image loader: the images movies name by URL are those that image-resource movies
// export, else the live pictures of ten named render targets (the fighter renders of the
// character-select, order and colour-edit screens).
#pragma once

#include "uikit/image.h"

namespace application {

// The kit asks it for the images movies name by URL (the loader's image-loader slot), on the
// thread that loads the movie.
class GFX_ImageLoader final : public uikit::ImageLoader {
public:
    // The image name is what follows the URL's first "://": an image-resource movie's export of
    // that name wins, then the named render target's picture; null without "://" or a match.
    uikit::Ref<uikit::ImageSource> load(const char* url) override;
};

}  // namespace application
