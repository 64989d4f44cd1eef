// The built data folder of the demo, served from memory with its masks removed, for tests that
// boot the game's scripts as the program does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "assets/data_files.h"
#include "memory_opener.h"
#include "test_folder.h"

namespace gravnor_test {

// Every file below the folder, by its path relative to the folder.
inline uikit::Ref<MemoryOpener> DemoDataOpener(const std::filesystem::path& root) {
    auto opener = uikit::make_ref<MemoryOpener>();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), root).generic_string();
        std::string bytes = ReadWholeFile(entry.path());
        application::UnmaskDataFile(path, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        opener->Put(path, bytes);
    }
    return opener;
}

}  // namespace gravnor_test
