// A file opener for tests: files held in memory by path, every open recorded. Files are put
// before any load; opening is safe from any thread.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "uikit/file.h"

namespace uikit::testing {

class MemoryFileOpener final : public FileOpener {
public:
    void put(const std::string& path, std::string bytes);
    // The file of that path, or a file that failed with "not found".
    Ref<File> open(const char* path) override;

    // Every path asked for, in order, and how often one path was.
    std::vector<std::string> opened() const;
    int opens(const std::string& path) const;
    int opens() const;

private:
    std::map<std::string, std::string> files_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace uikit::testing
