// One fuzzing step over the .pcs reader, shared by the seeded mutation test and the libFuzzer
// target: parse the bytes and, when they load, use every table entry the way drawing and texture
// filling will.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pcs_fuzz {

struct Outcome {
    bool loaded = false;
    std::string broken;  // the first broken promise of the tables or the error; empty when none
};

Outcome ParseAndUse(std::span<const uint8_t> bytes);

}  // namespace pcs_fuzz
