// The save-data store, the storage-device information and the list of save files, as the script
// host asks them. On this platform most answers are fixed: the device is always there and
// ready, installs do nothing. The fields stay open so that the store (and tests) can set them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace application {

// The single save-data store.
class ContentsStorage {
public:
    static ContentsStorage& Instance();

    // Render thread only.
    bool active = false;  // the store is working
    uint64_t installSize = 0;
    int32_t errorStatus = 0;

    // The start-up read of the profile store: the default key tables come back first. With no
    // stored form of the saved data yet there is no file to read after them.
    void LoadNow();
    // 0 while busy, else the status of the stored error.
    int32_t GetStatus() const { return active ? 0 : errorStatus; }
    // Installs answer true and do nothing on this platform.
    bool RequestContentsInstall(std::string_view /*name*/) { return true; }
    bool RequestSaveContentsInfoInstall() { return true; }
    void ExitDialog() {}

private:
    ContentsStorage() = default;
};

// The storage device.
class StorageDeviceInfo {
public:
    static constexpr int32_t kStatusReady = 1;

    static StorageDeviceInfo& Instance();

    // Render thread only.
    uint32_t busy = 0;
    int32_t status = kStatusReady;
    uint32_t neededSize = 0;
    uint32_t replayDataSize = 0;
    uint32_t spaceShortfallKB = 0;  // space still missing for the game data
    bool enabled = true;
    bool stateChanged = false;

    void Select(bool /*flag*/) {}
    int32_t GetStatus() const { return status; }
    bool IsStorageDeviceReady() const { return status == kStatusReady; }
    uint32_t GetGameDataSpaceShortfall() const { return spaceShortfallKB; }
    void Disable() {}
    void Update() { stateChanged = false; }

private:
    StorageDeviceInfo() = default;
};

// The save files found on the device.
class SaveFileEntryList {
public:
    // Bits of the set of found files.
    static constexpr uint32_t kDat = 1;
    static constexpr uint32_t kBin = 2;
    static constexpr uint32_t kInf = 4;

    static SaveFileEntryList& Instance();

    // The bit of a save file's name by its ending; 0 for others.
    static uint32_t Classify(std::string_view name);
    // Starts listing the save files; the store fills the set.
    void BeginEnumSaveFiles() {}

    uint32_t found = 0;  // render thread only

private:
    SaveFileEntryList() = default;
};

// Hands the save's name to the store (callers do so only while auto-save is on); the store does
// nothing with it.
void RequestDeleteSaveData(std::string_view name);

}  // namespace application
