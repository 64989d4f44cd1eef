// The save-data store, the storage device and the list of save files.
#include "save/contents_storage.h"

#include "core/controller_settings.h"

namespace application {
namespace {

// The save files' endings and their bits in the set of found files.
struct SaveFileEnding {
    std::string_view ending;
    uint32_t bit;
};
constexpr SaveFileEnding kSaveFileEndings[] = {
    {".dat", SaveFileEntryList::kDat},
    {".bin", SaveFileEntryList::kBin},
    {".inf", SaveFileEntryList::kInf},
};

}  // namespace

ContentsStorage& ContentsStorage::Instance() {
    static ContentsStorage instance;
    return instance;
}

void ContentsStorage::LoadNow() { ControllerSettings::Instance().SetDefaultKeys(); }

StorageDeviceInfo& StorageDeviceInfo::Instance() {
    static StorageDeviceInfo instance;
    return instance;
}

SaveFileEntryList& SaveFileEntryList::Instance() {
    static SaveFileEntryList instance;
    return instance;
}

uint32_t SaveFileEntryList::Classify(std::string_view name) {
    for (const SaveFileEnding& file : kSaveFileEndings) {
        if (name.ends_with(file.ending)) return file.bit;
    }
    return 0;
}

void RequestDeleteSaveData(std::string_view /*name*/) {}

}  // namespace application
