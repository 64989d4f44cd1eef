// The generators' output files: read whole, and written only when their bytes change, through a
// temporary name renamed into place.
#include <cstring>
#include <fstream>
#include <iterator>

#include "mediagen/mediagen.h"

namespace application::mediagen {

namespace fs = std::filesystem;

// Reads the file into the text.
bool ReadWholeFile(const fs::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes through a temporary name and renames it into place, unless the bytes are there already.
bool WriteFileIfChanged(const fs::path& path, const std::vector<uint8_t>& bytes, int& written) {
    std::string existing;
    if (ReadWholeFile(path, existing) && existing.size() == bytes.size() &&
        std::memcmp(existing.data(), bytes.data(), bytes.size()) == 0)
        return true;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    temp += ".writing";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    fs::rename(temp, path, ec);
    written += !ec;
    return !ec;
}

}  // namespace application::mediagen
