// A file opener over files held in memory, standing in for the data-file opener behind the same
// interface. It counts opens and reads and lets a test act before each read or break a file.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "uikit/file.h"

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

    uikit::Ref<uikit::File> open(const char* path) override;

    std::atomic<int> opens{0};
    std::atomic<int> reads{0};

private:
    class MemoryFile;

    std::mutex mutex_;
    std::map<std::string, StoredFile> files_;
    ReadHook readHook_;
};

class MemoryOpener::MemoryFile final : public uikit::File {
public:
    MemoryFile(MemoryOpener& opener, std::string path, const StoredFile* stored)
        : opener_(opener), path_(std::move(path)), found_(stored != nullptr) {
        if (stored) stored_ = *stored;
    }

    const char* path() override { return path_.c_str(); }
    bool is_valid() override { return found_ && stored_.fault != FileFault::kInvalid; }
    bool is_writable() override { return false; }
    int32_t tell() override { return position_; }
    int64_t tell64() override { return position_; }
    int32_t length() override { return static_cast<int32_t>(stored_.bytes.size()); }
    int64_t length64() override { return length(); }
    int32_t error_code() override { return is_valid() ? uikit::file_ok : uikit::file_not_found; }
    int32_t write(const void*, int32_t) override { return -1; }
    int32_t read(void* buffer, int32_t count) override {
        const int number = ++opener_.reads;
        if (opener_.readHook_) opener_.readHook_(number);
        if (stored_.fault == FileFault::kReadError) return -1;
        int32_t available = length() - position_;
        if (stored_.fault == FileFault::kShortRead) available = std::min(available, length() / 2 - position_);
        const int32_t n = std::max(0, std::min(count, available));
        std::memcpy(buffer, stored_.bytes.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int32_t skip(int32_t) override { return -1; }
    int32_t bytes_available() override { return length() - position_; }
    bool flush() override { return true; }
    int32_t seek(int32_t, int) override { return -1; }
    int64_t seek64(int64_t, int) override { return -1; }
    bool change_size(int32_t) override { return false; }
    int32_t copy_from(uikit::File&, int32_t) override { return -1; }
    bool close() override { return true; }

private:
    MemoryOpener& opener_;
    std::string path_;
    bool found_;
    StoredFile stored_;
    int32_t position_ = 0;
};

inline uikit::Ref<uikit::File> MemoryOpener::open(const char* path) {
    ++opens;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = files_.find(path);
    return uikit::make_ref<MemoryFile>(*this, path, found == files_.end() ? nullptr : &found->second);
}

}  // namespace gravnor_test
