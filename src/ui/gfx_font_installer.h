// The UI kit's font installer, in its first, neutral form: it keeps the kit's font library.
#pragma once

#include <mutex>

#include "uikit/loader.h"
#include "uikit/text.h"

namespace application {

// Owns the font library that the kit loader holds in its font-library slot, into which font
// movies' fonts go, and replaces it with an empty one when the fonts are let go. Nothing loads
// font movies yet, so the library stays empty.
class GFX_FontInstaller {
public:
    static GFX_FontInstaller& Instance();

    // The current font library. Any thread.
    uikit::Ref<uikit::FontLibrary> FontLibrary() const;
    // Lets every installed font go: a new empty library replaces the old one, in the installer
    // and in the loader's font-library slot.
    void ResetFontLibrary(uikit::Loader& loader);

private:
    GFX_FontInstaller();

    mutable std::mutex mutex_;
    uikit::Ref<uikit::FontLibrary> library_;
};

}  // namespace application
