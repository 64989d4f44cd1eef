// A video's subtitles: a Lua chunk per language ("video/<name>_<code>.lua") that names a scene of
// the translation table and lists the captions, each with a time range, a place, a size, a colour
// and a message id. The chunk runs once in a Lua state of its own; while the video plays, every
// caption whose time range holds the play position is queued on the text drawer in the movie font
// with the text the translator has for it. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "assets/file_loaders.h"
#include "base/count_cap.h"
#include "script/lua_state.h"
#include "uikit/text.h"

namespace application {

class MovieSubtitles {
public:
    // Where the scenes of the videos stand in the translation table.
    static constexpr const char* kMovieTablePath = "Translator.trans_table.MOVIE.Contents.";
    static constexpr const char* kContentsPath = ".Contents.";
    // The font face of the captions.
    static constexpr const char* kFontFace = "$font_movie";
    // The most captions shown at once; the ones due beyond it are left out. The demo shows one.
    static constexpr size_t kMaxCaptionsShown = 16;

    // The subtitles of the named video with the load of their file (its interest held while the
    // record lives); the file's path names it in reports.
    MovieSubtitles(std::string name, std::string path, FileLoadState file);
    ~MovieSubtitles();
    MovieSubtitles(const MovieSubtitles&) = delete;
    MovieSubtitles& operator=(const MovieSubtitles&) = delete;

    // The load of the subtitle file.
    LoadStatus FileStatus() const { return file_.GetStatus(); }
    // Set by the player once the file is in.
    void MarkReady() { ready_ = true; }
    bool IsReady() const { return ready_; }
    bool IsBuilt() const { return built_; }
    // False for built subtitles whose chunk failed or set no string "Scene" or table "Caption".
    bool HasCaptions() const { return captions_; }

    // Runs the chunk in the record's Lua state and forms the table path of its scene. A chunk
    // that fails, sets no string "Scene" or sets a "Caption" that is not a table leaves the video
    // without captions (logged once, with the file).
    void Build();
    // Queues every caption whose time range holds t (seconds, both ends included), up to
    // kMaxCaptionsShown in the table's order (the first time more are due, said in one line);
    // nothing at t 0.
    void Draw(float t);
    // The translator's text of the message id in the record's scene (empty when it has none).
    std::string CaptionText(std::string_view id) const;

    const std::string& TablePath() const { return tablePath_; }
    const std::string& Path() const { return path_; }
    // The captions' text filter: the kit's default with a tighter, stronger glow and no shadow
    // offset, in opaque black.
    static uikit::TextEffect MovieTextFilter();

private:
    // Logs that the file gives no captions, and why.
    void RefuseCaptions(const std::string& why);
    // Whether t lies in the time range of the caption on top of the record's Lua stack.
    bool CaptionDue(float t) const;
    // Queues the caption on top of the record's Lua stack.
    void DrawCaption();

    std::string name_;
    std::string path_;
    std::string tablePath_;
    vorlin::VrRefCountablePtr<LuaState> lua_;
    bool ready_ = false;
    bool built_ = false;
    bool captions_ = false;
    FileLoadState file_;
    uikit::TextEffect filter_;
    vorlin::CountCap shownCap_;
};

}  // namespace application
