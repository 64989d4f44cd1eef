// The demo's data folders served from memory, for tests that boot the game's scripts as the
// program does: the built folder with its masks removed, or the source folder as it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "assets/data_files.h"
#include "memory_opener.h"
#include "test_folder.h"

namespace gravnor_test {

// Every file below the folder, by its path relative to the folder; built data has its masks
// removed, the way the game reads it.
inline uikit::Ref<MemoryOpener> FolderOpener(const std::filesystem::path& root, bool unmask) {
    auto opener = uikit::make_ref<MemoryOpener>();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), root).generic_string();
        std::string bytes = ReadWholeFile(entry.path());
        if (unmask) application::UnmaskDataFile(path, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        opener->Put(path, bytes);
    }
    return opener;
}

// The built data folder (masked files unmasked).
inline uikit::Ref<MemoryOpener> DemoDataOpener(const std::filesystem::path& root) { return FolderOpener(root, true); }

// The demo's source data folder, as it stands in the repository.
inline uikit::Ref<MemoryOpener> SourceDataOpener(const std::filesystem::path& root) {
    return FolderOpener(root, false);
}

}  // namespace gravnor_test
