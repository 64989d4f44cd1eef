// media_fuzz_seeds CORPUS_DIR: writes the seeds of every media reader into CORPUS_DIR/<reader>/,
// for the fuzzers to start from.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "media_fuzz.h"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    for (const char* reader : media_fuzz::kMediaNames) {
        const fs::path folder = fs::path(argv[1]) / reader;
        fs::create_directories(folder);
        const std::vector<reader_fuzz::Seed> seeds = media_fuzz::MediaSeeds(reader);
        if (seeds.empty()) {
            std::fprintf(stderr, "media_fuzz_seeds: %s: no seeds\n", reader);
            return 1;
        }
        for (const reader_fuzz::Seed& seed : seeds)
            std::ofstream(folder / seed.name, std::ios::binary | std::ios::trunc) << seed.bytes;
    }
    return 0;
}
