// The raw-bytes contents type, the pseudo poll state and the set of pending loads waited on
// together.
#include "assets/file_loaders.h"

#include <algorithm>
#include <cstdio>

namespace application {
namespace {

struct PseudoContents {};

// Counts pseudo entities; they are made on one thread at a time.
uint32_t g_pseudoEntityCount = 0;

// "pseudo pollable(" + the entity's number in eight hex digits + "):" + its address.
std::string PseudoKeyPath(const void* entity) {
    char text[64];
    std::snprintf(text, sizeof text, "pseudo pollable(%08x):%p", ++g_pseudoEntityCount, entity);
    return text;
}

// A load has ended once it is ready or failed.
bool HasEnded(LoadStatus status) { return status == kLoadReady || status == kLoadFailed; }

}  // namespace

vorlin::VrRefCountablePtr<FileContentsBase> FileData::Loader::Load(uikit::File& file) {
    std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file);
    if (!bytes) return {};
    return vorlin::VrRefCountablePtr<FileContentsBase>(new FileData(std::move(*bytes)), vorlin::kAdoptRef);
}

PseudoFileLoadState::Entity::Entity() : key_{PseudoKeyPath(this), ContentTypeTagOf<PseudoContents>()} {
    status_.exchange(kLoadQueued);
}

// The failure text is kept before the status turns, so whoever reads 4 finds it.
void PseudoFileLoadState::Entity::Complete(LoadStatus status, std::string failure) {
    if (status == kLoadFailed && !failure.empty() && GetStatus() == kLoadQueued) failure_.Set(std::move(failure));
    int32_t expected = kLoadQueued;
    status_.compare_exchange_strong(expected, status);
}

PseudoFileLoadState::PseudoFileLoadState() : entity_(new Entity, vorlin::kAdoptRef) {}

PseudoFileLoadState::~PseudoFileLoadState() { entity_->Complete(kLoadReady); }

// The hook through which a set polls its loads at kAfterDraw.
class FilePollableSet::PollChecker final : public RendererHook {
public:
    explicit PollChecker(FilePollableSet& set) : set_(set) {}
    void OnRendererEvent(uint32_t) override { set_.Poll(); }

private:
    FilePollableSet& set_;
};

FilePollableSet::~FilePollableSet() {
    StopPolling();
    pending_.clear();
}

void FilePollableSet::Add(const FileLoadState& state) {
    switch (state.GetStatus()) {
        case kLoadNone:
        case kLoadReady:
            return;
        case kLoadFailed:
            NoteFailure(state);
            return;
        default:
            pending_.try_emplace(state.Get()->GetKey(), state);
            StartPolling();
    }
}

void FilePollableSet::StartPolling() {
    if (pending_.empty() || checker_) return;
    checker_ = new PollChecker(*this);
    renderer_.AttachHook(*checker_, kAfterDraw);
}

// Deleting the checker from within its own call is allowed: the hook lists step past it.
void FilePollableSet::StopPolling() {
    delete checker_;
    checker_ = nullptr;
}

void FilePollableSet::Poll() {
    std::erase_if(pending_, [this](const auto& entry) {
        const LoadStatus status = entry.second.GetStatus();
        if (status == kLoadFailed) NoteFailure(entry.second);
        return HasEnded(status);
    });
    if (pending_.empty()) StopPolling();
}

bool FilePollableSet::HaveLoadsEnded() const {
    return std::ranges::all_of(pending_, [](const auto& entry) { return HasEnded(entry.second.GetStatus()); });
}

// Raises the failed flag; the first load that says why gives the set's failure text.
void FilePollableSet::NoteFailure(const FileLoadState& state) {
    failed_ = true;
    if (failure_.empty()) failure_ = state.GetFailure();
}

}  // namespace application
