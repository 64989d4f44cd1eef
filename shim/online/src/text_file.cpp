// The account folder's text files: atomic writes and damaged files kept aside.
#include "text_file.h"

#include <cstdio>
#include <span>

#include "shim/online/whole_file.h"

namespace shim::online {
namespace fs = std::filesystem;
bool write_text_atomically(const fs::path& path, const std::string& text) {
    return write_whole_file(path, std::as_bytes(std::span(text.data(), text.size())));
}

fs::path keep_damaged_aside(const fs::path& path) {
    for (int n = 1; n <= kMaxKeptDamaged; ++n) {
        const fs::path kept = path.string() + kDamagedSuffix + (n == 1 ? "" : "-" + std::to_string(n));
        std::error_code ec;
        // symlink_status looks at the name itself, so even a dangling link counts as taken; rename
        // would otherwise replace it.
        if (fs::exists(fs::symlink_status(kept, ec))) continue;
        // A failed rename ends the search at once; later numbers are not tried.
        if (::rename(path.c_str(), kept.c_str()) != 0) return {};
        return kept;
    }
    // All kMaxKeptDamaged names are taken, so the damaged file stays where it is.
    return {};
}

}  // namespace shim::online
