// reader_fuzz_seeds CORPUS_DIR: writes the demo's seeds of every reader into CORPUS_DIR/<reader>/
// beside the crafted files there, for the fuzzers to start from.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "reader_seeds.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: reader_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    for (std::string_view reader : reader_fuzz::kReaderNames) {
        const fs::path folder = fs::path(argv[1]) / reader;
        fs::create_directories(folder);
        for (const reader_fuzz::Seed& seed : reader_fuzz::DemoSeeds(reader)) {
            if (seed.bytes.empty()) {
                std::fprintf(stderr, "reader_fuzz_seeds: %s: no seed %s\n", std::string(reader).c_str(),
                             seed.name.c_str());
                return 1;
            }
            std::ofstream(folder / seed.name, std::ios::binary | std::ios::trunc) << seed.bytes;
        }
    }
    return 0;
}
