// The loader: the slot table with its type checks, and movie loading. A load works on a copy of
// the slot table taken when it starts: it reads the file through the opener, unpacks and parses
// it, resolves its fonts and decodes its images as tasks, loads the movies it imports and checks
// its script, then answers the definition.
#include "uikit/loader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <map>

#include "movie_def_local.h"
#include "text_local.h"
#include "uikit/translator.h"

namespace uikit {
namespace loader_detail {
namespace {

template <class T>
bool Fits(const Object& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
}

// Each slot's type. The external-call handler (slot 9) belongs to movie instances, so the
// loader takes none.
constexpr struct {
    Slot slot;
    bool (*fits)(const Object&);
} kSlotTypes[] = {
    {Slot::render, Fits<RenderSlot>},
    {Slot::translator, Fits<Translator>},
    {Slot::log, Fits<Log>},
    {Slot::image_loader, Fits<ImageLoader>},
    {Slot::script_options, Fits<ScriptOptions>},
    {Slot::file_opener, Fits<FileOpener>},
    {Slot::url_builder, Fits<UrlBuilder>},
    {Slot::image_maker, Fits<ImageMaker>},
    {Slot::font_library, Fits<FontLibrary>},
    {Slot::font_map, Fits<FontMap>},
    {Slot::task_runner, Fits<TaskRunner>},
    {Slot::jpeg, Fits<JpegDecoder>},
    {Slot::zlib, Fits<ZlibInflater>},
    {Slot::png, Fits<PngDecoder>},
};

}  // namespace

bool FitsSlot(Slot slot, const Object& object) {
    for (const auto& type : kSlotTypes) {
        if (type.slot == slot) return type.fits(object);
    }
    return false;
}

namespace {

// Movie files are read in pieces of at most this many bytes.
constexpr size_t kReadPiece = 32 * 1024;
// Imported movies nest at most this deep below the movie loaded.
constexpr int kMaxImportDepth = 4;
// The load flags that change what a definition holds, and so part of its share key.
constexpr uint32_t kShareKeyFlags = kLoadFontsOnly | kLoadNoScript;

// What one create_movie call and the imports it loads share.
struct LoadRun {
    std::shared_ptr<LoaderCore> core;
    SlotTable slots;
    Ref<Log> log;
    Ref<TaskRunner> runner;          // held for the whole call
    int maxTexture = 0;              // 0: no limit
    std::vector<std::string> chain;  // paths being loaded, outermost first
    // Imports loaded in this call by depth and path (null: failed), so that a movie imported from
    // many places, or many times, is read once at each depth however its importers fan out.
    std::map<std::string, Ref<MovieDef>> imported;
    bool cancelled = false;
};

// Writes a load error (type 0x01) when there is a log.
void Report(const LoadRun& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(const LoadRun& run, const char* format, ...) {
    if (!run.log) return;
    va_list args;
    va_start(args, format);
    run.log->message(log_load_error, format, args);
    va_end(args);
}

// The folder part of a path, with its final "/" ("" when it has none).
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path the URL builder (or its default rule, without one) makes of a movie's reference.
std::string BuildUrl(const LoadRun& run, UrlUse use, const std::string& file, const std::string& parent) {
    Ref<UrlBuilder> builder = slot_as<UrlBuilder>(run.slots, Slot::url_builder);
    if (!builder) builder = make_ref<UrlBuilder>();
    std::string out;
    builder->build(out, UrlRequest{use, file.c_str(), parent.c_str()});
    return out;
}

// The largest texture side of the render slot's renderer, 0 without one.
int MaxTextureSide(const SlotTable& slots) {
    Ref<RenderSlot> render = slot_as<RenderSlot>(slots, Slot::render);
    if (!render || !render->renderer) return 0;
    RenderCaps caps;
    render->renderer->caps(caps);
    return static_cast<int>(std::min<uint32_t>(caps.max_texture, kMaxImageSide));
}

// Reads a whole file of at most `limit` bytes in pieces of kReadPiece; false with the reason.
bool ReadWhole(File& file, size_t limit, std::string& out, std::string& error) {
    const int64_t length = file.length64();
    if (length < 0) {
        error = "cannot tell the file's length";
        return false;
    }
    if (static_cast<uint64_t>(length) > limit) {
        error = "file larger than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    out.resize(static_cast<size_t>(length));
    size_t done = 0;
    while (done < out.size()) {
        const size_t piece = std::min(kReadPiece, out.size() - done);
        const int32_t n = file.read(out.data() + done, static_cast<int32_t>(piece));
        if (n < 0 || static_cast<size_t>(n) > piece) {
            error = "read error";
            return false;
        }
        if (n == 0) {
            error = "file shorter than its length";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    file.close();
    return true;
}

// Reads the file at `path` through the snapshot's opener. A failed open is reported to the log
// when one is given, and leaves the error empty.
bool ReadFile(const SlotTable& slots, const std::string& path, size_t limit, Log* log, std::string& out,
              std::string& error) {
    Ref<FileOpener> opener = slot_as<FileOpener>(slots, Slot::file_opener);
    if (!opener) {
        error = "no file opener";
        return false;
    }
    Ref<File> file = opener->open_checked(path.c_str(), log);
    if (!file) {
        if (!log) error = "cannot open '" + path + "'";  // else the opener has said so
        return false;
    }
    return ReadWhole(*file, limit, out, error);
}

// A movie's `file` image on its way: made in a task (or at once, lazily decoded).
struct ImageJob {
    size_t index = 0;
    std::string path;
    Ref<ImageSource> source;
    std::string error;
};

// Reads and decodes one image file; lazily made images are only read here.
void LoadImageFile(const SlotTable& slots, bool lazy, int maxSide, ImageJob& job) {
    std::string bytes;
    if (!ReadFile(slots, job.path, kMaxImageFileBytes, nullptr, bytes, job.error)) return;
    Ref<PngDecoder> png = slot_as<PngDecoder>(slots, Slot::png);
    Ref<JpegDecoder> jpeg = slot_as<JpegDecoder>(slots, Slot::jpeg);
    if (lazy) {
        if (!movie_detail::has_decoder(bytes, png.get(), jpeg.get(), job.error)) return;
        job.source = movie_detail::make_lazy_image(std::move(bytes), png, jpeg, maxSide);
        return;
    }
    DecodedImage image;
    if (!movie_detail::decode_image_file(bytes, png.get(), jpeg.get(), image, job.error)) return;
    halve_to_fit(image, maxSide);
    job.source = make_ref<ImageSourceBase>(std::move(image));
}

class Loading {
public:
    Loading(LoadRun& run, std::string path, uint32_t flags, int depth)
        : run_(run), path_(std::move(path)), flags_(flags), depth_(depth) {}

    Ref<MovieDef> load();

private:
    bool read_and_parse(movie_detail::DefContents& def);
    void queue_fonts(movie_detail::DefContents& def);
    void start_images(movie_detail::DefContents& def);
    void finish_images(movie_detail::DefContents& def);
    void load_imports(movie_detail::DefContents& def);
    Ref<TaskRunner> runner() const { return run_.runner ? run_.runner : TaskRunner::inline_runner(); }
    void submit(uint32_t mask, std::function<void()> work);

    LoadRun& run_;
    const std::string path_;
    const uint32_t flags_;
    const int depth_;
    std::vector<Ref<Task>> tasks_;
    std::deque<ImageJob> imageJobs_;
};

Ref<MovieDef> Loading::load() {
    const std::string key = std::to_string(flags_ & kShareKeyFlags) + ":" + path_;
    if (flags_ & kLoadShare) {
        std::lock_guard lock(run_.core->share_mutex);
        auto found = run_.core->shared.find(key);
        if (found != run_.core->shared.end() && found->second->TryAddRef()) return Ref<MovieDef>::adopt(found->second);
    }
    auto def = std::make_unique<movie_detail::DefContents>();
    def->path = path_;
    // The definition keeps the snapshot but the task runner: only loading calls hold that, so
    // removing it from the loader ends its workers even while definitions live.
    for (const SlotEntry& entry : run_.slots) {
        if (entry.slot != Slot::task_runner) def->slots.push_back(entry);
    }
    def->loader = run_.core;
    if (!read_and_parse(*def)) return nullptr;

    queue_fonts(*def);
    if (!(flags_ & kLoadFontsOnly)) start_images(*def);
    for (const Ref<Task>& task : tasks_) {
        if (!task->wait()) run_.cancelled = true;
    }
    tasks_.clear();
    if (!(flags_ & kLoadFontsOnly)) {
        finish_images(*def);
        if (!run_.cancelled) load_imports(*def);
    }
    if (!run_.cancelled && !(flags_ & (kLoadFontsOnly | kLoadNoScript))) {
        gfx::Error error;
        if (!gfx::CheckMovieScript(def->model, path_, error)) {
            Report(run_, "%s:%d: %s\n", path_.c_str(), error.line, error.message.c_str());
            return nullptr;
        }
    }
    if (run_.cancelled) {
        Report(run_, "Error: load cancelled (%s)\n", path_.c_str());
        return nullptr;
    }

    // Loads are cached weakly: the definition goes under its key unless a live one stands there.
    std::shared_ptr<LoaderCore> core = run_.core;
    std::lock_guard lock(core->share_mutex);
    MovieDef*& entry = core->shared[key];
    const bool cached = !entry || entry->ref_count() == 0;
    if (cached) def->share_key = key;
    Ref<MovieDef> movie = make_ref<MovieDef>(std::move(def));
    if (cached) entry = movie.get();
    return movie;
}

// Steps 1 and 2: the whole file through the opener, unpacked and parsed.
bool Loading::read_and_parse(movie_detail::DefContents& def) {
    std::string bytes, error;
    if (!ReadFile(run_.slots, path_, gfx::kMaxMovieBytes, run_.log.get(), bytes, error)) {
        if (!error.empty()) Report(run_, "%s:0: %s\n", path_.c_str(), error.c_str());
        return false;
    }
    std::string text;
    gfx::Error parseError;
    Ref<ZlibInflater> zlib = slot_as<ZlibInflater>(run_.slots, Slot::zlib);
    if (!gfx::UnpackMovie(bytes, zlib.get(), text, parseError) || !gfx::ParseMovie(text, def.model, parseError)) {
        Report(run_, "%s:%d: %s\n", path_.c_str(), parseError.line, parseError.message.c_str());
        return false;
    }
    return true;
}

void Loading::submit(uint32_t mask, std::function<void()> work) {
    Ref<Task> task = make_ref<Task>(mask, std::move(work));
    tasks_.push_back(task);
    runner()->submit(task);
}

// Step 3: each `font` definition's file, found by fontconfig in a fonts task.
void Loading::queue_fonts(movie_detail::DefContents& def) {
    def.fonts.resize(def.model.fonts.size());
    if (def.fonts.empty()) return;
    submit(kTaskFonts, [&def] {
        for (size_t i = 0; i < def.fonts.size(); ++i) {
            const gfx::FontDef& font = def.model.fonts[i];
            MovieFont& out = def.fonts[i];
            out = MovieFont{font.name, font.family, font.bold, font.italic, font.scale, {}, 0};
            const uint32_t style = (font.bold ? 1u : 0u) | (font.italic ? 2u : 0u);
            text_detail::find_font_file(font.family, style, true, out.file, out.index);
        }
    });
}

// Step 4: `url` images from the image loader at once; `file` images read and decoded in tasks.
void Loading::start_images(movie_detail::DefContents& def) {
    def.images.resize(def.model.images.size());
    Ref<ImageLoader> loader = slot_as<ImageLoader>(run_.slots, Slot::image_loader);
    Ref<ImageMaker> maker = slot_as<ImageMaker>(run_.slots, Slot::image_maker);
    const bool lazy = maker && maker->lazy;
    const std::string parent = ParentOf(path_);
    for (size_t i = 0; i < def.model.images.size(); ++i) {
        const gfx::ImageDef& image = def.model.images[i];
        if (image.kind == gfx::ImageKind::url) {
            Ref<ImageSource> source = loader ? loader->load(image.location.c_str()) : nullptr;
            def.images[i] = make_ref<movie_detail::ImageResource>(std::move(source));
            continue;
        }
        ImageJob& job = imageJobs_.emplace_back();
        job.index = i;
        job.path = BuildUrl(run_, UrlUse::image_file, image.location, parent);
        const SlotTable* slots = &run_.slots;
        const int maxSide = run_.maxTexture;
        if (lazy) {
            LoadImageFile(*slots, true, maxSide, job);
        } else {
            submit(kTaskImages, [slots, maxSide, &job] { LoadImageFile(*slots, false, maxSide, job); });
        }
    }
}

// What the image tasks made, or what went wrong with them; a bad image draws nothing.
void Loading::finish_images(movie_detail::DefContents& def) {
    for (ImageJob& job : imageJobs_) {
        const gfx::ImageDef& image = def.model.images[job.index];
        if (!job.source && !job.error.empty()) {
            Report(run_, "%s:%d: image '%s': %s\n", path_.c_str(), image.line, image.id.c_str(), job.error.c_str());
        }
        def.images[job.index] = make_ref<movie_detail::ImageResource>(std::move(job.source));
    }
    imageJobs_.clear();
}

// Step 5: each `movie` line's movie, loaded without its script; a failure leaves an empty clip.
void Loading::load_imports(movie_detail::DefContents& def) {
    def.imports.resize(def.model.imports.size());
    const std::string parent = ParentOf(path_);
    for (size_t i = 0; i < def.model.imports.size() && !run_.cancelled; ++i) {
        const gfx::ImportDef& import = def.model.imports[i];
        const std::string path = BuildUrl(run_, UrlUse::movie_import, import.file, parent);
        if (depth_ + 1 > kMaxImportDepth) {
            Report(run_, "%s:%d: import '%s': nested deeper than %d movies\n", path_.c_str(), import.line,
                   import.file.c_str(), kMaxImportDepth);
            continue;
        }
        if (std::find(run_.chain.begin(), run_.chain.end(), path) != run_.chain.end()) {
            Report(run_, "%s:%d: import '%s': import cycle\n", path_.c_str(), import.line, import.file.c_str());
            continue;
        }
        const std::string importKey = std::to_string(depth_ + 1) + ":" + path;
        auto known = run_.imported.find(importKey);
        if (known != run_.imported.end()) {
            def.imports[i] = known->second;
        } else {
            run_.chain.push_back(path);
            def.imports[i] = Loading(run_, path, flags_ | kLoadNoScript, depth_ + 1).load();
            run_.chain.pop_back();
            if (!run_.cancelled) run_.imported.emplace(importKey, def.imports[i]);
        }
        if (!def.imports[i] && !run_.cancelled) {
            Report(run_, "%s:%d: import '%s' failed\n", path_.c_str(), import.line, import.file.c_str());
        }
    }
}

}  // namespace

Ref<Object> find_slot(const SlotTable& table, Slot slot) {
    for (const SlotEntry& entry : table) {
        if (entry.slot == slot) return entry.object;
    }
    return {};
}

void forget_shared(LoaderCore& core, const std::string& key, const MovieDef* movie) {
    std::lock_guard lock(core.share_mutex);
    auto found = core.shared.find(key);
    if (found != core.shared.end() && found->second == movie) core.shared.erase(found);
}

}  // namespace loader_detail

using loader_detail::LoaderCore;

Ref<FileOpener> Loader::default_file_opener() { return make_ref<DiskFileOpener>("."); }

Loader::Loader(Ref<FileOpener> opener, Ref<ZlibInflater> zlib, Ref<JpegDecoder> jpeg)
    : core_(std::make_shared<LoaderCore>()) {
    if (opener) set_slot(Slot::file_opener, std::move(opener));
    if (zlib) set_slot(Slot::zlib, std::move(zlib));
    if (jpeg) set_slot(Slot::jpeg, std::move(jpeg));
}

Loader::~Loader() = default;

bool Loader::set_slot(Slot slot, Ref<Object> object) {
    if (object && !loader_detail::FitsSlot(slot, *object)) return false;
    std::lock_guard lock(core_->mutex);
    auto& slots = core_->slots;
    auto entry = std::find_if(slots.begin(), slots.end(), [slot](const auto& e) { return e.slot == slot; });
    if (entry == slots.end()) {
        slots.push_back({slot, std::move(object)});
    } else {
        std::swap(entry->object, object);  // the old object is released outside the lock
    }
    return true;
}

Ref<Object> Loader::get_slot(Slot slot) const {
    std::lock_guard lock(core_->mutex);
    return loader_detail::find_slot(core_->slots, slot);
}

Ref<MovieDef> Loader::create_movie(const char* path, uint32_t flags) {
    loader_detail::LoadRun run;
    run.core = core_;
    {
        std::lock_guard lock(core_->mutex);
        run.slots = core_->slots;
    }
    run.log = loader_detail::slot_as<Log>(run.slots, Slot::log);
    run.runner = loader_detail::slot_as<TaskRunner>(run.slots, Slot::task_runner);
    run.maxTexture = loader_detail::MaxTextureSide(run.slots);
    const std::string start = path ? path : "";
    run.chain.push_back(start);
    return loader_detail::Loading(run, start, flags, 0).load();
}

void Loader::cancel_loading() {
    if (Ref<TaskRunner> runner = get<TaskRunner>(Slot::task_runner)) runner->abandon_all();
}

GlyphCacheConfig Loader::glyph_cache_config() const {
    std::lock_guard lock(core_->mutex);
    return core_->glyphs;
}

void Loader::set_glyph_cache_config(const GlyphCacheConfig& config) {
    std::lock_guard lock(core_->mutex);
    core_->glyphs = config;
}

}  // namespace uikit
