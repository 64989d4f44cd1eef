// The kit's loader: the service objects it holds in numbered slots, the task runners that loading
// work goes to, and movie loading (`create_movie`), which reads a `.gfx` file with the slots of
// the moment, resolves its fonts, decodes its images and loads its imported movies.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "uikit/base.h"
#include "uikit/codecs.h"
#include "uikit/file.h"
#include "uikit/image.h"
#include "uikit/movie.h"
#include "uikit/render.h"
#include "uikit/text.h"

namespace uikit {

// The loader's slots; the value is the slot's number.
enum class Slot : uint32_t {
    render = 1,
    translator = 3,
    log = 4,
    image_loader = 5,
    script_options = 6,
    ext_call = 9,
    file_opener = 10,
    url_builder = 11,
    image_maker = 12,
    font_library = 18,
    font_map = 20,
    task_runner = 22,
    jpeg = 28,
    zlib = 29,
    png = 31,
};

// Flags of create_movie; other bits are ignored.
enum LoadFlags : uint32_t {
    kLoadFontsOnly = 0x01,    // parse everything, but skip images, imports and script
    kLoadShare = 0x40,        // answer the live definition already loaded from the same path
    kLoadNoScript = 0x10000,  // skip the script's syntax check
};

// Task masks: what a loading task does. A runner's worker group takes the tasks whose mask
// shares a bit with its own.
inline constexpr uint32_t kTaskFonts = 0x10000;
inline constexpr uint32_t kTaskImages = 0x20000;

// The renderer the kit draws through (slot 1). Flag kSnapGlyphs: glyph quads snap to whole
// pixels when the matrix is a pure translation.
class RenderSlot : public Object {
public:
    static constexpr uint32_t kSnapGlyphs = 0x1;
    RenderSlot(Ref<Renderer> r = {}, uint32_t f = 0) : renderer(std::move(r)), flags(f) {}
    Ref<Renderer> renderer;
    uint32_t flags = 0;
};

// How movie scripts report errors (slot 6): kAppendFile appends the movie's file name to script
// messages, kAppendClipPath the clip's path; other bits are ignored.
class ScriptOptions : public Object {
public:
    static constexpr uint32_t kAppendFile = 0x4;
    static constexpr uint32_t kAppendClipPath = 0x8;
    explicit ScriptOptions(uint32_t f = 0) : flags(f) {}
    uint32_t flags = 0;
};

// A piece of loading work handed to a task runner. It is queued, then runs once, or is abandoned
// while still queued; whoever waits for it wakes either way. Any thread.
class Task : public Object {
public:
    enum class State { queued, running, done, abandoned };

    Task(uint32_t mask, std::function<void()> work) : mask_(mask), work_(std::move(work)) {}
    uint32_t mask() const { return mask_; }
    State state() const;
    // Runs the work unless the task was abandoned or has run; false then.
    bool run();
    // Abandons the task unless it has started; false when it had.
    bool abandon();
    // Blocks until the task has run or was abandoned; true when it ran.
    bool wait();

private:
    const uint32_t mask_;
    std::function<void()> work_;
    mutable std::mutex mutex_;
    std::condition_variable settled_;
    State state_ = State::queued;
};

// Where loading tasks run (slot 22). A task goes to a worker group whose mask shares a bit with
// the task's, else it runs at once on the submitting thread.
class TaskRunner : public Object {
public:
    // Runs every task on the loading thread, so nothing ever waits in it to be abandoned.
    static Ref<TaskRunner> inline_runner();
    // A runner whose worker groups are added with add_workers; workers start with the default
    // stack when they are given none. They are joined when the last reference goes.
    static Ref<TaskRunner> threaded(size_t default_stack);

    // Adds `count` workers for tasks of `mask`, each with at least kMinWorkerStack of stack;
    // `cpu` is ignored. Runners without workers ignore it.
    static constexpr size_t kMinWorkerStack = 256 * 1024;
    virtual void add_workers(uint32_t /*mask*/, int /*count*/, size_t /*stack*/, int /*cpu*/) {}
    // Queues the task for a worker group of its mask, or runs it now when no group takes it.
    virtual void submit(const Ref<Task>& task) { task->run(); }
    // Marks every queued task abandoned and wakes its waiter; running tasks finish.
    virtual void abandon_all() = 0;
};

namespace loader_detail {
struct LoaderCore;
}

// The loader: a table of service objects, read and written from any thread, and movie loading.
// Definitions keep the loader's inner state alive, so they may outlive the Loader object.
class Loader {
public:
    // Starts with the opener in slot 10 (the disk opener rooted at "." by default; none when
    // null), and the zlib inflater and JPEG decoder in slots 29 and 28 when given.
    explicit Loader(Ref<FileOpener> opener = default_file_opener(), Ref<ZlibInflater> zlib = {},
                    Ref<JpegDecoder> jpeg = {});
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // The opener a loader starts with when given none: a DiskFileOpener rooted at ".".
    static Ref<FileOpener> default_file_opener();

    // False, leaving the slot unchanged, when the object's type does not fit the slot; null
    // clears the slot.
    bool set_slot(Slot slot, Ref<Object> object);
    Ref<Object> get_slot(Slot slot) const;
    template <class T>
    Ref<T> get(Slot slot) const {
        Ref<Object> object = get_slot(slot);
        return Ref<T>::retain(dynamic_cast<T*>(object.get()));
    }

    // Loads the movie at `path` (used as given) with the slots of this moment. Null on failure,
    // which the log (slot 4) is told about. Any thread, re-entrant.
    Ref<MovieDef> create_movie(const char* path, uint32_t flags);

    // Abandons every pending loading task on the current task runner.
    void cancel_loading();

    // The glyph cache's sizes; they take effect before the first glyph is cached.
    GlyphCacheConfig glyph_cache_config() const;
    void set_glyph_cache_config(const GlyphCacheConfig& config);

private:
    std::shared_ptr<loader_detail::LoaderCore> core_;
};

}  // namespace uikit
