// Movie data: a UI movie loaded through the file-contents cache together with its screen script.
// The request names the screen script ("ui/title.lua"); the movie is the definition of the same
// path with ".gfx" in place of ".lua", created by the process-wide kit loader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets/file_contents.h"
#include "uikit/loader.h"
#include "uikit/movie.h"

namespace application {

// The flags movie data is created with: share a live definition of the same path (0x40); the
// other two bits mean nothing to the kit stand-in.
inline constexpr uint32_t kMovieDataLoadFlags = 0x62;

// A loaded movie definition and the bytes of its screen script. The movie node that plays it
// makes the instance and runs the script beside it.
class GFx_MovieData final : public FileContentsBase {
public:
    // Reads the screen script, then creates the movie of the same path as ".gfx" (IO thread).
    // Its content type tag is movie data's own, so a path loaded as movie data and as raw bytes
    // keeps two cache entries.
    class Loader final : public FileLoader<GFx_MovieData> {
    public:
        vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) override;
    };

    GFx_MovieData(uikit::Ref<uikit::MovieDef> movie, std::vector<uint8_t> script)
        : movie_(std::move(movie)), script_(std::move(script)) {}

    uikit::MovieDef& Movie() const { return *movie_; }
    const std::vector<uint8_t>& Script() const { return script_; }

private:
    uikit::Ref<uikit::MovieDef> movie_;
    std::vector<uint8_t> script_;
};

// The movie path of a screen script: the first ".lua" replaced by ".gfx" (unchanged without one).
std::string MoviePathOfScript(std::string_view scriptPath);

}  // namespace application
