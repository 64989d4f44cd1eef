// The storage services: the status classes, the storage device and its free space, the
// auto-save gate in front of the store and the classification of the listed save files.
#include "save/storage_services.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>

#include "base/debug_log.h"
#include "save/auto_save_switch.h"
#include "shim/online/client.h"

namespace application {

namespace {

constinit vorlin::InstallSlot<AutoSaveSwitch> installedAutoSaveSwitch;

// The platform error codes of each class but "other failure" (every code not listed).
struct StatusClassCodes {
    StorageStatus status;
    int32_t first;
    int32_t last;
};
constexpr StatusClassCodes kStatusClassCodes[] = {
    {kStorageSuccess, 0, 0},
    {kStorageNotFound, 2, 2},
    {kStorageAccessDenied, 5, 5},
    {kStorageDataCorrupt, 7, 7},
    {kStorageOutOfMemory, 8, 8},
    {kStorageDataCorrupt, 9, 9},
    {kStorageDataCorrupt, 13, 13},
    {kStorageOutOfMemory, 14, 14},
    {kStorageDeviceFailure, 15, 15},
    {kStorageDeviceFailure, 17, 22},
    {kStorageDeviceFailure, 25, 27},
    {kStorageDeviceFailure, 29, 31},
    {kStorageDeviceFailure, 72, 72},
    {kStorageDeviceFailure, 110, 110},
    {kStorageDeviceFailure, 125, 125},
    {kStorageDeviceFailure, 132, 132},
    {kStorageDeviceFailure, 136, 136},
    {kStorageDeviceFailure, 142, 142},
    {kStorageDeviceFailure, 1107, 1107},
    {kStorageDeviceFailure, 1110, 1110},
    {kStorageDeviceFailure, 1117, 1118},
    {kStorageDeviceFailure, 1164, 1167},
    {kStorageDeviceFailure, 1200, 1200},
    {kStorageCancelled, 1223, 1223},
    {kStorageDeviceFailure, 1248, 1248},
    {kStorageDataCorrupt, 1392, 1392},
    {kStorageDeviceFailure, 1617, 1617},
    {kStorageDeviceFailure, 2015, 2015},
    {kStorageDeviceFailure, 2404, 2404},
    {kStorageDeviceFailure, 4319, 4319},
};

// The bits of the name endings, in the order a name is searched for them.
struct SaveFileEnding {
    std::string_view ending;
    uint32_t bit;
};
constexpr SaveFileEnding kSaveFileEndings[] = {{".dat", 1}, {".bin", 2}, {".inf", 4}};

// The found-ending bits of each named set; any other combination is `kOtherFiles`.
struct SaveFileSetBits {
    uint32_t bits;
    SaveFileEntryList::SaveFileSet set;
};
constexpr SaveFileSetBits kSaveFileSets[] = {
    {0, SaveFileEntryList::kNoSaveFiles},
    {1 | 2, SaveFileEntryList::kProfileAndProgress},
    {1 | 2 | 4, SaveFileEntryList::kWithReplays},
};

constexpr uint64_t kBytesPerKB = 1024;
constexpr uint64_t kBytesPerMB = 1024 * 1024;

// The folder holding the account's stored files; empty while the account's client is not running.
std::filesystem::path StorageFolder() {
    return shim::online::default_client().file_path(ContentsStorage::kProfileName).parent_path();
}

// The bytes available to an unprivileged caller in the storage folder.
std::optional<uint64_t> StatvfsFreeBytes() {
    const std::filesystem::path folder = StorageFolder();
    struct statvfs info {};
    if (folder.empty() || statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

// need - free when the free space is smaller, else 0.
int32_t Shortfall(int32_t needKB) {
    const uint64_t freeKB = StorageDeviceInfo::Instance().FreeSpaceKB();
    const uint64_t need = static_cast<uint64_t>(needKB);
    return freeKB < need ? static_cast<int32_t>(need - freeKB) : 0;
}

// The request, made only while the auto-save switch is on.
template <class Request>
bool Gated(Request request) {
    return AutoSaveSwitch::Slot().Get().IsOn() && request(ContentsStorage::Instance());
}

}  // namespace

AutoSaveSwitch::~AutoSaveSwitch() = default;

vorlin::InstallSlot<AutoSaveSwitch>& AutoSaveSwitch::Slot() { return installedAutoSaveSwitch; }

// Looks the code up in the class table.
StorageStatus StorageStatusFromWin32Error(int32_t code) {
    for (const StatusClassCodes& entry : kStatusClassCodes) {
        if (code >= entry.first && code <= entry.last) return entry.status;
    }
    return kStorageOtherFailure;
}

StorageDeviceInfo& StorageDeviceInfo::Instance() {
    static StorageDeviceInfo instance;
    return instance;
}

// Asks the installed query (statvfs by default); rounds the bytes up to whole KB.
uint64_t StorageDeviceInfo::FreeSpaceKB() {
    const std::optional<uint64_t> bytes = query_ ? query_() : StatvfsFreeBytes();
    if (!bytes) {
        if (!failureLogged_) {
            vorlin::DebugLog(vorlin::kLogAlways) << "the free space of the storage folder cannot be measured; saving "
                                                    "goes ahead as if there were enough\n";
            failureLogged_ = true;
        }
        return std::numeric_limits<uint64_t>::max();
    }
    vorlin::DebugLog(vorlin::kLogWarning)
        << "available space to caller = " << std::to_string(*bytes / kBytesPerMB) << " MB\n";
    return *bytes / kBytesPerKB + (*bytes % kBytesPerKB != 0 ? 1 : 0);
}

int32_t StorageDeviceInfo::GetStatus() const { return busy_ ? 0 : StorageStatusFromWin32Error(status_); }

void StorageDeviceInfo::SetFreeSpaceQuery(FreeSpaceQuery query) {
    query_ = std::move(query);
    failureLogged_ = false;
}

int32_t GetGameDataSpaceShortfall() { return Shortfall(StorageDeviceInfo::Instance().GameDataNeedKB()); }

int32_t GetReplaySpaceShortfall() { return Shortfall(StorageDeviceInfo::Instance().ReplayNeedKB()); }

void UpdateStorageDeviceState() { StorageDeviceInfo::Instance().UpdateState(); }

bool IsStorageDeviceReady() {
    const StorageDeviceInfo& device = StorageDeviceInfo::Instance();
    return device.IsEnabled() && !device.IsBusy();
}

int32_t GetContentsStorageStatus() {
    const ContentsStorage& store = ContentsStorage::Instance();
    return store.IsActive() ? 0 : StorageStatusFromWin32Error(store.Status());
}

bool RequestSaveContents(std::string_view name, uint8_t* bytes, int32_t length) {
    return Gated([&](ContentsStorage& store) { return store.RequestSave(name, bytes, length); });
}

bool RequestLoadContents(std::string_view name, uint8_t* bytes, int32_t length, ContentsStorage::IfMissing ifMissing) {
    return Gated([&](ContentsStorage& store) { return store.RequestLoad(name, bytes, length, ifMissing); });
}

bool RequestDeleteSaveData(std::string_view name) {
    return Gated([&](ContentsStorage& store) { return store.DeleteSaveData(name); });
}

bool RequestDeleteContents(std::string_view name) {
    return Gated([&](ContentsStorage& store) { return store.DeleteContents(name); });
}

bool RequestContentsInstall(bool flag) {
    return Gated([&](ContentsStorage& store) { return store.ContentsInstall(flag); });
}

bool RequestSaveContentsInfoInstall() {
    return Gated([](ContentsStorage& store) { return store.SaveContentsInfoInstall(); });
}

std::vector<SaveFileEntry>& SaveFileEntryList::Instance() {
    static std::vector<SaveFileEntry> list;
    return list;
}

void SaveFileEntryList::Clear() { std::vector<SaveFileEntry>().swap(Instance()); }

// Sets the bit of the first ending each name contains, then names the set of bits.
SaveFileEntryList::SaveFileSet SaveFileEntryList::Classify() {
    uint32_t bits = 0;
    for (const SaveFileEntry& entry : Instance()) {
        const auto found =
            std::find_if(std::begin(kSaveFileEndings), std::end(kSaveFileEndings),
                         [&](const SaveFileEnding& e) { return entry.name.find(e.ending) != std::string::npos; });
        if (found != std::end(kSaveFileEndings)) bits |= found->bit;
    }
    Clear();
    for (const SaveFileSetBits& set : kSaveFileSets) {
        if (set.bits == bits) return set.set;
    }
    return kOtherFiles;
}

void BeginEnumSaveFiles(std::vector<SaveFileEntry>& list) {
    list.clear();
    ContentsStorage::Instance().RequestEnumerate(&list);
}

}  // namespace application
