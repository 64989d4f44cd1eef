// The UI kit's font installer: font movies that scripts ask for by path, loaded on the IO threads,
// handed to the render thread, and installed into the font library that the kit loader holds, so
// that every movie and the text drawer find their fonts.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/io_job_queue.h"
#include "core/render_call_queue.h"
#include "uikit/loader.h"
#include "uikit/text.h"

namespace application {

// A font path goes: requested (pending, loading) → finished (pending with its movie, or with none
// when the movie could not be loaded) → installed (its fonts in the library) → forgotten. The
// tables are the render thread's (and the main thread's before the render thread runs); only
// the font library is reached from other threads.
class GFX_FontInstaller {
public:
    // Load flags of font movies: their fonts only, a movie already loaded from the path shared.
    static constexpr uint32_t kFontMovieLoadFlags = uikit::kLoadFontsOnly | uikit::kLoadShare;

    // The installer, built on first use (the kit set-up builds it).
    static GFX_FontInstaller& Instance();
    // Builds the installer when it does not exist yet.
    static void EnsureInstance();

    // The current font library. Any thread.
    uikit::Ref<uikit::FontLibrary> FontLibrary() const;

    // Loads the font movie at the path with the loader on an IO thread, unless the path is pending
    // already. The loader must outlive the load.
    void RequestLoad(std::string_view path, uikit::Loader& loader);
    // True when every pending font movie has finished loading (also when none is pending).
    bool IsAllLoaded() const;
    // True when the path is pending and its load has finished.
    bool IsLoaded(std::string_view path) const;
    // Once every pending font movie has finished loading, installs them all (their fonts go into
    // the font library; a path installed already keeps its movie); while any still loads,
    // installs none.
    void InstallPending();
    // The installed font movie of the path; null when the path is not installed or its movie
    // did not load.
    uikit::Ref<const uikit::MovieDef> FindInstalled(std::string_view path) const;
    // Forgets the installed font movie of the path; its fonts stay in the library.
    void Dispose(std::string_view path);
    // Lets every installed font go: a new empty library replaces the old one, in the installer and
    // in the loader's font-library slot, the old one is emptied, and so is the installed table.
    // Pending loads stay.
    void ResetFontLibrary(uikit::Loader& loader);

    // Loads one font movie on an IO thread and posts it to the render thread.
    class IOJob final : public IOJobBase {
    public:
        IOJob(std::string path, uikit::Loader& loader) : path_(std::move(path)), loader_(loader) {}
        void Run() override;

    private:
        std::string path_;
        uikit::Loader& loader_;
    };

    // Hands a loaded font movie (null when it did not load) to the pending entry of its path.
    class RendererCall final : public RendererCallable {
    public:
        RendererCall(std::string path, uikit::Ref<const uikit::MovieDef> movie, std::string failure)
            : path_(std::move(path)), movie_(std::move(movie)), failure_(std::move(failure)) {}
        void Call(vorlin::VrDevice* device) override;

    private:
        std::string path_;
        uikit::Ref<const uikit::MovieDef> movie_;
        std::string failure_;  // why the movie did not load; empty: the file is missing
    };

private:
    // A requested font movie: finished once its load ended, with its movie or none.
    struct Pending {
        bool finished = false;
        uikit::Ref<const uikit::MovieDef> movie;
    };

    GFX_FontInstaller();
    // The load of the path ended: a path still pending takes the movie and is finished; a load
    // that failed is reported with the path. A path no longer pending lets the movie go.
    void Arrive(const std::string& path, uikit::Ref<const uikit::MovieDef> movie, std::string_view failure);

    mutable std::mutex libraryMutex_;
    uikit::Ref<uikit::FontLibrary> library_;
    std::map<std::string, uikit::Ref<const uikit::MovieDef>, std::less<>> installed_;
    std::map<std::string, Pending, std::less<>> pending_;
};

}  // namespace application
