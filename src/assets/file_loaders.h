// The raw-bytes contents type, the pseudo poll state that lets work which is not a file load
// answer the poll-state protocol, and the set of pending loads through which an owner waits for
// many loads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "assets/file_contents.h"
#include "core/renderer.h"

namespace application {

// The whole file, exactly as the file opener delivered it.
class FileData final : public FileContentsBase {
public:
    class Loader final : public FileLoader<FileData> {
    public:
        vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) override;
    };

    explicit FileData(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// An owner's handle to a poll state that no file load stands behind. It reads 1 while the owner
// works and 3 once the owner lets the handle go, unless the owner completed it first.
class PseudoFileLoadState {
public:
    class Entity final : public SmallObject, public filecontents_detail::PollStateInterface {
    public:
        Entity();

        LoadStatus GetStatus() const override { return static_cast<LoadStatus>(status_.load()); }
        vorlin::VrRefCountablePtr<FileContentsBase> GetContents() override { return {}; }
        // Interest is not counted: consumers never cancel the owner's work.
        void AddInterest() override {}
        void DropInterest() override {}
        FileContentsKey GetKey() const override { return key_; }
        // The owner's failure text once failed.
        std::string GetFailure() const override { return GetStatus() == kLoadFailed ? failure_.Get() : std::string(); }

        // Moves the status from kLoadQueued to `status` (kLoadReady or kLoadFailed, then with the
        // file at fault and why as `failure`); later calls change nothing.
        void Complete(LoadStatus status, std::string failure = {});

    private:
        std::atomic<int32_t> status_;
        FileContentsKey key_;
        filecontents_detail::FailureText failure_;
    };

    PseudoFileLoadState();
    ~PseudoFileLoadState();
    PseudoFileLoadState(const PseudoFileLoadState&) = delete;
    PseudoFileLoadState& operator=(const PseudoFileLoadState&) = delete;

    // A handle for consumers to poll or to add to a FilePollableSet.
    FileLoadState GetFileLoadState() const { return FileLoadState(entity_.Get()); }
    // Completes the work as kLoadReady or kLoadFailed (with what failed and why); safe from any
    // thread.
    void Complete(LoadStatus status, std::string failure = {}) { entity_->Complete(status, std::move(failure)); }

private:
    vorlin::VrRefCountablePtr<Entity> entity_;
};

// The pending loads an owner waits on. While any is pending a checker on the renderer's kAfterDraw
// polls them once per frame and lets finished ones go; with none pending no hook is attached.
class FilePollableSet {
public:
    explicit FilePollableSet(Renderer& renderer = Renderer::Instance()) : renderer_(renderer) {}
    // Detaches the checker and drops every handle: loads nobody else holds are cancelled.
    ~FilePollableSet();
    FilePollableSet(const FilePollableSet&) = delete;
    FilePollableSet& operator=(const FilePollableSet&) = delete;

    // Keeps a pending load (one per key); a failed one only raises the failed flag.
    void Add(const FileLoadState& state);
    // Runs once per frame from the checker.
    void Poll();

    bool IsEmpty() const { return pending_.empty(); }
    // Whether every kept load has ended (ready or failed), whether or not a poll has seen it yet.
    bool HaveLoadsEnded() const;
    // Set once any load was seen failed; never cleared.
    bool HasFailed() const { return failed_; }
    // The first failure text a failed load gave (its file and why); empty while none did.
    const std::string& Failure() const { return failure_; }
    bool IsPolling() const { return checker_ != nullptr; }

private:
    class PollChecker;

    void StartPolling();
    void StopPolling();
    void NoteFailure(const FileLoadState& state);

    Renderer& renderer_;
    std::map<FileContentsKey, FileLoadState> pending_;
    PollChecker* checker_ = nullptr;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace application
