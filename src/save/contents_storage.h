// The save-data store: the one way every saved file of the game (the owner-settings profile, the
// progress file, the replays) is written, read, listed and deleted, below the save folder
// "\GRAVNOR" of the account's remote storage. It runs one operation at a time: a request accepts
// it, a small state machine attached at frame end takes one step a frame, and callers poll
// `IsActive`, `IsInFlight` and `Status`; nothing calls back. Render thread only (and the
// application main before the render thread starts).
//
// The store also owns the byte scramble applied to the whole of every saved file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/renderer.h"
#include "save/saved_file_policy.h"

namespace application {

// One listed remote file: its name as the remote storage reports it, and its time stamp.
struct SaveFileEntry {
    std::string name;
    int64_t timeStamp = 0;
};

class ContentsStorage final : public RendererHook {
public:
    // Outcome codes kept in `Status`: success, a remote-storage call failed, a file not found
    // (a load's failure as the completion step reports it), refused because the store was busy.
    // Any other value is a platform error code.
    static constexpr int32_t kStatusSuccess = 0;
    static constexpr int32_t kStatusNotFound = 2;
    static constexpr int32_t kStatusStorageFailed = 3;
    static constexpr int32_t kStatusBusy = 170;

    // The save folder every name lives below.
    static constexpr std::string_view kSaveFolder = "\\GRAVNOR";

    // The files kept through the store and their fixed lengths; every read and write moves the
    // whole length.
    static constexpr std::string_view kProfileName = "\\PROFILE.DAT";
    static constexpr int32_t kProfileBytes = 0x1C000;  // 114,688
    static constexpr std::string_view kProgressName = "\\PROGRESS.BIN";
    static constexpr int32_t kProgressBytes = 0x13000;  // 77,824
    static constexpr int32_t kReplayBytes = 0xB3000;    // 733,184
    // The folder of the replay files (the replay store names them).
    static constexpr std::string_view kReplayFolder = "\\replays\\";

    // The operation codes of the state machine.
    enum Operation : int32_t {
        kIdle = 0,
        kLoad = 1,
        kSave = 2,
        kEnumerate = 4,
        kClose = 6,
        kComplete = 7,
        kFinish = 8,
    };

    // The process-wide store, made on first use and attached at frame end.
    static ContentsStorage& Instance();

    // XORs every byte i of the buffer with byte i % 8 of the saved files' key; a second call
    // undoes the first.
    static void Scramble(uint8_t* bytes, int32_t length);

    ContentsStorage(const ContentsStorage&) = delete;
    ContentsStorage& operator=(const ContentsStorage&) = delete;

    // One step of the state machine (the event code is not looked at); nothing while idle.
    void OnRendererEvent(uint32_t event) override;

    // Whether a load of a file that is not there is worth a message: a caller that loads a file
    // the game may not have written yet (a first start) says so, and the load then fails quietly.
    enum class IfMissing { kSay, kQuiet };

    // Requests. Each answers false while another operation is under way and then changes
    // nothing but the status, which becomes kStatusBusy (the operation under way keeps its own
    // outcome, see `Outcome`). `name` begins with a backslash and lies below the save folder;
    // `bytes` is the caller's buffer of `length` bytes. A load reads into it at the next step, so
    // it stays alive until `IsInFlight` clears; a save scrambles it in place and writes a copy of
    // it (inside the request, or on an IO thread), so the caller may free it at once; a listing
    // fills `list` at the next step.
    bool RequestLoad(std::string_view name, uint8_t* bytes, int32_t length, IfMissing ifMissing = IfMissing::kSay);
    bool RequestSave(std::string_view name, uint8_t* bytes, int32_t length);
    bool RequestEnumerate(std::vector<SaveFileEntry>* list);
    // Deletes one file at once; the store stays idle, so the status is readable at once.
    bool DeleteContents(std::string_view name);
    // Whether the file is there.
    bool Exists(std::string_view name) const;
    // Reads a whole file of `into.size()` bytes at once, unscrambled, while the store is idle.
    // False when the store is busy or the file is not there, cannot be read (it is then marked,
    // so that no save writes over it) or has another length (it is then set aside as damaged).
    bool ReadNow(std::string_view name, std::span<uint8_t> into);
    // The time the file was last written, in seconds since 1970 by the server's clock; 0 when it
    // is not there.
    int64_t FileTime(std::string_view name) const;
    // Keeps a loaded file its reader found damaged as NAME.damaged[-N] and tells the player, by
    // the saved-file policy; the next save then writes a fresh one.
    void SetAsideDamaged(std::string_view name);

    // Fixed answers of this platform: nothing to delete, install or confirm.
    bool DeleteSaveData(std::string_view /*name*/) { return true; }
    bool ContentsInstall(bool /*flag*/) { return true; }
    bool SaveContentsInfoInstall() { return true; }
    void OnExitDialog() {}
    int32_t GetContentsInstallSize() const { return 0; }

    // The start-up read of the profile store, after its `RequestLoad` was accepted: restores the
    // default key tables and reads the file at once.
    void LoadNow();
    // Ends the operation at once and resets the store (status cleared).
    void Finish();

    // Once the IO threads run, a save's write goes to one of them: the request scrambles the
    // buffer and hands it over, and the steps wait while the write is under way (each frame
    // then takes no time of its own). Off, the write happens inside the request. Loads always
    // read at their step.
    void SetWriteOnIOThreads(bool on);
    // A write handed to an IO thread.
    struct Transfer;

    // An operation is under way.
    bool IsActive() const { return active_; }
    // A load or save was accepted and its completion has not been announced yet.
    bool IsInFlight() const { return inFlight_; }
    // The status scripts read: the outcome of the last operation (see the codes above), or
    // kStatusBusy after a refused request.
    int32_t Status() const { return status_; }
    // The outcome of the last operation itself, which a refused request does not change: what a
    // caller looks at before it takes a load it asked for.
    int32_t Outcome() const { return outcome_; }
    Operation PendingOperation() const { return operation_; }

private:
    ContentsStorage();
    ~ContentsStorage() override;

    bool IsBusy() const;
    bool Refuse();
    void Fail(int32_t code);
    bool AcceptTransfer(Operation operation, std::string_view name, uint8_t* bytes, int32_t length);
    int32_t PollTransfer();
    static std::string RemotePath(std::string_view name);
    bool ReadWhole(const std::string& path, std::span<uint8_t> into);
    void LoadData();
    void SaveData();
    void Enumerate();
    void Close();
    void Reset(bool keepStatus);

    bool active_ = false;
    int32_t status_ = kStatusSuccess;
    int32_t outcome_ = kStatusSuccess;
    IfMissing ifMissing_ = IfMissing::kSay;
    std::vector<SaveFileEntry>* list_ = nullptr;
    uint8_t* transferBytes_ = nullptr;
    int32_t transferLength_ = 0;
    std::string itemName_;
    Operation operation_ = kIdle;
    bool inFlight_ = false;
    std::shared_ptr<Transfer> transfer_;  // the write under way on an IO thread, if any
    bool writeOnIOThreads_ = false;
    SavedFilePolicy files_;
};

}  // namespace application
