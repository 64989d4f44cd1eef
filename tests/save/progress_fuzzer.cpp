// libFuzzer entry over the progress file (built with clang and -DGRAVNOR_FUZZ=ON).
#include <cstdlib>

#include "progress_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!progress_fuzz::ApplySaveApply({data, size}).empty()) std::abort();
    return 0;
}
