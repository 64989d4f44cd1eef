// The owner-settings profile's store and settings map.
#include "save/owner_setting_profile_map.h"

#include "battle/coin_indicator.h"
#include "core/controller_settings.h"
#include "save/contents_storage.h"

namespace application {

ProfileStorage& ProfileStorage::Instance() {
    static ProfileStorage instance;
    return instance;
}

void ProfileStorage::LoadNow() { ContentsStorage::Instance().LoadNow(); }

OwnerSettingProfileMap& OwnerSettingProfileMap::Instance() {
    static OwnerSettingProfileMap instance;
    return instance;
}

void OwnerSettingProfileMap::LoadAtStartup() {
    if (CoinIndicator::Instance().IsAutoSave()) ProfileStorage::Instance().LoadNow();
}

void OwnerSettingProfileMap::Save() {
    if (CoinIndicator::Instance().IsAutoSave()) ControllerSettings::Instance().RequestSave();
}

void OwnerSettingProfileMap::Load() {
    if (CoinIndicator::Instance().IsAutoSave()) ControllerSettings::Instance().RequestLoad();
}

}  // namespace application
