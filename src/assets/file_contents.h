// The file contents cache: every game file that is not read at start-up is loaded through it. A
// component requests a path with a typed loader and gets a FileLoadState, a handle to a poll
// state it reads once per frame; the loader runs as a job on the IO threads, reads the file
// through the installed file opener and builds the typed contents. Requests for one path and
// content type share a load while anyone still holds it; dropping the last handle to a load that
// has not finished cancels it.
//
// Lock order: the cache lock is taken before the IO job queue's lock, never the other way round.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io_job_queue.h"
#include "core/kit_allocator.h"
#include "base/thread.h"
#include "base/ref_countable.h"
#include "uikit/file.h"

namespace application {

// The status a poll state answers.
enum LoadStatus : int32_t {
    kLoadNone = 0,  // a handle without a poll state
    kLoadQueued = 1,
    kLoadLoading = 2,  // an IO thread has taken the job
    kLoadReady = 3,    // contents available
    kLoadFailed = 4,   // failed or cancelled
};

// Identifies a content type: the address of an object that exists once per type.
using ContentTypeTag = const void*;

template <class Contents>
ContentTypeTag ContentTypeTagOf() {
    static const char identity = 0;
    return &identity;
}

// What the cache shares loads by: the path exactly as given (no case folding, no separator
// normalisation) and the content type. Keys order by path, byte-wise, then by tag.
struct FileContentsKey {
    std::string path;
    ContentTypeTag tag = nullptr;

    friend bool operator==(const FileContentsKey&, const FileContentsKey&) = default;
    friend std::strong_ordering operator<=>(const FileContentsKey& a, const FileContentsKey& b) {
        if (int order = a.path.compare(b.path); order != 0) return order <=> 0;
        return std::compare_three_way{}(a.tag, b.tag);
    }
};

class FileContentsBase;

namespace filecontents_detail {

// The poll-state protocol, answered by running loads, pseudo states and finished contents.
class PollStateInterface : public vorlin::VrThreadSafeWeakCountable {
public:
    virtual LoadStatus GetStatus() const = 0;
    // The contents with a reference added; null while not ready.
    virtual vorlin::VrRefCountablePtr<FileContentsBase> GetContents() = 0;
    virtual void AddInterest() = 0;
    // Dropping the last interest in a queued or running load cancels it.
    virtual void DropInterest() = 0;
    virtual FileContentsKey GetKey() const = 0;
    // Once failed: the file at fault and why ("bg/bg00_panel.pcs: no such file"); empty before,
    // and when the failure said nothing.
    virtual std::string GetFailure() const { return {}; }
};

// A text written once, by whichever thread fails a load, and read by any thread after it saw the
// failed status: the first text given stays.
class FailureText {
public:
    FailureText() = default;
    ~FailureText() { delete text_.load(std::memory_order_acquire); }
    FailureText(const FailureText&) = delete;
    FailureText& operator=(const FailureText&) = delete;

    void Set(std::string text);
    // Empty until set.
    std::string Get() const;

private:
    std::atomic<const std::string*> text_{nullptr};
};

class QueuedPollState;

}  // namespace filecontents_detail

// Base of every loaded contents type. Taken contents answer the poll-state protocol like a
// finished load: kLoadReady, themselves as contents.
class FileContentsBase : public SmallObject, public filecontents_detail::PollStateInterface {
public:
    FileContentsBase() = default;
    ~FileContentsBase() override;

    LoadStatus GetStatus() const override { return kLoadReady; }
    vorlin::VrRefCountablePtr<FileContentsBase> GetContents() override {
        return vorlin::VrRefCountablePtr<FileContentsBase>(this);
    }
    void AddInterest() override {}
    void DropInterest() override {}
    FileContentsKey GetKey() const override { return key_ ? *key_ : FileContentsKey{}; }

    void SetKey(const FileContentsKey& key) { key_ = std::make_unique<FileContentsKey>(key); }

private:
    std::unique_ptr<FileContentsKey> key_;
};

// A consumer's handle: one strong reference to a poll state plus one unit of interest in it.
class FileLoadState {
public:
    FileLoadState() = default;
    explicit FileLoadState(filecontents_detail::PollStateInterface* state);
    FileLoadState(const FileLoadState& other) : FileLoadState(other.state_.Get()) {}
    FileLoadState(FileLoadState&& other) noexcept = default;
    // Takes the new state before letting the old one go, so self-assignment is harmless.
    FileLoadState& operator=(const FileLoadState& other);
    FileLoadState& operator=(FileLoadState&& other) noexcept;
    ~FileLoadState() { Reset(); }

