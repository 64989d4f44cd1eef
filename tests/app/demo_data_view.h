// A view of the built demo data folder without some of its top-level entries: a folder of
// symbolic links to every other entry. The tests that count the game's frames up to the title run
// on a view without "video", so that the opening (which plays for its own time) is left out and
// the title follows at once.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace gravnor_test {

inline void MakeDataView(const std::filesystem::path& data, const std::filesystem::path& view,
                         const std::vector<std::string>& leftOut) {
    std::filesystem::remove_all(view);
    std::filesystem::create_directories(view);
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (std::find(leftOut.begin(), leftOut.end(), name) != leftOut.end()) continue;
        std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), view / name);
    }
}

}  // namespace gravnor_test
