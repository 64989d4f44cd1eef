// The UI kit's image loader: the images movies name by URL are those that image-resource movies
// export, else the live pictures of ten named render targets (the fighter renders of the
// character-select, order and colour-edit screens).
#pragma once

#include <string_view>

#include "base/installable.h"
#include "uikit/image.h"

namespace application {

// Where the image loader finds the images that image-resource movies export. The loader owns this
// interface and its neutral answer (no image); the image-resource table installs itself when the
// first resource joins it, before which no movie exports anything. Any thread.
class ExportedImages {
public:
    virtual ~ExportedImages();
    // The image exported under the name, with a reference for the caller; null when none is.
    virtual uikit::Ref<uikit::ImageSource> Find(std::string_view name);

    // The slot of the installed finder.
    static vorlin::InstallSlot<ExportedImages>& Slot();
};

// The kit asks it for the images movies name by URL (the loader's image-loader slot), on the
// thread that loads the movie.
class GFX_ImageLoader final : public uikit::ImageLoader {
public:
    // The image name is what follows the URL's first "://": an image-resource movie's export of
    // that name wins, then the named render target's picture; null without "://" or a match.
    uikit::Ref<uikit::ImageSource> load(const char* url) override;
};

}  // namespace application
