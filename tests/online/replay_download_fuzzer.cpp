// libFuzzer entry over the checks of a downloaded shared replay (built with clang and
// -DGRAVNOR_FUZZ=ON).
#include <cstdlib>

#include "replay_download_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!replay_download_fuzz::CheckOnce({data, size}).empty()) std::abort();
    return 0;
}
