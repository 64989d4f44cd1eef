// The save-data store: requests, the per-frame steps of one operation, and the write of a save
// (a copy the store owns) on an IO thread once the game runs them.
#include "save/contents_storage.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <span>
#include <thread>

#include "core/controller_settings.h"
#include "core/io_job_queue.h"
#include "core/saved_file_format.h"
#include "shim/online/client.h"

namespace application {
namespace {

// Answers of the completion poll while a transfer is under way, and the one it gives for a
// transfer of ours that failed.
constexpr int32_t kIoIncomplete = 996;
constexpr int32_t kIoPending = 259;
constexpr int32_t kTransferFailed = ContentsStorage::kStatusStorageFailed;
// Status values the failure path replaces: "already exists" counts as success, and a failed
// read during a load as "not found".
constexpr int32_t kAlreadyExists = 183;

constexpr const char* kLoadFailed =
    "Occurred Error in LoadData()\nSteamRemoteStorage()->FileRead() failed. Quota reached or file not found.\n";
constexpr const char* kSaveFailed =
    "Occurred Error in SaveData()\nSteamRemoteStorage()->FileWrite() failed. Quota reached or filename is invalid.\n";
constexpr const char* kSaveRefused =
    "Occurred Error in SaveData()\nThe file is there but cannot be read, so it is not saved over.\n";
constexpr const char* kDeleteFailed =
    "Occurred Error in DeleteContents()\nSteamRemoteStorage()->FileDelete() failed. Perhaps filename is invalid.\n";
constexpr const char* kUnknownOperation = "Occurred Error in HandleEvent\n";

void Say(const char* message) {
    std::fputs(message, stdout);
    std::fflush(stdout);
}

// How a write ended: written, refused by the saved-file policy (a file there that cannot be
// read), or failed in the file store.
enum class WriteOutcome { kWritten, kRefused, kFailed };

// The disk work of a save: the policy's check and the write (a failed one is told once by the
// policy, with the file and the reason).
WriteOutcome WriteSavedFile(SavedFilePolicy& files, const std::string& path, std::span<const std::byte> bytes) {
    if (!files.MayWrite(path)) return WriteOutcome::kRefused;
    return files.Write(path, bytes) ? WriteOutcome::kWritten : WriteOutcome::kFailed;
}

// The message and status code of a write that did not happen; 0 for one that did. A failed write
// has been told by the policy already, with the file and the system's reason.
int32_t WriteFailure(WriteOutcome outcome) {
    if (outcome == WriteOutcome::kWritten) return 0;
    if (outcome == WriteOutcome::kRefused) Say(kSaveRefused);
    return kTransferFailed;
}

}  // namespace

// One write handed to an IO thread, with its own copy of the scrambled file: the caller's buffer
// may be freed or written again as soon as the request returns. `done` is set last, with release
// order, by the thread that ran the write (an IO thread, or the one that dropped the job unrun).
struct ContentsStorage::Transfer {
    std::vector<std::byte> bytes;
    std::atomic<bool> done{false};
    WriteOutcome outcome = WriteOutcome::kFailed;
};

namespace {

// The store's policy is used by the job alone while the write is under way: the store starts
// no other operation until it has seen `done`. A save is never dropped: one the queue drops
// unrun (a cancel of the loads, the queue stopping at shutdown) is written where it is dropped.
class SaveJob final : public IOJobBase {
public:
    SaveJob(std::shared_ptr<ContentsStorage::Transfer> transfer, SavedFilePolicy& files, std::string path)
        : transfer_(std::move(transfer)), files_(files), path_(std::move(path)) {}
    ~SaveJob() override {
        if (!ran_) Run();
    }

