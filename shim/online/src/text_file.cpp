// The account folder's text files: atomic writes and damaged files kept aside.
#include "text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace shim::online {
namespace fs = std::filesystem;
bool write_text_atomically(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int failure = errno;
        ::unlink(temporary.c_str());
        errno = failure;
    }
    return ok;
}

fs::path keep_damaged_aside(const fs::path& path) {
    for (int n = 1; n <= kMaxKeptDamaged; ++n) {
        const fs::path kept = path.string() + kDamagedSuffix + (n == 1 ? "" : "-" + std::to_string(n));
        std::error_code ec;
        if (fs::exists(fs::symlink_status(kept, ec))) continue;
        if (::rename(path.c_str(), kept.c_str()) != 0) return {};
        return kept;
    }
    return {};
}

}  // namespace shim::online
