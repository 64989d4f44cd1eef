// videogen --out DATA_DIR SOURCE.video...: writes the videos of the sources into the data folder's
// video/. A file whose bytes are already in place is left untouched. A bad line prints
// "<source>:<line>: <message>" and exits 1, writing nothing. FFmpeg's own lines below errors
// (the encoder's notes on clipped coefficients) are not printed.
extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "mediagen/mediagen.h"
#include "videogen/videogen.h"

namespace fs = std::filesystem;
using application::mediagen::WriteFileIfChanged;
using application::videogen::OutputFile;
using application::videogen::Source;

namespace {

int Usage() {
    std::fprintf(stderr, "usage: videogen --out DATA_DIR SOURCE.video...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "--out") != 0) return Usage();
    av_log_set_level(AV_LOG_ERROR);
    const fs::path out = argv[2];
    std::vector<Source> sources;
    if (!application::mediagen::ReadSources(std::span<char* const>(argv + 3, argv + argc), sources)) return 1;
    std::vector<OutputFile> files;
    std::string error;
    if (!application::videogen::Generate(sources, files, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    int written = 0;
    for (const OutputFile& file : files)
        if (!WriteFileIfChanged(out / file.path, file.bytes, written)) {
            std::fprintf(stderr, "videogen: cannot write '%s'\n", (out / file.path).c_str());
            return 1;
        }
    std::printf("videogen: %zu file(s), %d written in %s\n", files.size(), written, (out / "video").c_str());
    return 0;
}
