// One fuzzing step over the owner-settings profile, shared by the seeded mutation test and the
// libFuzzer target: a profile image is applied to the record and saved, and the saved image,
// applied and saved again, must come back byte for byte; the start-up lookup runs over the image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace profile_fuzz {

// The first broken promise, or empty when the step held.
std::string ApplySaveApply(std::span<const uint8_t> image);
// The reader alone, as the coverage-guided fuzzer drives it: the damage check, the start-up lookup
// and the apply; only a profile the damage check passes goes on through ApplySaveApply.
std::string ReadProfile(std::span<const uint8_t> image);

}  // namespace profile_fuzz
