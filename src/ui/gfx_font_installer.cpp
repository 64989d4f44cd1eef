// The UI kit's font installer: the pending and installed font movies, their loads on the IO
// threads and the hand-over on the render thread, and the font library they are installed into.
#include "ui/gfx_font_installer.h"

#include <memory>
#include <utility>

#include "core/renderer.h"
#include "script/data_file_report.h"

namespace application {
namespace {

// Why a font movie the kit could not create did not load: nothing when its file cannot be opened
// (the report's receiver then says why), else that the kit cannot read it as a movie.
std::string WhyNotLoaded(const uikit::Loader& loader, const std::string& path) {
    uikit::Ref<uikit::FileOpener> opener = loader.get<uikit::FileOpener>(uikit::Slot::file_opener);
    uikit::Ref<uikit::File> file = opener ? opener->open(path.c_str()) : nullptr;
    if (!file || !file->is_valid() || file->error_code() != uikit::file_ok) return {};
    return "the UI kit cannot load it as a font movie";
}

}  // namespace

GFX_FontInstaller& GFX_FontInstaller::Instance() {
    static GFX_FontInstaller instance;
    return instance;
}

void GFX_FontInstaller::EnsureInstance() { Instance(); }

GFX_FontInstaller::GFX_FontInstaller() : library_(uikit::make_ref<uikit::FontLibrary>()) {}

uikit::Ref<uikit::FontLibrary> GFX_FontInstaller::FontLibrary() const {
    std::lock_guard lock(libraryMutex_);
    return library_;
}

// A path pending already, loaded or not, is not requested again.
void GFX_FontInstaller::RequestLoad(std::string_view path, uikit::Loader& loader) {
    if (pending_.contains(path)) return;
    pending_.emplace(std::string(path), Pending{});
    IOJobQueue::Instance().Enqueue(std::make_unique<IOJob>(std::string(path), loader));
}

bool GFX_FontInstaller::IsAllLoaded() const {
    for (const auto& [path, entry] : pending_) {
        if (!entry.finished) return false;
    }
    return true;
}

bool GFX_FontInstaller::IsLoaded(std::string_view path) const {
    auto found = pending_.find(path);
    return found != pending_.end() && found->second.finished;
}

// All or nothing: while any requested movie still loads, none is installed.
void GFX_FontInstaller::InstallPending() {
    if (!IsAllLoaded()) return;
    const uikit::Ref<uikit::FontLibrary> library = FontLibrary();
    for (auto& [path, entry] : pending_) {
        installed_.emplace(path, entry.movie);
        if (entry.movie) library->add_fonts(*entry.movie, false);
    }
    pending_.clear();
}

uikit::Ref<const uikit::MovieDef> GFX_FontInstaller::FindInstalled(std::string_view path) const {
    auto found = installed_.find(path);
    return found == installed_.end() ? nullptr : found->second;
}

void GFX_FontInstaller::Dispose(std::string_view path) {
    if (auto found = installed_.find(path); found != installed_.end()) installed_.erase(found);
}

// The old library lets its movies go: each holds the library in its loader slots, so neither
// would go otherwise.
void GFX_FontInstaller::ResetFontLibrary(uikit::Loader& loader) {
    loader.set_slot(uikit::Slot::font_library, nullptr);
    uikit::Ref<uikit::FontLibrary> fresh = uikit::make_ref<uikit::FontLibrary>();
    uikit::Ref<uikit::FontLibrary> old = fresh;
    {
        std::lock_guard lock(libraryMutex_);
        std::swap(library_, old);
    }
    loader.set_slot(uikit::Slot::font_library, std::move(fresh));
    old->clear();
    installed_.clear();
}

void GFX_FontInstaller::Arrive(const std::string& path, uikit::Ref<const uikit::MovieDef> movie,
                               std::string_view failure) {
    auto found = pending_.find(path);
    if (found == pending_.end()) return;
    found->second.finished = true;
    found->second.movie = std::move(movie);
    if (!found->second.movie) ReportDataFileFailed(path, failure);
}

// An IO thread: the movie's fonts are found while it loads; it reaches the installer on the
// render thread.
void GFX_FontInstaller::IOJob::Run() {
    uikit::Ref<const uikit::MovieDef> movie = loader_.create_movie(path_.c_str(), kFontMovieLoadFlags);
    std::string failure = movie ? std::string() : WhyNotLoaded(loader_, path_);
    Renderer::Instance().Post(std::make_unique<RendererCall>(std::move(path_), std::move(movie), std::move(failure)));
}

void GFX_FontInstaller::RendererCall::Call(vorlin::VrDevice*) {
    EnsureInstance();
    Instance().Arrive(path_, std::move(movie_), failure_);
}

}  // namespace application
