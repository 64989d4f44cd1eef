// The storage services around the save-data store: the storage device (free space, the space a
// save and a replay need), the storage status classes every reported status is given in, the
// auto-save gate in front of the store's requests, and the listing and classification of the
// remote save files. The script library's device and save-data functions, the progress record
// and the replay store call them. Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "save/contents_storage.h"

namespace application {

// The classes of a platform error code, as every service function reports a status.
enum StorageStatus : int32_t {
    kStorageSuccess = 0,
    kStorageOtherFailure = 1,
    kStorageDataCorrupt = 2,
    kStorageNotFound = 3,
    kStorageOutOfMemory = 4,
    kStorageDeviceFailure = 5,
    kStorageAccessDenied = 6,
    kStorageCancelled = 7,
};

// The class of a platform (Win32) error code; codes the table does not list are other failures.
StorageStatus StorageStatusFromWin32Error(int32_t code);

// The storage device. On this platform it is always there, enabled and ready; only the free space
// is measured. A process-wide singleton.
class StorageDeviceInfo final {
public:
    // The space a save of the game data and one replay file need, in KB.
    static constexpr int32_t kGameDataNeedKB = 1;
    static constexpr int32_t kReplayNeedKB = 716;  // one 733,184-byte replay file

    // Measures the bytes available to the game in the storage folder; nothing when the query
    // failed.
    using FreeSpaceQuery = std::function<std::optional<uint64_t>()>;

    static StorageDeviceInfo& Instance();

    StorageDeviceInfo(const StorageDeviceInfo&) = delete;
    StorageDeviceInfo& operator=(const StorageDeviceInfo&) = delete;

    // Nothing to select, update or disable on this platform.
    void SelectDevice(bool /*flag*/) {}
    void UpdateState() {}
    void Disable() {}

    int32_t GameDataNeedKB() const { return kGameDataNeedKB; }
    int32_t ReplayNeedKB() const { return kReplayNeedKB; }
    // The free space of the storage folder in KB, rounded up. A failed query is logged (once per
    // installed query) and answers as much space as a KB count holds: enough for every need.
    uint64_t FreeSpaceKB();
    bool IsEnabled() const { return true; }
    bool IsBusy() const { return busy_; }
    // 0 while the device is busy, else the class of its status.
    int32_t GetStatus() const;

    // Replaces the free-space query (tests); an empty one restores the default, statvfs of the
    // storage folder.
    void SetFreeSpaceQuery(FreeSpaceQuery query);

private:
    StorageDeviceInfo() = default;

    bool busy_ = false;     // nothing sets it on this platform
    int32_t status_ = 0;    // a platform error code; nothing sets it on this platform
    FreeSpaceQuery query_;  // empty: statvfs of the storage folder
    bool failureLogged_ = false;
};

// The space still missing for a save of the game data and for one replay, in KB; 0 when the free
// space reaches the need.
int32_t GetGameDataSpaceShortfall();
int32_t GetReplaySpaceShortfall();
// `StorageDeviceInfo::UpdateState`.
void UpdateStorageDeviceState();
// The device is enabled and not busy.
bool IsStorageDeviceReady();

// 0 while the store runs an operation, else the class of the store's status.
int32_t GetContentsStorageStatus();

// The store's requests behind the auto-save gate: each does nothing (and answers false) unless
// the auto-save switch is on, else answers what the store answered.
bool RequestSaveContents(std::string_view name, uint8_t* bytes, int32_t length);
bool RequestLoadContents(std::string_view name, uint8_t* bytes, int32_t length,
                         ContentsStorage::IfMissing ifMissing = ContentsStorage::IfMissing::kSay);
bool RequestDeleteSaveData(std::string_view name);
bool RequestDeleteContents(std::string_view name);
bool RequestContentsInstall(bool flag);
bool RequestSaveContentsInfoInstall();

// The remote save files, as the store lists them.
class SaveFileEntryList final {
public:
    // Which save files were found.
    enum SaveFileSet : int32_t {
        kNoSaveFiles = 0,
        kProfileAndProgress = 1,  // ".dat" and ".bin" files only
        kWithReplays = 2,         // ".dat", ".bin" and ".inf" files
        kOtherFiles = 3,          // any other combination
    };

    // The process-wide list.
    static std::vector<SaveFileEntry>& Instance();
    // Empties the list and frees its storage.
    static void Clear();
    // Which files the list holds, by the endings ".dat", ".bin" and ".inf" found anywhere in a
    // name (case-sensitive, tried in that order); then empties the list.
    static SaveFileSet Classify();

    SaveFileEntryList() = delete;
};

// Empties the list, then asks the store to list the save files into it (at its next step).
void BeginEnumSaveFiles(std::vector<SaveFileEntry>& list);

}  // namespace application
