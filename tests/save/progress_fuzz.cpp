// The fuzzing step over the progress file (see progress_fuzz.h).
#include "progress_fuzz.h"

#include <vector>

#include "save/game_progress.h"

namespace progress_fuzz {

std::string ApplySaveApply(std::span<const uint8_t> image) {
    // A play clock that stands still, so that saving adds no time.
    application::GameProgress progress([] { return uint64_t{0}; });
    progress.ApplyImage(image);
    const std::vector<uint8_t> first = progress.BuildImage();
    if (first.size() != application::GameProgress::kImageBytes) return "the saved image is not the file's length";
    progress.SetDefaults();
    progress.ApplyImage(first);
    if (progress.BuildImage() != first) return "the saved image changed when applied and saved again";
    return {};
}

std::string ReadProgress(std::span<const uint8_t> image) {
    if (!application::GameProgress::IsDamagedImage(image)) return ApplySaveApply(image);
    application::GameProgress([] { return uint64_t{0}; }).ApplyImage(image);
    return {};
}

}  // namespace progress_fuzz
