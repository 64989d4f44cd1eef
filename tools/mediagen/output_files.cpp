// The generators' files: sources read whole, and outputs written only when their bytes change,
// through a temporary name renamed into place.
#include <cstdio>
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

// Reads each source; the first that cannot be read is named on standard error.
bool ReadSources(std::span<char* const> names, std::vector<Source>& sources) {
    for (const char* name : names) {
        Source& source = sources.emplace_back();
        source.name = name;
        if (!ReadWholeFile(name, source.text)) {
            std::fprintf(stderr, "%s: cannot read the file\n", name);
            return false;
        }
    }
    return true;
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