    void Run() override {
        transfer_->outcome = WriteSavedFile(files_, path_, transfer_->bytes);
        ran_ = true;
        transfer_->done.store(true, std::memory_order_release);
    }

private:
    std::shared_ptr<ContentsStorage::Transfer> transfer_;
    SavedFilePolicy& files_;
    std::string path_;
    bool ran_ = false;
};

}  // namespace

ContentsStorage& ContentsStorage::Instance() {
    // The renderer is made first so that it outlives the hook proxies at exit.
    static Renderer& renderer = Renderer::Instance();
    static ContentsStorage instance;
    static const bool attached = (renderer.AttachHook(instance, kFrameEnd), true);
    (void)attached;
    return instance;
}

// The saved files as the player is told of them, by their names below the save folder.
ContentsStorage::ContentsStorage()
    : files_({
          {RemotePath(kProfileName), "the profile"},
          {RemotePath(kProgressName), "the progress file"},
          {RemotePath(kReplayFolder), "the replay", "the replays page cannot play it"},
          {{}, "the saved data"},
      }) {}

ContentsStorage::~ContentsStorage() = default;

void ContentsStorage::Scramble(uint8_t* bytes, int32_t length) {
    if (bytes && length > 0) ScrambleSavedFile(std::span(bytes, static_cast<size_t>(length)));
}

bool ContentsStorage::IsBusy() const { return active_ || operation_ != kIdle; }

// A refusal shows in the status that scripts read; the operation under way keeps its outcome,
// so that a load it finishes is still taken.
bool ContentsStorage::Refuse() {
    status_ = kStatusBusy;
    return false;
}

// The operation under way failed: both its outcome and the status say so.
void ContentsStorage::Fail(int32_t code) {
    status_ = code;
    outcome_ = code;
}

bool ContentsStorage::RequestLoad(std::string_view name, uint8_t* bytes, int32_t length, IfMissing ifMissing) {
    if (!AcceptTransfer(kLoad, name, bytes, length)) return false;
    ifMissing_ = ifMissing;
    return true;
}

// The save is written inside the request; the steps only close and complete it.
bool ContentsStorage::RequestSave(std::string_view name, uint8_t* bytes, int32_t length) {
    if (!AcceptTransfer(kSave, name, bytes, length)) return false;
    SaveData();
    return true;
}

// A load or save taken on: the caller's buffer is remembered until the completion clears inFlight.
bool ContentsStorage::AcceptTransfer(Operation operation, std::string_view name, uint8_t* bytes, int32_t length) {
    if (IsBusy()) return Refuse();
    Reset(false);
    inFlight_ = true;
    itemName_ = name;
    transferBytes_ = bytes;
    transferLength_ = length;
    operation_ = operation;
    active_ = true;
    return true;
}

bool ContentsStorage::RequestEnumerate(std::vector<SaveFileEntry>* list) {
    if (IsBusy()) return Refuse();
    Reset(false);
    list_ = list;
    operation_ = kEnumerate;
    active_ = true;
    return true;
}

bool ContentsStorage::DeleteContents(std::string_view name) {
    if (IsBusy()) return Refuse();
    Reset(false);
    const bool deleted = shim::online::default_client().delete_file(RemotePath(name));
    if (!deleted) {
        Say(kDeleteFailed);
        Fail(kStatusStorageFailed);
    }
    return deleted;
}

bool ContentsStorage::Exists(std::string_view name) const {
    return files_.FileSize(RemotePath(name)) != SavedFilePolicy::kNoFile;
}

bool ContentsStorage::ReadNow(std::string_view name, std::span<uint8_t> into) {
    if (IsBusy() || !ReadWhole(RemotePath(name), into)) return false;
    Scramble(into.data(), static_cast<int32_t>(into.size()));
    return true;
}

int64_t ContentsStorage::FileTime(std::string_view name) const {
    return shim::online::default_client().file_time(RemotePath(name));
}

void ContentsStorage::SetAsideDamaged(std::string_view name) { files_.SetAsideDamaged(RemotePath(name)); }

void ContentsStorage::LoadNow() {
    ControllerSettings::Instance().SetDefaultKeys();
    operation_ = kLoad;
    active_ = true;
    LoadData();
    operation_ = kClose;
}

void ContentsStorage::Finish() {
    operation_ = kClose;
    Close();
    Reset(false);
}

void ContentsStorage::SetWriteOnIOThreads(bool on) { writeOnIOThreads_ = on; }

void ContentsStorage::OnRendererEvent(uint32_t) {
    if (!active_) return;
    const int32_t code = PollTransfer();
    if (code == kIoIncomplete || code == kIoPending) return;
    if (code != 0) {
        if (status_ == kAlreadyExists) {
            Fail(kStatusSuccess);
        } else if (operation_ == kLoad && status_ == kStatusStorageFailed) {
            Fail(kStatusNotFound);
        } else {
            Fail(code);
        }
        if (operation_ != kClose) operation_ = kComplete;
        return;
    }
    switch (operation_) {
        case kLoad:
            LoadData();
            operation_ = kClose;
            break;
        case kSave:
            SaveData();
            operation_ = kClose;
            break;
        case kEnumerate:
            Enumerate();
            operation_ = kClose;
            break;
        case kClose:
            Close();
            operation_ = kComplete;
            break;
        case kComplete:
            inFlight_ = false;
            operation_ = kFinish;
            break;
        case kFinish:
            Reset(true);
            break;
        default:
            Say(kUnknownOperation);
            Reset(false);
            break;
    }
}

// 0 unless a write of ours is under way: "incomplete" while it runs, and once it has ended
// without writing, the failure code (said once; the write is then over).
int32_t ContentsStorage::PollTransfer() {
    if (!transfer_) return 0;
    if (!transfer_->done.load(std::memory_order_acquire)) return kIoIncomplete;
    const WriteOutcome outcome = transfer_->outcome;
    transfer_.reset();
    return WriteFailure(outcome);
}

std::string ContentsStorage::RemotePath(std::string_view name) {
    std::string path(kSaveFolder);
    path += name;
    return path;
}

// A file of another length than the one asked for is damaged: it is set aside, so that the caller
// writes a fresh one. The bytes are left as they were unless the whole file was read (scrambled).
bool ContentsStorage::ReadWhole(const std::string& path, std::span<uint8_t> into) {
    const int64_t size = files_.FileSize(path);
    if (size == SavedFilePolicy::kNoFile) return false;
    if (into.empty() || size != static_cast<int64_t>(into.size())) {
        files_.SetAsideDamaged(path);
        return false;
    }
    return files_.Read(path, std::as_writable_bytes(into));
}

// A load that did not read the whole file ends as for a missing file; a missing file the caller
// expected to be missing fails without a word.
void ContentsStorage::LoadData() {
    const std::string path = RemotePath(itemName_);
    const bool there = files_.FileSize(path) != SavedFilePolicy::kNoFile;
    const size_t length = transferBytes_ && transferLength_ > 0 ? static_cast<size_t>(transferLength_) : 0;
    if (there && ReadWhole(path, std::span(transferBytes_, length))) {
        Scramble(transferBytes_, transferLength_);
        return;
    }
    if (there || ifMissing_ == IfMissing::kSay) Say(kLoadFailed);
    Fail(kStatusStorageFailed);
}

// Scrambles the caller's buffer in place and writes it, at once or, from a copy the store owns,
// on an IO thread, so that the render thread does no disk work for a save. A file there that
// cannot be read is never written over.
void ContentsStorage::SaveData() {
    operation_ = kClose;
    active_ = true;
    if (!transferBytes_ || transferLength_ <= 0) {
        Say(kSaveFailed);
        Fail(kTransferFailed);
        return;
    }
    Scramble(transferBytes_, transferLength_);
    std::string path = RemotePath(itemName_);
    const auto bytes = std::as_bytes(std::span(transferBytes_, static_cast<size_t>(transferLength_)));
    // The caller's buffer is the caller's again once the request returns.
    transferBytes_ = nullptr;
    IOJobQueue& queue = IOJobQueue::Instance();
    if (writeOnIOThreads_ && !queue.IsStopped()) {
        transfer_ = std::make_shared<Transfer>();
        transfer_->bytes.assign(bytes.begin(), bytes.end());
        queue.Enqueue(std::make_unique<SaveJob>(transfer_, files_, std::move(path)));
        return;
    }
    if (const int32_t failure = WriteFailure(WriteSavedFile(files_, path, bytes))) Fail(failure);
}

// Every remote file of the account, in the order the store lists them.
void ContentsStorage::Enumerate() {
    shim::online::Client& storage = shim::online::default_client();
    const int count = storage.file_count();
    for (int i = 0; i < count; ++i) {
        int32_t size = 0;
        std::string name = storage.file_name_at(i, size);
        const int64_t stamp = storage.file_time(name);
        if (list_) list_->push_back({std::move(name), stamp});
    }
}

// The store opens no file of its own. Only an operation ended at once can find a write still
// under way: it is waited for, so that nothing uses the caller's buffer afterwards.
void ContentsStorage::Close() {
    if (!transfer_) return;
    while (!transfer_->done.load(std::memory_order_acquire)) std::this_thread::yield();
    transfer_.reset();
}

// The reset that ends an operation keeps its status; every other one clears it.
void ContentsStorage::Reset(bool keepStatus) {
    active_ = false;
    inFlight_ = false;
    if (!keepStatus) status_ = outcome_ = kStatusSuccess;
    ifMissing_ = IfMissing::kSay;
    transferBytes_ = nullptr;
    transferLength_ = 0;
    itemName_.clear();
    list_ = nullptr;
    operation_ = kIdle;
}

}  // namespace application