    void Reset();
    // kLoadNone for an empty handle.
    LoadStatus GetStatus() const { return state_ ? state_->GetStatus() : kLoadNone; }
    // Why the load failed, naming its file; empty while it has not failed.
    std::string GetFailure() const { return state_ ? state_->GetFailure() : std::string(); }
    filecontents_detail::PollStateInterface* Get() const { return state_.Get(); }
    explicit operator bool() const { return static_cast<bool>(state_); }

private:
    vorlin::VrRefCountablePtr<filecontents_detail::PollStateInterface> state_;
};

// The job that loads one file: reads it through the opener on an IO thread and builds the
// typed contents. Destroyed without running (a cancelled or dropped job), it fails its load.
class FileLoaderBase : public IOJobBase {
public:
    FileLoaderBase();
    ~FileLoaderBase() override;

    void Run() final;
    // Builds the contents from the open file; null refuses the file.
    virtual vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) = 0;
    virtual ContentTypeTag GetTypeTag() const = 0;

protected:
    // True once the load should stop: its last handle went, or the IO job queue is closing or
    // stopped.
    bool IsCancelled() const;
    // The whole file through the data-file face's reader, with the cancel test before each
    // piece; nothing when the read was cancelled, failed or ended short of the file's length.
    std::optional<std::vector<uint8_t>> ReadWholeFile(uikit::File& file) const;
    // Says why Load refuses the file (it then answers null); the load's failure shows it after the
    // file's path.
    void SetRefusal(std::string why) { refusal_ = std::move(why); }
    // The path being loaded (set while the job runs).
    const std::string& Path() const { return key_.path; }
    // The queue the job was given to.
    const IOJobQueue& Queue() const { return *queue_; }

private:
    friend class FileContentsCache;

    vorlin::VrRefCountablePtr<filecontents_detail::QueuedPollState> pollState_;
    uikit::Ref<uikit::FileOpener> opener_;
    const IOJobQueue* queue_ = nullptr;
    FileContentsKey key_;
    std::string refusal_;
};

// A loader of one contents type; concrete loaders implement Load.
template <class Contents>
class FileLoader : public FileLoaderBase {
public:
    ContentTypeTag GetTypeTag() const override { return ContentTypeTagOf<Contents>(); }
};

class FileContentsCache {
public:
    explicit FileContentsCache(IOJobQueue& queue = IOJobQueue::Instance()) : queue_(queue) {}
    FileContentsCache(const FileContentsCache&) = delete;
    FileContentsCache& operator=(const FileContentsCache&) = delete;

    static FileContentsCache& Instance();

    // Application start-up installs the data-file opener before the first load that must succeed.
    void SetFileOpener(uikit::Ref<uikit::FileOpener> opener);

    // A handle to the load of `path` as the loader's content type. The cache owns the loader:
    // it is queued, or destroyed unrun when a load of the same key is still held.
    FileLoadState Request(std::string_view path, std::unique_ptr<FileLoaderBase> loader);
    // Stores the contents of a ready state in the holder, null otherwise, then drops the handle.
    void TakeContents(vorlin::VrRefCountablePtr<FileContentsBase>& holder, FileLoadState state);

    // Entries in the map, live or not yet purged.
    size_t EntryCount();

private:
    using WeakEntry = vorlin::VrThreadSafeWeakRef<filecontents_detail::PollStateInterface>;

    vorlin::VrObjectLevelLockable lock_;
    IOJobQueue& queue_;
    std::map<FileContentsKey, WeakEntry> entries_;
    uikit::Ref<uikit::FileOpener> opener_;
};

// Requests a load through the process-wide cache; the caller keeps the handle.
FileLoadState RequestFileLoad(std::unique_ptr<FileLoaderBase> loader, std::string_view path);

// Once the caller has seen kLoadReady: stores the contents in the caller's holder and resets the
// caller's handle. Called earlier, it clears the holder and keeps the handle.
template <class Contents>
void TakeLoadedFile(FileLoadState& state, vorlin::VrRefCountablePtr<Contents>& contents) {
    vorlin::VrRefCountablePtr<FileContentsBase> taken;
    FileContentsCache::Instance().TakeContents(taken, state);
    // The content type tag of the key guarantees the type of what the loader built.
    contents.Reset(static_cast<Contents*>(taken.Get()));
    if (contents) state.Reset();
}

}  // namespace application
