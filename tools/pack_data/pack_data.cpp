// pack_data SOURCE_DIR OUTPUT_DIR: builds the runtime data folder from data/. Files whose names
// end "lua" or "kzr" (and images below "ui/" ending "png") are written XORed with their mask,
// every other file is copied as it is. Hidden entries and symbolic links are skipped; a file
// whose packed bytes are already in place is left untouched. The list of packed files is kept
// in OUTPUT_DIR/.packed, so that a file deleted from data/ is removed again; files that other
// tools write into the folder are never touched.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "assets/data_files.h"

namespace fs = std::filesystem;

namespace {

bool ReadAll(const fs::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes through a temporary name and renames it into place.
bool WriteAll(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path temp = path;
    temp += ".packing";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) return false;
    }
    fs::rename(temp, path, ec);
    return !ec;
}

// The names listed in the manifest of the previous run.
std::set<std::string> ReadManifest(const fs::path& path) {
    std::set<std::string> names;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) names.insert(line);
    return names;
}

bool Hidden(const fs::path& relative) {
    for (const fs::path& part : relative)
        if (!part.empty() && part.native()[0] == '.') return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pack_data SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    const fs::path source = argv[1], output = argv[2];
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
        std::fprintf(stderr, "pack_data: '%s' is not a folder\n", source.c_str());
        return 1;
    }
    fs::create_directories(output, ec);
    if (ec) {
        std::fprintf(stderr, "pack_data: cannot make '%s': %s\n", output.c_str(), ec.message().c_str());
        return 1;
    }
    const fs::path manifest = output / ".packed";
    std::set<std::string> previous = ReadManifest(manifest), packed;
    int written = 0, failures = 0;
    for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(source);
        if (Hidden(relative) || it->is_symlink()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        const std::string name = relative.generic_string();
        packed.insert(name);
        std::vector<uint8_t> bytes, existing;
        if (!ReadAll(it->path(), bytes)) {
            std::fprintf(stderr, "pack_data: cannot read '%s'\n", it->path().c_str());
            ++failures;
            continue;
        }
        application::UnmaskDataFile(name, bytes.data(), bytes.size());  // masking is the same step
        const fs::path target = output / relative;
        if (ReadAll(target, existing) && existing == bytes) continue;
        if (!WriteAll(target, bytes)) {
            std::fprintf(stderr, "pack_data: cannot write '%s'\n", target.c_str());
            ++failures;
            continue;
        }
        ++written;
    }
    if (ec) {
        std::fprintf(stderr, "pack_data: cannot list '%s': %s\n", source.c_str(), ec.message().c_str());
        return 1;
    }
    int removed = 0;
    for (const std::string& name : previous) {
        const fs::path stale = output / name;
        if (packed.count(name) || fs::path(name).is_absolute() || name.find("..") != std::string::npos) continue;
        if (fs::remove(stale, ec)) ++removed;
    }
    std::vector<uint8_t> list;
    for (const std::string& name : packed) {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back('\n');
    }
    if (!WriteAll(manifest, list)) {
        std::fprintf(stderr, "pack_data: cannot write '%s'\n", manifest.c_str());
        ++failures;
    }
    std::printf("pack_data: %d file(s) written, %d removed in %s\n", written, removed, output.c_str());
    return failures == 0 ? 0 : 1;
}
