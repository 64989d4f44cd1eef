// soundgen --out DATA_DIR SOURCE.sound...: writes the sound banks and streamed media of the
// sources into the data folder. A file whose bytes are already in place is left untouched; the
// files written are listed in DATA_DIR/sound/.soundgen, so that a file no source makes any more
// is removed again. A bad line prints "<source>:<line>: <message>" and exits 1, writing nothing.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "mediagen/mediagen.h"
#include "soundgen/soundgen.h"

namespace fs = std::filesystem;
using application::mediagen::ReadWholeFile;
using application::mediagen::WriteFileIfChanged;
using application::soundgen::OutputFile;
using application::soundgen::Source;

namespace {

constexpr const char* kManifest = "sound/.soundgen";

int Usage() {
    std::fprintf(stderr, "usage: soundgen --out DATA_DIR SOURCE.sound...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--out") != 0) return Usage();
    const fs::path out = argv[2];
    std::vector<Source> sources;
    if (!application::mediagen::ReadSources(std::span<char* const>(argv + 3, argv + argc), sources)) return 1;
    std::vector<OutputFile> files;
    std::string error;
    if (!application::soundgen::Generate(sources, files, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    int written = 0, removed = 0;
    std::set<std::string> made;
    for (const OutputFile& file : files) {
        made.insert(file.path);
        if (!WriteFileIfChanged(out / file.path, file.bytes, written)) {
            std::fprintf(stderr, "soundgen: cannot write '%s'\n", (out / file.path).c_str());
            return 1;
        }
    }
    std::string previous;
    if (ReadWholeFile(out / kManifest, previous)) {
        std::istringstream lines(previous);
        std::error_code ec;
        for (std::string name; std::getline(lines, name);)
            if (!made.count(name) && name.rfind("sound/", 0) == 0 && name.find("..") == std::string::npos)
                removed += fs::remove(out / name, ec);
    }
    std::string list;
    for (const std::string& name : made) list += name + "\n";
    int unused = 0;
    if (!WriteFileIfChanged(out / kManifest, std::vector<uint8_t>(list.begin(), list.end()), unused)) {
        std::fprintf(stderr, "soundgen: cannot write '%s'\n", (out / kManifest).c_str());
        return 1;
    }
    std::printf("soundgen: %zu file(s), %d written, %d removed in %s\n", files.size(), written, removed,
                (out / "sound").c_str());
    return 0;
}
