// libFuzzer entry over one media reader (built with clang and -DGRAVNOR_FUZZ=ON); the build
// compiles this file once per reader, naming its step in MEDIA_FUZZ_STEP.
#include <cstdio>
#include <cstdlib>

#include "media_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const media_fuzz::Outcome outcome = MEDIA_FUZZ_STEP({data, size});
    if (outcome.broken.empty()) return 0;
    std::fprintf(stderr, "broken: %s\n", outcome.broken.c_str());
    std::abort();
}
