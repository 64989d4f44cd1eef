// The replay store's index in the progress file. No replays are stored yet: the index is empty,
// so it adds no keys and takes none.
#include "save/replay_manager.h"

namespace application {

ReplayManager& ReplayManager::Instance() {
    static ReplayManager instance;
    return instance;
}

void ReplayManager::StoreIndex(SettingMap* /*settings*/) const {}

void ReplayManager::LoadIndex(const SettingMap& /*settings*/) {}

}  // namespace application
