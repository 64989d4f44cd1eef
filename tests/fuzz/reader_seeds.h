// The demo's own files as seeds of the readers' fuzzing: the files the game loads, read from the
// built data folder with their masks removed, and the figure manifests the build draws. The
// seeded replay starts its mutations from them and the fuzzers' corpora are seeded with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reader_fuzz {

struct Seed {
    std::string name;   // a file name for the seed in a corpus folder
    std::string bytes;  // empty when the file could not be read
};

// The readers' corpus folder names, one a step of reader_fuzz.h.
inline constexpr std::string_view kReaderNames[] = {"stroke",       "command_table", "collision_table",
                                                    "stage_config", "bank_script",   "figure"};

// The seeds of the reader of that corpus folder; the strokes are those of the command table.
std::vector<Seed> DemoSeeds(std::string_view reader);

}  // namespace reader_fuzz
