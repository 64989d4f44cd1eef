// The UI kit's image loader, in its first, neutral form: it finds no image.
#include "ui/gfx_image_loader.h"

namespace application {

uikit::Ref<uikit::ImageSource> GFX_ImageLoader::load(const char*) { return nullptr; }

}  // namespace application
