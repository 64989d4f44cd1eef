// The demo's font movie read from the data sources by a kit loader of the test's own, for tests
// that draw through the kit text drawer: the drawer draws nothing until it has a font movie.
#pragma once

#include <string>

#include "uikit/loader.h"
#include "uikit/movie.h"

namespace gravnor_test {

// The font movie that the demo's boot gives the text drawer.
inline constexpr const char* kDemoFontMovie = "ui/font/game_fonts.gfx";

// The font movie's definition, its fonts found; null when it does not load. `sourceDir` is the
// project's source folder.
inline uikit::Ref<const uikit::MovieDef> DemoFontMovie(const std::string& sourceDir) {
    uikit::Loader loader(uikit::make_ref<uikit::DiskFileOpener>(sourceDir + "/data"));
    return loader.create_movie(kDemoFontMovie, uikit::kLoadFontsOnly);
}

}  // namespace gravnor_test
