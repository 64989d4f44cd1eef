// Image-resource movies: the process-wide table on the render thread, the IO job that loads a
// movie and the render-thread call that hands it over, and the copy of the loaded movies that
// loading threads read.
#include "ui/gfx_image_management.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/renderer.h"
#include "script/data_file_report.h"
#include "ui/gfx_image_loader.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_url_builder.h"

namespace application {
namespace {

using LoadedMovies = std::vector<uikit::Ref<uikit::MovieDef>>;

// What a resource that does not load leaves: its images are found nowhere.
constexpr const char* kNothingShown = "the images it exports show nothing";

// The table, by name compared byte by byte; a null movie while its load runs. Render thread.
// What loading threads read is the published copy: the loaded movies in name order, replaced
// whole under the lock after each change.
struct ImageResourceMap {
    std::map<std::string, uikit::Ref<uikit::MovieDef>> table;
    std::mutex publishMutex;
    std::shared_ptr<const LoadedMovies> published = std::make_shared<const LoadedMovies>();
};

// Built on first use; the table and the published copy go at exit.
ImageResourceMap& Resources() {
    static ImageResourceMap resources;
    return resources;
}

void Publish(ImageResourceMap& resources) {
    auto movies = std::make_shared<LoadedMovies>();
    for (const auto& [name, movie] : resources.table)
        if (movie) movies->push_back(movie);
    std::shared_ptr<const LoadedMovies> fresh = std::move(movies);
    std::lock_guard<std::mutex> lock(resources.publishMutex);
    resources.published.swap(fresh);
}

std::shared_ptr<const LoadedMovies> PublishedCopy(ImageResourceMap& resources) {
    std::lock_guard<std::mutex> lock(resources.publishMutex);
    return resources.published;
}

// Lets go of a reader's copy on the render thread. A movie must not end on a loading thread:
// its images may hold textures of the renderer.
class ReleaseMovies final : public RendererCallable {
public:
    explicit ReleaseMovies(std::shared_ptr<const LoadedMovies> movies) : movies_(std::move(movies)) {}
    void Call(vorlin::VrDevice*) override { movies_.reset(); }

private:
    std::shared_ptr<const LoadedMovies> movies_;
};

// A copy still published is not the last holder of its movies and goes here; one replaced
// meanwhile may be, and goes to the render thread.
void DropCopy(ImageResourceMap& resources, std::shared_ptr<const LoadedMovies> copy) {
    {
        std::lock_guard<std::mutex> lock(resources.publishMutex);
        if (copy == resources.published) {
            copy.reset();
            return;
        }
    }
    Renderer::Instance().Post(std::make_unique<ReleaseMovies>(std::move(copy)));
}

// The table's answer to the image loader.
class TableExports final : public ExportedImages {
public:
    uikit::Ref<uikit::ImageSource> Find(std::string_view name) override {
        return GFX_ImageManagement::FindExportedImage(name);
    }
};

}  // namespace

void GFX_ImageManagement::Load(const std::string& name) {
    static TableExports tableExports;
    ImageResourceMap& resources = Resources();
    if (!resources.table.try_emplace(name).second) return;
    ExportedImages::Slot().Install(&tableExports);
    GFX_URLBuilder::PublishFacts();
    IOJobQueue::Instance().Enqueue(std::make_unique<IOJob>(name));
}

void GFX_ImageManagement::Unload(const std::string& name) {
    ImageResourceMap& resources = Resources();
    if (resources.table.erase(name) != 0) Publish(resources);
}

void GFX_ImageManagement::UnloadAll() {
    ImageResourceMap& resources = Resources();
    std::map<std::string, uikit::Ref<uikit::MovieDef>> kept;
    if (auto entry = resources.table.find(kKeptResource); entry != resources.table.end()) kept.insert(*entry);
    resources.table.swap(kept);
    Publish(resources);
}

bool GFX_ImageManagement::IsLoaded(const std::string& name) {
    const ImageResourceMap& resources = Resources();
    const auto entry = resources.table.find(name);
    return entry != resources.table.end() && entry->second;
}

bool GFX_ImageManagement::IsAllLoaded() {
    for (const auto& [name, movie] : Resources().table)
        if (!movie) return false;
    return true;
}

uikit::Ref<uikit::ImageSource> GFX_ImageManagement::FindExportedImage(std::string_view name) {
    ImageResourceMap& resources = Resources();
    std::shared_ptr<const LoadedMovies> movies = PublishedCopy(resources);
    uikit::Ref<uikit::ImageSource> image;
    for (const uikit::Ref<uikit::MovieDef>& movie : *movies) {
        const uikit::Ref<uikit::Resource> resource = movie->find_export(name);
        if (resource && resource->image()) {
            image = uikit::Ref<uikit::ImageSource>::retain(resource->image());
            break;
        }
    }
    DropCopy(resources, std::move(movies));
    return image;
}

// An IO thread: the kit loader exists before its first use here.
void GFX_ImageManagement::IOJob::Run() {
    uikit::Ref<uikit::MovieDef> movie = GetGFxLoader().loader.create_movie(name_.c_str(), kLoadFlags);
    Renderer::Instance().Post(std::make_unique<RendererCall>(std::move(name_), std::move(movie)));
}

void GFX_ImageManagement::RendererCall::Call(vorlin::VrDevice*) {
    ImageResourceMap& resources = Resources();
    const auto entry = resources.table.find(name_);
    if (entry == resources.table.end()) return;
    if (movie_) {
        entry->second = std::move(movie_);
    } else {
        resources.table.erase(entry);
        ReportDataFileFellBack(name_, {}, kNothingShown);
    }
    Publish(resources);
}

}  // namespace application
