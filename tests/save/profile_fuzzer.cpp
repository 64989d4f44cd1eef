// libFuzzer entry over the owner-settings profile's reader (built with clang and
// -DGRAVNOR_FUZZ=ON); the round trip of every damaged profile stays in the suite's seeded test.
#include <cstdlib>

#include "profile_fuzz.h"

// The readers look their keys up in string maps thousands of times an input: the sanitizer's
// memcmp interceptor over those compares costs the fuzzer five times its speed.
extern "C" const char* __asan_default_options() { return "intercept_memcmp=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!profile_fuzz::ReadProfile({data, size}).empty()) std::abort();
    return 0;
}
