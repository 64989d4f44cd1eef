// libFuzzer entry over the .pcs reader (built with clang and -DGRAVNOR_FUZZ=ON).
#include <cstdlib>

#include "pcs_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!pcs_fuzz::ParseAndUse({data, size}).broken.empty()) std::abort();
    return 0;
}
