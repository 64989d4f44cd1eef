// The file contents cache: typed loads run as IO jobs, shared per path and answered through poll
// states.
#include "assets/file_contents.h"
#include "assets/file_contents_local.h"

#include <algorithm>
#include <utility>

#include "assets/data_files.h"

namespace application {

namespace filecontents_detail {

namespace {

// Why a load failed, as its failure text says after the path.
constexpr const char* kNoOpener = "no file opener is installed";
constexpr const char* kNoSuchFile = "no such file";
constexpr const char* kUnopenable = "the file could not be opened";
constexpr const char* kUnreadable = "the file could not be read";
constexpr const char* kCancelled = "the load was cancelled";

}  // namespace

// The first caller swaps its copy in for null and a later caller deletes its own. A stored text is
// therefore never replaced, and Get can read through the pointer without a lock until the
// destructor frees it.
void FailureText::Set(std::string text) {
    const auto* kept = new std::string(std::move(text));
    const std::string* none = nullptr;
    if (!text_.compare_exchange_strong(none, kept, std::memory_order_acq_rel)) delete kept;
}

std::string FailureText::Get() const {
    const std::string* text = text_.load(std::memory_order_acquire);
    return text ? *text : std::string();
}

QueuedPollState::QueuedPollState(FileContentsKey key) : key_(std::move(key)) {
    vorlin::MemoryBarrier();
    status_.store(kLoadQueued, std::memory_order_release);
    vorlin::MemoryBarrier();
    // Interest starts at 0 and counts handles, not references: the loader's own reference to this
    // state does not keep the load wanted.
    interest_.store(0, std::memory_order_release);
}

QueuedPollState::~QueuedPollState() = default;

LoadStatus QueuedPollState::GetStatus() const {
    auto status = static_cast<LoadStatus>(status_.load(std::memory_order_acquire));
    vorlin::MemoryBarrier();
    return status;
}

// The contents pointer is written before the exchange to 3 and never changes after it.
vorlin::VrRefCountablePtr<FileContentsBase> QueuedPollState::GetContents() {
    // While the status is still 2, Publish may be filling or resetting contents_ on the loader's
    // thread, so the pointer must not be touched before 3 has been read.
    if (GetStatus() != kLoadReady) return {};
    return contents_;
}

void QueuedPollState::DropInterest() {
    // fetch_sub answers the count before the subtraction: with two handles the first drop sees 2
    // and returns, the second sees 1 and goes on to cancel.
    if (interest_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Queued must be tried before loading. In the reverse order, a job moving from 1 to 2 between
    // the two exchanges would slip past both and run on uncancelled. A load already at 3 or 4
    // matches neither and keeps its status.
    ExchangeStatus(kLoadQueued, kLoadFailed);
    ExchangeStatus(kLoadLoading, kLoadFailed);
}

bool QueuedPollState::ExchangeStatus(LoadStatus expected, LoadStatus desired) {
    int32_t value = expected;
    return status_.compare_exchange_strong(value, desired, std::memory_order_acq_rel);
}

// The reason is kept before the status turns, so whoever reads 4 finds it.
void QueuedPollState::Fail(std::string why) {
    why_.Set(std::move(why));
    vorlin::MemoryBarrier();
    // A plain store is enough here: Run calls this only after taking the job and before
    // publishing, so the status is 2, or already 4 if the load was cancelled.
    status_.store(kLoadFailed, std::memory_order_release);
}

std::string QueuedPollState::GetFailure() const {
    if (GetStatus() != kLoadFailed) return {};
    const std::string why = why_.Get();
    // Cancelling through DropInterest stores no reason, so an empty text reads as a cancel: path
    // "a.bin" gives "a.bin: the load was cancelled".
    return key_.path + ": " + (why.empty() ? kCancelled : why);
}

bool QueuedPollState::Publish(vorlin::VrRefCountablePtr<FileContentsBase> contents) {
    contents_ = std::move(contents);
    // The exchange fails when DropInterest has turned 2 into 4 meanwhile; the contents are then
    // released at once instead of staying with the failed state.
    if (ExchangeStatus(kLoadLoading, kLoadReady)) return true;
    contents_.Reset();
    return false;
}

}  // namespace filecontents_detail

using filecontents_detail::PollStateInterface;
using filecontents_detail::QueuedPollState;
using Guard = vorlin::VrObjectLevelLockable::Guard;

FileContentsBase::~FileContentsBase() = default;

// Each non-empty handle adds one unit of interest here, which Reset gives back; a null state makes
// an empty handle.
FileLoadState::FileLoadState(PollStateInterface* state) : state_(state) {
    if (state_) state_->AddInterest();
}

FileLoadState& FileLoadState::operator=(const FileLoadState& other) {
    FileLoadState copy(other);
    std::swap(state_, copy.state_);
    return *this;
}

FileLoadState& FileLoadState::operator=(FileLoadState&& other) noexcept {
    if (this != &other) {
        // The old state moves into a local whose destructor drops its interest at the end of this
        // block. Moving state_ carries its unit of interest along, so the count of the incoming
        // state does not change.
        FileLoadState old(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

void FileLoadState::Reset() {
    if (!state_) return;
    // Interest goes before the reference, because releasing the reference may destroy the state.
    state_->DropInterest();
    state_.Reset();
}

FileLoaderBase::FileLoaderBase() = default;

FileLoaderBase::~FileLoaderBase() {
    // This only acts on a job that never ran; after Run the status is no longer 1. The pointer is
    // null when Request answered with a shared load and never set this loader up.
    if (pollState_) pollState_->ExchangeStatus(kLoadQueued, kLoadFailed);
}

void FileLoaderBase::Run() {
    // Request must have set the loader up first, as the poll state is used without a null test.
    QueuedPollState& state = *pollState_;
    if (!state.ExchangeStatus(kLoadQueued, kLoadLoading)) return;  // cancelled while queued
    key_ = state.GetKey();
    if (!opener_) {
        state.Fail(filecontents_detail::kNoOpener);
        return;
    }
    uikit::Ref<uikit::File> file = opener_->open(key_.path.c_str());
    if (!file || !file->is_valid()) {
        // A null file has no error code to ask for, so it counts as unopenable, not as missing.
        const bool missing = file && file->error_code() == uikit::file_not_found;
        state.Fail(missing ? filecontents_detail::kNoSuchFile : filecontents_detail::kUnopenable);
        return;
    }
    vorlin::VrRefCountablePtr<FileContentsBase> contents = Load(*file);
    if (!contents) {
        // A reason given through SetRefusal wins; without one, a cancel is told apart from a file
        // that could not be read.
        if (refusal_.empty())
            refusal_ = IsCancelled() ? filecontents_detail::kCancelled : filecontents_detail::kUnreadable;
        state.Fail(std::move(refusal_));
        return;
    }
    // The key must be set before publishing, since other threads can reach the contents and read
    // their key from then on.
    contents->SetKey(key_);
    // A load cancelled while it was built ends at 4; its contents are released here.
    state.Publish(std::move(contents));
}

bool FileLoaderBase::IsCancelled() const {
    if (!pollState_) return false;
    if (queue_ && (queue_->IsClosing() || queue_->IsStopped())) return true;
    // While the job runs, status 4 means that the last handle was dropped.
    return pollState_->GetStatus() == kLoadFailed;
}

std::optional<std::vector<uint8_t>> FileLoaderBase::ReadWholeFile(uikit::File& file) const {
    return application::ReadWholeFile(file, [this] { return IsCancelled(); });
}

FileContentsCache& FileContentsCache::Instance() {
    static FileContentsCache instance;
    return instance;
}

void FileContentsCache::SetFileOpener(uikit::Ref<uikit::FileOpener> opener) {
    Guard guard(lock_);
    opener_ = std::move(opener);
}

FileLoadState FileContentsCache::Request(std::string_view path, std::unique_ptr<FileLoaderBase> loader) {
    if (!loader) return {};
    Guard guard(lock_);
    // Expired entries go first because emplace below does nothing when its key is already present:
    // a dead entry would keep the new load from being found.
    std::erase_if(entries_, [](const auto& entry) { return entry.second.IsExpired(); });

    FileContentsKey key{std::string(path), loader->GetTypeTag()};
    if (auto found = entries_.find(key); found != entries_.end()) {
        // Handles are released without this lock, so an entry can still expire after the purge; it
        // is used only once a strong reference is held.
        if (auto live = found->second.TryRetain()) {
            FileLoadState shared(live.Get());
            const LoadStatus status = shared.GetStatus();
            // A failed load is not shared: its handle is dropped here and a fresh load starts
            // below, so asking again retries the file.
            if (status == kLoadQueued || status == kLoadLoading || status == kLoadReady) return shared;
        }
    }

    // The state gets a copy of the key because the original is moved into the map below.
    auto* state = new QueuedPollState(key);
    vorlin::VrRefCountablePtr<QueuedPollState> owned(state, vorlin::kAdoptRef);
    loader->pollState_ = owned;
    // The job keeps the opener installed at this moment; a later SetFileOpener does not reach
    // loads already requested.
    loader->opener_ = opener_;
    loader->queue_ = &queue_;
    // A live failed entry of the same key stays; this load is then not found by later requests.
    entries_.emplace(std::move(key), WeakEntry(static_cast<PollStateInterface*>(state)));
    FileLoadState result(state);
    // Everything the job reads is set before this call, as an IO thread may start it right away.
    queue_.Enqueue(std::move(loader));
    return result;
}

void FileContentsCache::TakeContents(vorlin::VrRefCountablePtr<FileContentsBase>& holder, FileLoadState state) {
    {
        Guard guard(lock_);
        // An empty handle answers kLoadNone, so Get is not null inside this branch.
        if (state.GetStatus() == kLoadReady) {
            holder = state.Get()->GetContents();
            if (holder) {
                entries_.emplace(holder->GetKey(), WeakEntry(static_cast<PollStateInterface*>(holder.Get())));
            }
        } else {
            holder.Reset();
        }
    }
    // The handle is dropped after the lock is released, as this may destroy the poll state. It is
    // the function's own copy, so a load taken too early lives on through the caller's handle.
    state.Reset();
}

// Only Request purges, so three loads that nobody holds any more still count as 3 until the next
// request.
size_t FileContentsCache::EntryCount() {
    Guard guard(lock_);
    return entries_.size();
}

FileLoadState RequestFileLoad(std::unique_ptr<FileLoaderBase> loader, std::string_view path) {
    return FileContentsCache::Instance().Request(path, std::move(loader));
}

}  // namespace application
