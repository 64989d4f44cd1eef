// The account folder's small text files (the identity, the records): written whole through a
// temporary file and a rename, and a damaged one kept aside under the first free
// "NAME.damaged[-N]".
#pragma once

#include <filesystem>
#include <string>

namespace shim::online {

// A damaged file is kept under its name with this after it (and "-N" when there are several).
inline constexpr const char* kDamagedSuffix = ".damaged";
// How many damaged copies of one file are kept side by side before no more are set aside.
inline constexpr int kMaxKeptDamaged = 100;

// Writes the text as the whole file (write_whole_file: a new temporary file beside it, renamed
// into place); mode 0600. On failure errno says why and no temporary file is left.
bool write_text_atomically(const std::filesystem::path& path, const std::string& text);
// Renames a damaged file to the first free "NAME.damaged", "NAME.damaged-2", ...; the name it
// took, or empty when it could not be set aside.
std::filesystem::path keep_damaged_aside(const std::filesystem::path& path);

}  // namespace shim::online
