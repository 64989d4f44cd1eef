// The UI movies' script library "GFX". So far: letting go of the font mappings.
#include "ui/gfx_library.h"

#include "ui/gfx_loader.h"

namespace application {
namespace {

// ClearFontMap(): movies created afterwards see only the font mappings made after this call.
int ClearFontMap(LuaStack*) {
    ResetFontMap();
    return 0;
}

}  // namespace

const LuaLibEntry kGFXLibraryEntries[] = {
    {"ClearFontMap", &ClearFontMap},
    {nullptr, nullptr},
};

}  // namespace application
