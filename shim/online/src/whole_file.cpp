// Saved files written whole through a temporary file that is created new, then renamed into place.
#include "shim/online/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace shim::online {
namespace fs = std::filesystem;
namespace {

// The file's name with this after it is its temporary file when the caller names none.
constexpr const char* kTemporarySuffix = ".tmp";

// Writes every byte to the open file; false with errno set on failure (a write that makes no
// progress reads as a full disk).
bool WriteAll(int fd, std::span<const std::byte> bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        written += static_cast<size_t>(n);
    }
    return true;
}

// Makes the rename of a file in the folder durable; a folder that cannot be opened is left as it is.
void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// A thing left at the temporary name is unlinked first (a link goes, never what it points to);
// should another appear before the open, the open fails rather than use it.
bool write_whole_file(const fs::path& path, std::span<const std::byte> bytes, const WholeFileOptions& options) {
    const fs::path temporary = options.temporary.empty() ? fs::path(path.string() + kTemporarySuffix) : options.temporary;
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, bytes);
    if (ok && options.stamp) {
        const struct timespec times[2] = {{static_cast<time_t>(*options.stamp), 0},
                                          {static_cast<time_t>(*options.stamp), 0}};
        ok = ::futimens(fd, times) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = failure;
        return false;
    }
    SyncFolder(path.parent_path());
    return true;
}

}  // namespace shim::online
