// The upload of the current replay.
#include "online/steam_replay_uploader.h"

namespace application {

SteamReplayUploader& SteamReplayUploader::Instance() {
    static SteamReplayUploader instance;
    return instance;
}

}  // namespace application
