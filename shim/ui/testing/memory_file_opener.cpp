// A file opener for tests over files held in memory.
#include "uikit/testing/memory_file_opener.h"

#include <algorithm>

#include "uikit/memory_file.h"

namespace uikit::testing {

void MemoryFileOpener::put(const std::string& path, std::string bytes) { files_[path] = std::move(bytes); }

// Records the path, then answers the file or a missing one.
Ref<File> MemoryFileOpener::open(const char* path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path);
    auto found = files_.find(path);
    if (found == files_.end()) return make_ref<MemoryFile>(path, "", false, file_not_found);
    return make_ref<MemoryFile>(path, found->second);
}

std::vector<std::string> MemoryFileOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

int MemoryFileOpener::opens(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(opened_.begin(), opened_.end(), path));
}

int MemoryFileOpener::opens() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(opened_.size());
}

}  // namespace uikit::testing
