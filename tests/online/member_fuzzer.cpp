// libFuzzer entry over the ranges of the peer's exchanged records (built with clang and
// -DGRAVNOR_FUZZ=ON).
#include <cstdio>
#include <cstdlib>

#include "member_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const member_fuzz::Outcome outcome = member_fuzz::ClampAndRead({data, size});
    if (outcome.broken.empty()) return 0;
    std::fprintf(stderr, "member fuzz: %s\n", outcome.broken.c_str());
    std::abort();
}
