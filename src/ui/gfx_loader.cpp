// The process-wide UI-kit loader and the font installer.
#include "ui/gfx_loader.h"

#include <mutex>

#include "ui/gfx_translator.h"

namespace application {

uikit::Loader& GetGFxLoader() {
    static uikit::Loader loader;
    return loader;
}

// So far the program's kit states are the translator and the task runner that loading tasks go to.
void InitGFxLoader() {
    static std::once_flag once;
    std::call_once(once, [] {
        uikit::Loader& loader = GetGFxLoader();
        loader.set_slot(uikit::Slot::translator, uikit::make_ref<GFX_Translator>());
        loader.set_slot(uikit::Slot::task_runner, uikit::TaskRunner::inline_runner());
    });
}

GFX_FontInstaller& GFX_FontInstaller::Instance() {
    static GFX_FontInstaller instance;
    return instance;
}

}  // namespace application
