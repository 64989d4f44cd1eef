// Movie data's loader: the screen script's bytes, then the movie definition beside it.
#include "ui/gfx_movie_data.h"

#include <optional>
#include <string>

#include "ui/gfx_loader.h"

namespace application {
namespace {

constexpr std::string_view kScriptExtension = ".lua";
constexpr std::string_view kMovieExtension = ".gfx";

}  // namespace

std::string MoviePathOfScript(std::string_view scriptPath) {
    std::string path(scriptPath);
    if (size_t at = path.find(kScriptExtension); at != std::string::npos)
        path.replace(at, kScriptExtension.size(), kMovieExtension);
    return path;
}

// A script read short, or a movie the kit cannot create, fails the load; the kit's log has said
// why the movie failed.
vorlin::VrRefCountablePtr<FileContentsBase> GFx_MovieData::Loader::Load(uikit::File& file) {
    std::optional<std::vector<uint8_t>> script = ReadWholeFile(file);
    if (!script) return {};
    const std::string moviePath = MoviePathOfScript(file.path());
    uikit::Ref<uikit::MovieDef> movie = GetGFxLoader().loader.create_movie(moviePath.c_str(), kMovieDataLoadFlags);
    if (!movie) {
        SetRefusal("its movie " + moviePath + " did not load");
        return {};
    }
    return vorlin::VrRefCountablePtr<FileContentsBase>(new GFx_MovieData(std::move(movie), std::move(*script)),
                                                       vorlin::kAdoptRef);
}

}  // namespace application
