// Image-resource movies: movies that only export images, loaded by name on the IO threads so that
// other movies can show those images by URL (the image loader finds them here). The table of
// resources lives on the render thread; loading threads read a copy the render thread publishes
// after each change.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/io_job_queue.h"
#include "core/render_call_queue.h"
#include "uikit/image.h"
#include "uikit/movie.h"

namespace application {

class GFX_ImageManagement {
public:
    // No script, share a live definition of the same path (and two bits the kit ignores).
    static constexpr uint32_t kLoadFlags = 0x10062;
    // The resource that survives unloading everything.
    static constexpr const char* kKeptResource = "ui/online_icons.gfx";

    // Render thread. A name the table does not hold joins it without a movie, and a job loads
    // the movie on an IO thread; a known name does nothing.
    static void Load(const std::string& name);
    // Forgets the resource (its movie is let go); a load still running is then dropped.
    static void Unload(const std::string& name);
    // Forgets every resource but the kept one.
    static void UnloadAll();
    // The table holds the name and its movie has arrived.
    static bool IsLoaded(const std::string& name);
    // Every resource in the table has its movie (true for an empty table).
    static bool IsAllLoaded();

    // The image exported under the name by the first loaded resource in name order that exports
    // one, with a reference for the caller; null when none does. Any thread.
    static uikit::Ref<uikit::ImageSource> FindExportedImage(std::string_view name);

    // Loads one resource's movie through the kit loader and posts it to the render thread.
    class IOJob final : public IOJobBase {
    public:
        explicit IOJob(std::string name) : name_(std::move(name)) {}
        void Run() override;

    private:
        std::string name_;
    };

    // Hands a loaded movie (null: the load failed) to the table, unless the name was unloaded
    // meanwhile; a failed load leaves the table, said once with the file's name.
    class RendererCall final : public RendererCallable {
    public:
        RendererCall(std::string name, uikit::Ref<uikit::MovieDef> movie)
            : name_(std::move(name)), movie_(std::move(movie)) {}
        void Call(vorlin::VrDevice* device) override;

    private:
        std::string name_;
        uikit::Ref<uikit::MovieDef> movie_;
    };
};

}  // namespace application
