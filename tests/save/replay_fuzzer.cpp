// libFuzzer entry over the replay files' readers (built with clang and -DGRAVNOR_FUZZ=ON): each
// input is taken as a slot file and as an upload file and checked by the validity test; playing
// accepted bodies back needs the whole battle and stays in the suite's seeded replay
// (replay_fuzz_tests). The replay files are 733,184 bytes: run it with -max_len=733184.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "replay_fuzz.h"

// The readers look their keys up in string maps thousands of times an input: the sanitizer's
// memcmp interceptor over those compares costs the fuzzer five times its speed.
extern "C" const char* __asan_default_options() { return "intercept_memcmp=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (!replay_fuzz::StartEnvironment(REPLAY_FUZZ_DATA_DIR, error, replay_fuzz::Playback::kReadOnly)) {
        std::fprintf(stderr, "replay_fuzzer: %s\n", error.c_str());
        std::abort();
    }
    const replay_fuzz::Outcome outcome = replay_fuzz::TakeAndPlay({data, size});
    if (!outcome.broken.empty()) {
        std::fprintf(stderr, "replay_fuzzer: %s\n", outcome.broken.c_str());
        std::abort();
    }
    return 0;
}
