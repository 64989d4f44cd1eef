// Saved files written whole: the bytes go to a temporary file beside the file, made durable, and
// the temporary file is renamed into place, so that a crash, a full disk or a size limit leaves
// either the old file or the new one. The temporary file is always created new: whatever lies at
// its name (a link planted there, a file a crash left) is never opened, followed or written
// through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace shim::online {

// How a whole file is written.
struct WholeFileOptions {
    // Where the bytes go first; empty: the file's name with ".tmp" after it.
    std::filesystem::path temporary;
    // The modification time stamped on the file, in seconds since 1970; none: the time of writing.
    std::optional<int64_t> stamp;
    // The new file's permissions.
    unsigned mode = 0600;
};

// Writes `bytes` as the whole file at `path`. On failure errno says why, the file at `path` is as
// it was and no temporary file of this write is left. One file is written by one writer at a
// time (its temporary name is its own).
bool write_whole_file(const std::filesystem::path& path, std::span<const std::byte> bytes,
                      const WholeFileOptions& options = {});

}  // namespace shim::online
