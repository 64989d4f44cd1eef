// The demo's files each reader reads, as the game reads them.
#include "reader_seeds.h"

#include <algorithm>
#include <filesystem>

#include "demo_data.h"

namespace reader_fuzz {

namespace {

namespace fs = std::filesystem;

// The built data folder's files of each reader, below GRAVNOR_DATA_DIR; the figures are read
// from the source folder, as the generator reads them.
struct SeedFiles {
    std::string_view reader;
    const char* root;
    std::vector<const char*> files;
};

const std::vector<SeedFiles>& SeedTable() {
    static const std::vector<SeedFiles> table = {
        {"stroke", GRAVNOR_DATA_DIR, {"fighter/command_table.lua"}},
        {"command_table", GRAVNOR_DATA_DIR, {"fighter/command_table.lua"}},
        {"collision_table", GRAVNOR_DATA_DIR, {"fighter/collision_table.lua"}},
        {"stage_config", GRAVNOR_DATA_DIR, {"bg/bg00_conf.lua"}},
        {"bank_script", GRAVNOR_DATA_DIR, {"fighter/00.lua", "fighter/01.lua", "fighter/02.lua"}},
        {"figure", DEMO_DATA, {"fighter/gen/00.fig", "fighter/gen/01.fig", "fighter/gen/02.fig"}},
    };
    return table;
}

// The file's text with the data files' mask removed (the source folder's files carry none).
std::string ReadDataFile(const char* root, const char* file) {
    std::string bytes = gravnor_test::ReadWholeFile(fs::path(root) / file);
    if (std::string_view(root) == GRAVNOR_DATA_DIR)
        application::UnmaskDataFile(file, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    return bytes;
}

// Every stroke text of a command table.
std::vector<Seed> Strokes(const std::string& table) {
    static constexpr std::string_view kStrokeKey = "stroke = \"";
    std::vector<Seed> strokes;
    for (size_t at = table.find(kStrokeKey); at != std::string::npos; at = table.find(kStrokeKey, at)) {
        at += kStrokeKey.size();
        const std::string name = "demo_" + std::to_string(strokes.size()) + ".txt";
        strokes.push_back({name, table.substr(at, table.find('"', at) - at)});
    }
    return strokes;
}

}  // namespace

std::vector<Seed> DemoSeeds(std::string_view reader) {
    std::vector<Seed> seeds;
    for (const SeedFiles& entry : SeedTable()) {
        if (entry.reader != reader) continue;
        for (const char* file : entry.files) {
            std::string bytes = ReadDataFile(entry.root, file);
            if (reader == "stroke") return Strokes(bytes);
            std::string name = "demo_" + std::string(file);
            std::replace(name.begin(), name.end(), '/', '_');
            seeds.push_back({std::move(name), std::move(bytes)});
        }
    }
    return seeds;
}

}  // namespace reader_fuzz
