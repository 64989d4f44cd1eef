// A file opener over files held in memory, standing in for the data-file opener behind the same
// interface. It counts opens and reads, keeps the opened paths in order, and lets a test act
// before each read or break a file.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "uikit/file.h"
#include "uikit/memory_file.h"

namespace gravnor_test {

// How a stored file misbehaves.
enum class FileFault { kNone, kInvalid, kShortRead, kReadError };

struct StoredFile {
    std::string bytes;
    FileFault fault = FileFault::kNone;
};

class MemoryOpener : public uikit::FileOpener {
public:
    // Runs before every read with the read's number (1 for the first).
    using ReadHook = std::function<void(int readNumber)>;

    void Put(const std::string& path, std::string bytes, FileFault fault = FileFault::kNone) {
        std::lock_guard<std::mutex> lock(mutex_);
        files_[path] = {std::move(bytes), fault};
    }
    void SetReadHook(ReadHook hook) { readHook_ = std::move(hook); }
    // The paths asked for so far, in the order of the opens.
    std::vector<std::string> OpenedPaths() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opened_;
    }

    uikit::Ref<uikit::File> open(const char* path) override;

    std::atomic<int> opens{0};
    std::atomic<int> reads{0};

private:
    class MemoryFile;

    std::mutex mutex_;
    std::map<std::string, StoredFile> files_;
    std::vector<std::string> opened_;
    ReadHook readHook_;
};

// A stored file as the opener hands it out: the kit's memory file with the stored fault.
class MemoryOpener::MemoryFile final : public uikit::MemoryFile {
public:
    MemoryFile(MemoryOpener& opener, std::string path, const StoredFile* stored)
        : uikit::MemoryFile(std::move(path), stored ? stored->bytes : std::string(), Opens(stored),
                            Opens(stored) ? uikit::file_ok : uikit::file_not_found),
          opener_(opener),
          fault_(stored ? stored->fault : FileFault::kNone) {}

    // Counts the read and runs the opener's hook first; a short file ends at half its length.
    int32_t read(void* buffer, int32_t count) override {
        const int number = ++opener_.reads;
        if (opener_.readHook_) opener_.readHook_(number);
        if (fault_ == FileFault::kReadError) return -1;
        if (fault_ == FileFault::kShortRead) count = std::max(0, std::min(count, length() / 2 - tell()));
        return uikit::MemoryFile::read(buffer, count);
    }

private:
    // Whether the file is stored and not broken at the open.
    static bool Opens(const StoredFile* stored) { return stored && stored->fault != FileFault::kInvalid; }

    MemoryOpener& opener_;
    FileFault fault_;
};

inline uikit::Ref<uikit::File> MemoryOpener::open(const char* path) {
    ++opens;
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.emplace_back(path);
    auto found = files_.find(path);
    return uikit::make_ref<MemoryFile>(*this, path, found == files_.end() ? nullptr : &found->second);
}

}  // namespace gravnor_test
