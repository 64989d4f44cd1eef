#include "assets/pcs_file_data.h"

#include "core/debug_log.h"

namespace application {

vorlin::VrRefCountablePtr<FileContentsBase> PCSFileData::DeferredTextureLoader::Load(uikit::File& file) {
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file);
    if (!bytes) return {};
    PcsParseResult parsed = ParsePcsFile(*bytes, [this] { return IsCancelled(); });
    if (!parsed) {
        // A cancelled load is not a fault of the container.
        if (!IsCancelled()) {
            vorlin::DebugLog(vorlin::kLogAlways) << "PCS load failed: " << Path() << ": " << parsed.error << "\n";
        }
        return {};
    }
    return vorlin::VrRefCountablePtr<FileContentsBase>(
        new PCSFileData(std::move(parsed.textures), std::move(parsed.images)), vorlin::kAdoptRef);
}

}  // namespace application
