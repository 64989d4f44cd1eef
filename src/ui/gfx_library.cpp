// The UI movies' script library "GFX". So far: letting go of the font mappings, and whether a movie
// has played to its end.
#include "ui/gfx_library.h"

#include "ui/gfx_loader.h"
#include "ui/gfx_node.h"

namespace application {
namespace {

// ClearFontMap(): movies created afterwards see only the font mappings made after this call.
int ClearFontMap(LuaStack*) {
    ResetFontMap();
    return 0;
}

// IsAnyMovieTerminated(): true once any live movie node's movie has played to its end.
int IsAnyMovieTerminated(LuaStack* stack) {
    lua_pushboolean(stack->State(), GfxNode::IsAnyMovieTerminated());
    return 1;
}

}  // namespace

const LuaLibEntry kGFXLibraryEntries[] = {
    {"ClearFontMap", &ClearFontMap},
    {"IsAnyMovieTerminated", &IsAnyMovieTerminated},
    {nullptr, nullptr},
};

}  // namespace application
