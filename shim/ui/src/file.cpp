// The kit's file interface: the log's printf form, the checked open, and the disk opener.
#include "uikit/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace uikit {
namespace {

// A read-only file on disk. Once a read fails the file keeps its error code.
class DiskFile final : public File {
public:
    // Takes over `fd` and closes it in `close`. A negative `fd` with an error code still makes an
    // object, one that is not valid but can say why opening failed.
    DiskFile(std::string path, int fd, int32_t error) : path_(std::move(path)), fd_(fd), error_(error) {
        struct stat info {};
        // The length is read once, here, so later growth of the file is not seen; it stays 0 when
        // there is no descriptor.
        if (fd_ >= 0 && fstat(fd_, &info) == 0) length_ = info.st_size;
    }
    ~DiskFile() override { close(); }

    const char* path() override { return path_.c_str(); }
    bool is_valid() override { return fd_ >= 0; }
    bool is_writable() override { return false; }
    int32_t tell() override { return static_cast<int32_t>(tell64()); }
    // A seek of zero bytes asks the kernel for its offset, so no position is kept here that `read`
    // and `seek64` would have to update.
    int64_t tell64() override { return fd_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1; }
    int32_t length() override { return length_ > INT32_MAX ? -1 : static_cast<int32_t>(length_); }
    int64_t length64() override { return length_; }
    int32_t error_code() override { return error_; }
    int32_t write(const void*, int32_t) override { return -1; }
    // Reads up to count bytes; an interrupted read is tried again.
    int32_t read(void* buffer, int32_t count) override {
        if (fd_ < 0 || count < 0) return -1;
        for (;;) {
            // May give fewer bytes than asked for, and gives 0 at the end of the file.
            const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
            if (n >= 0) return static_cast<int32_t>(n);
            if (errno == EINTR) continue;
            error_ = file_io_error;
            return -1;
        }
    }
    int32_t skip(int32_t count) override { return seek(count, seek_current) < 0 ? -1 : count; }
    int32_t bytes_available() override {
        const int64_t left = length_ - tell64();
        return left < 0 ? 0 : static_cast<int32_t>(left > INT32_MAX ? INT32_MAX : left);
    }
    bool flush() override { return true; }
    int32_t seek(int32_t offset, int origin) override { return static_cast<int32_t>(seek64(offset, origin)); }
    int64_t seek64(int64_t offset, int origin) override {
        if (fd_ < 0) return -1;
        // Any origin other than the end or the current position counts from the start.
        const int whence = origin == seek_end ? SEEK_END : origin == seek_current ? SEEK_CUR : SEEK_SET;
        return lseek(fd_, offset, whence);
    }
    bool change_size(int32_t) override { return false; }
    int32_t copy_from(File&, int32_t) override { return -1; }
    bool close() override {
        if (fd_ >= 0) ::close(fd_);
        // Forgetting the descriptor lets `close` run again, as the destructor does, without
        // closing a number the system may have reused.
        fd_ = -1;
        return true;
    }

private:
    std::string path_;
    int fd_;
    int32_t error_;
    int64_t length_ = 0;
};

}  // namespace

void Log::log(uint32_t type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    message(type, format, args);
    va_end(args);
}

Ref<File> FileOpener::open_checked(const char* path, Log* log) {
    Ref<File> file = open(path);
    // A failed open can come back as an object with an error code rather than as null; both end as
    // a null result and one log line.
    if (file && file->error_code() == file_ok) return file;
    if (log) log->log(log_load_error, "Error: GFxLoader failed to open '%s'\n", path ? path : "");
    return nullptr;
}

Ref<File> DiskFileOpener::open(const char* path) {
    std::string name = path ? path : "";
    // With root `/data`, `a.gfx` becomes `/data/a.gfx`; absolute or empty paths, and a root that
    // is empty or `.`, leave the name alone.
    if (!name.empty() && name[0] != '/' && !root_.empty() && root_ != ".") {
        name = root_ + (root_.back() == '/' ? "" : "/") + name;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // `errno` is read straight after the open, before another call can change it.
    const int32_t error = fd >= 0 ? file_ok : errno == ENOENT ? file_not_found : file_io_error;
    return make_ref<DiskFile>(std::move(name), fd, error);
}

}  // namespace uikit
