// The process-wide UI-kit loader and the UI kit's font installer, as far as start-up and
// shutdown use them: the start-up list makes both, the application main installs the data-file
// opener in the loader, and the shutdown abandons the pending loading tasks and clears the
// loader's task runner.
#pragma once

#include "uikit/loader.h"

namespace application {

// The loader, built on first use.
uikit::Loader& GetGFxLoader();
// Installs the program's kit states in the loader on its first call; later calls do nothing.
// The movie loader calls it on an IO thread before it asks for a movie definition.
void InitGFxLoader();

// Installs the game's fonts in the UI kit.
class GFX_FontInstaller {
public:
    static GFX_FontInstaller& Instance();

private:
    GFX_FontInstaller() = default;
};

}  // namespace application
