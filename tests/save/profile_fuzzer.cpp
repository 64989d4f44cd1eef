// libFuzzer entry over the owner-settings profile (built with clang and -DGRAVNOR_FUZZ=ON).
#include <cstdlib>

#include "profile_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!profile_fuzz::ApplySaveApply({data, size}).empty()) std::abort();
    return 0;
}
