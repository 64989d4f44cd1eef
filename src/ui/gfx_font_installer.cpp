// The UI kit's font installer, in its first, neutral form: it keeps the kit's font library.
#include "ui/gfx_font_installer.h"

namespace application {

GFX_FontInstaller& GFX_FontInstaller::Instance() {
    static GFX_FontInstaller instance;
    return instance;
}

GFX_FontInstaller::GFX_FontInstaller() : library_(uikit::make_ref<uikit::FontLibrary>()) {}

uikit::Ref<uikit::FontLibrary> GFX_FontInstaller::FontLibrary() const {
    std::lock_guard lock(mutex_);
    return library_;
}

void GFX_FontInstaller::ResetFontLibrary(uikit::Loader& loader) {
    uikit::Ref<uikit::FontLibrary> fresh = uikit::make_ref<uikit::FontLibrary>();
    {
        std::lock_guard lock(mutex_);
        library_ = fresh;
    }
    loader.set_slot(uikit::Slot::font_library, std::move(fresh));
}

}  // namespace application
