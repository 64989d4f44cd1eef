// A loaded .pcs container's tables and the texture set that every user of the file shares.
#include "assets/pcs_file_data.h"

#include "base/debug_log.h"
#include "assets/pcs_texture_set_local.h"

namespace application {
namespace {

// How long a texture-making load waits between looks at the IO job queue.
constexpr int kFillWaitMilliseconds = 100;

}  // namespace

vorlin::VrRefCountablePtr<FileContentsBase> PCSFileData::DeferredTextureLoader::Load(uikit::File& file) {
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file);
    if (!bytes) return {};
    // The test is handed down so that a long parse can stop partway; a cancelled load then comes
    // back as an empty result, just like a malformed container.
    PcsParseResult parsed = ParsePcsFile(*bytes, [this] { return IsCancelled(); });
    if (!parsed) {
        // A cancelled load is not a fault of the container.
        if (!IsCancelled()) {
            vorlin::DebugLog(vorlin::kLogAlways) << "PCS load failed: " << Path() << ": " << parsed.error << "\n";
            SetRefusal(parsed.error);
        }
        return {};
    }
    return vorlin::VrRefCountablePtr<FileContentsBase>(
        new PCSFileData(std::move(parsed.textures), std::move(parsed.images)), vorlin::kAdoptRef);
}

// The base loader yields only PCSFileData or null, which is what makes the downcast valid. A
// refused or cancelled parse skips the texture wait and returns null.
vorlin::VrRefCountablePtr<FileContentsBase> PCSFileData::Loader::Load(uikit::File& file) {
    vorlin::VrRefCountablePtr<FileContentsBase> contents = DeferredTextureLoader::Load(file);
    if (contents) static_cast<PCSFileData*>(contents.Get())->KeepTextureSet(Queue());
    return contents;
}

PCSFileData::PCSFileData(vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures,
                         vorlin::VrRefCountablePtr<ImageTable> images)
    : textures_(std::move(textures)),
      images_(std::move(images)),
      lockRecord_(vorlin::VrMakeRef<pcsdata_detail::LockRecord>()) {}

// The lock spans both the lookup and the creation, so two threads asking at once cannot each make
// a set. priorityDelta matters only when a set is created; a caller that joins a live set gets its
// existing worker.
vorlin::VrRefCountablePtr<PCSTextureSet> PCSFileData::AcquireTextureSet(int priorityDelta) {
    vorlin::VrObjectLevelLockable::Guard guard(lockRecord_->lock);
    if (auto current = lockRecord_->current.TryRetain()) return current;
    auto* set = new PCSTextureSet(images_, textures_, priorityDelta);
    // The record holds the set weakly: once the last user lets go, TryRetain fails and the next
    // call builds a fresh set.
    lockRecord_->current = vorlin::VrThreadSafeWeakRef<PCSTextureSet>(set);
    return vorlin::VrRefCountablePtr<PCSTextureSet>(set, vorlin::kAdoptRef);
}

void PCSFileData::KeepTextureSet(const IOJobQueue& queue) {
    keptSet_ = AcquireTextureSet(1);
    while (keptSet_->GetFillStatus() != pcsdata_detail::kFillDone) {
        // Checked before each wait so a closing queue is not held up by a long fill. Leaving early
        // still keeps the set, possibly not yet filled.
        if (queue.IsClosing() || queue.IsStopped()) break;
        keptSet_->Resource().WaitUntilFilled(kFillWaitMilliseconds);
    }
}

}  // namespace application
