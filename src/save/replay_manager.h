// The replay store's index as the progress file carries it: the store adds its index keys to the
// progress file's settings and rebuilds its index from them. Render thread only.
#pragma once

#include "core/setting_record.h"

namespace application {

class ReplayManager {
public:
    static ReplayManager& Instance();

    ReplayManager(const ReplayManager&) = delete;
    ReplayManager& operator=(const ReplayManager&) = delete;

    // Adds the index keys of the stored replays to the settings.
    void StoreIndex(SettingMap* settings) const;
    // Rebuilds the index from the settings' index keys.
    void LoadIndex(const SettingMap& settings);

private:
    ReplayManager() = default;
};

}  // namespace application
