// One fuzzing step over the wire codec, shared by the seeded mutation test and the libFuzzer
// target: the bytes are judged as a message from either side on every channel, and whatever is
// accepted must keep the codec's promises.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace wire_fuzz {

struct Outcome {
    int accepted = 0;    // how many of the (direction, channel) pairs took the bytes
    std::string broken;  // the first broken promise; empty when none
};

Outcome DecodeEverywhere(std::span<const uint8_t> bytes);

}  // namespace wire_fuzz
