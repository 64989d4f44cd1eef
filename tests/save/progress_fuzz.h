// One fuzzing step over the progress file, shared by the seeded mutation test and the libFuzzer
// target: a progress image is applied to a record and saved, and the saved image, applied and
// saved again, must come back byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace progress_fuzz {

// The first broken promise, or empty when the step held.
std::string ApplySaveApply(std::span<const uint8_t> image);
// The reader alone, as the coverage-guided fuzzer drives it: the damage check and the apply; only
// an image the damage check passes goes on through ApplySaveApply.
std::string ReadProgress(std::span<const uint8_t> image);

}  // namespace progress_fuzz
