// A read-only file over bytes held in memory, for the tests of the kit and of the program's file
// openers: it reads front to back; it cannot seek, skip, write or resize. Its validity and error
// code are chosen when it is made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "uikit/file.h"

namespace uikit {

class MemoryFile : public File {
public:
    MemoryFile(std::string path, std::string bytes, bool valid = true, int32_t error = file_ok)
        : path_(std::move(path)), bytes_(std::move(bytes)), valid_(valid), error_(error) {}

    const char* path() override { return path_.c_str(); }
    bool is_valid() override { return valid_; }
    bool is_writable() override { return false; }
    int32_t tell() override { return position_; }
    int64_t tell64() override { return position_; }
    int32_t length() override { return static_cast<int32_t>(bytes_.size()); }
    int64_t length64() override { return length(); }
    int32_t error_code() override { return error_; }
    int32_t write(const void*, int32_t) override { return -1; }
    // Copies up to count bytes from the position on.
    int32_t read(void* buffer, int32_t count) override {
        const int32_t n = std::max(0, std::min(count, length() - position_));
        std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int32_t skip(int32_t) override { return -1; }
    int32_t bytes_available() override { return length() - position_; }
    bool flush() override { return true; }
    int32_t seek(int32_t, int) override { return -1; }
    int64_t seek64(int64_t, int) override { return -1; }
    bool change_size(int32_t) override { return false; }
    int32_t copy_from(File&, int32_t) override { return -1; }
    bool close() override { return true; }

private:
    std::string path_;
    std::string bytes_;
    bool valid_;
    int32_t error_;
    int32_t position_ = 0;
};

}  // namespace uikit
