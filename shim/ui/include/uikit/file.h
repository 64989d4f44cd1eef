// The kit's file interface: the files that the kit reads movies and images from, the file-opener
// state (slot 10) that makes them, and the log that reports what failed to open.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <utility>

#include "uikit/base.h"

namespace uikit {

// Values of File::error_code; once a file reports an error it keeps it.
enum FileError : int32_t {
    file_ok = 0,
    file_not_found = 0x1001,
    file_write_refused = 0x1002,
    file_io_error = 0x1003,
};

// Origins of File::seek and File::seek64.
enum SeekOrigin : int { seek_start = 0, seek_current = 1, seek_end = 2 };

// Log message types (slot 4). Texts end with "\n".
enum LogType : uint32_t {
    log_load_error = 0x01,
    log_warning = 0x02,
    log_script_trace = 0x10,
    log_verbose = 0x11,
    log_script_error = 0x20,
    log_script_warning = 0x21,
};

// A byte stream the kit reads. The shim calls only is_valid, error_code, length64, read and
// close; the rest is for the program's own users. One thread at a time uses a file.
class File : public Object {
public:
    virtual const char* path() = 0;
    virtual bool is_valid() = 0;
    virtual bool is_writable() = 0;
    virtual int32_t tell() = 0;
    virtual int64_t tell64() = 0;
    virtual int32_t length() = 0;
    virtual int64_t length64() = 0;
    virtual int32_t error_code() = 0;
    virtual int32_t write(const void* data, int32_t count) = 0;
    // Answers the bytes delivered, 0 at the end, -1 on error.
    virtual int32_t read(void* buffer, int32_t count) = 0;
    virtual int32_t skip(int32_t count) = 0;
    virtual int32_t bytes_available() = 0;
    virtual bool flush() = 0;
    virtual int32_t seek(int32_t offset, int origin) = 0;
    virtual int64_t seek64(int64_t offset, int origin) = 0;
    virtual bool change_size(int32_t size) = 0;
    virtual int32_t copy_from(File& source, int32_t count) = 0;
    virtual bool close() = 0;
};

// Where the kit's messages go (slot 4); called from any thread.
class Log : public Object {
public:
    virtual void message(uint32_t type, const char* format, va_list args) = 0;
    virtual bool verbose() { return false; }

    // printf-style convenience over message().
    void log(uint32_t type, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// The file-opener state (slot 10): makes the files that the kit reads.
class FileOpener : public Object {
public:
    // A new file, whatever the outcome of the open; null only when no memory is left.
    virtual Ref<File> open(const char* path) = 0;
    virtual int64_t mod_time(const char* /*path*/) { return 0; }
    // Opens and keeps the file when its error code is 0; otherwise writes
    // "Error: GFxLoader failed to open '<path>'\n" (type 0x01) to the log, when one is given,
    // releases the file and answers null.
    virtual Ref<File> open_checked(const char* path, Log* log);
};

// The kit's own opener: read-only POSIX files under a root folder ("" or "." for the working
// folder; paths that start with "/" are used as they are). A missing file reports
// file_not_found, any other failure file_io_error.
class DiskFileOpener : public FileOpener {
public:
    explicit DiskFileOpener(std::string root = ".") : root_(std::move(root)) {}
    Ref<File> open(const char* path) override;

private:
    std::string root_;
};

}  // namespace uikit
