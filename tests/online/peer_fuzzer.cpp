// libFuzzer entry over the match session's packet handling (built with clang and -DGRAVNOR_FUZZ=ON).
#include <cstdio>
#include <cstdlib>

#include "peer_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const peer_fuzz::Outcome outcome = peer_fuzz::SendAndStep({data, size});
    if (outcome.broken.empty()) return 0;
    std::fprintf(stderr, "peer fuzz: %s\n", outcome.broken.c_str());
    std::abort();
}
