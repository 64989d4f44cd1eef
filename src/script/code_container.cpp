// Script code containers: loading an owner's Lua files into the main state and reporting when they
// are in.
#include "script/code_container.h"

#include "assets/file_loaders.h"
#include "script/data_file_report.h"

namespace application {

// Loads a list of files and passes their contents to a build step once all are ready. Start makes
// the container on the heap and attaches it to two renderer lists; OnRendererEvent then polls the
// loads made here and deletes the container on shutdown, on a failed load or just before building.
// paths_ and loads_ share their indexes, so a failed load can be named.
LuaCodeContainer::LuaCodeContainer(std::vector<std::string> paths, BuildStep build)
    : paths_(std::move(paths)), build_(std::move(build)) {
    loads_.reserve(paths_.size());
    for (const std::string& path : paths_) {
        loads_.push_back(RequestFileLoad(std::make_unique<FileData::Loader>(), path));
    }
}

bool LuaCodeContainer::Start(std::vector<std::string> paths, uint32_t buildList, BuildStep build) {
    Renderer& renderer = Renderer::Instance();
    if (!renderer.GetDevice()) return false;
    auto* container = new LuaCodeContainer(std::move(paths), std::move(build));
    renderer.AttachHook(*container, buildList);
    renderer.AttachHook(*container, kRendererShutdown);
    return true;
}

// Waits for every file; the first that failed is reported, and the owner stays unbuilt.
void LuaCodeContainer::OnRendererEvent(uint32_t event) {
    if (event == kRendererShutdown) {
        delete this;
        return;
    }
    for (size_t i = 0; i < loads_.size(); ++i) {
        const LoadStatus status = loads_[i].GetStatus();
        if (status == kLoadFailed) {
            // Copied because deleting the container destroys paths_, and the report still needs
            // the name.
            const std::string path = paths_[i];
            delete this;
            ReportDataFileFailed(path);
            return;
        }
        // Polling stops at the first file still loading, so a later file's failure shows only once
        // those before it are ready.
        if (status != kLoadReady) return;
    }
    std::vector<vorlin::VrRefCountablePtr<FileData>> files(loads_.size());
    std::vector<std::string_view> contents;
    contents.reserve(loads_.size());
    for (size_t i = 0; i < loads_.size(); ++i) {
        TakeLoadedFile(loads_[i], files[i]);
        if (!files[i]) {
            // An empty entry keeps the contents in step with the requested paths.
            contents.emplace_back();
            continue;
        }
        const std::vector<uint8_t>& bytes = files[i]->Bytes();
        contents.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Moved out first, since the deletion would destroy build_; the views stay valid because files
    // is a local.
    BuildStep build = std::move(build_);
    delete this;
    build(contents);
}

}  // namespace application
