// libFuzzer entry over the wire codec, both sides (built with clang and -DGRAVNOR_FUZZ=ON).
#include <cstdlib>

#include "wire_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!wire_fuzz::DecodeEverywhere({data, size}).broken.empty()) std::abort();
    return 0;
}
