// The online services of start-up and shutdown, and the match service's shutdown.
#include "online/online_services.h"

namespace application {

OnlinePlayAccount& OnlinePlayAccount::Instance() {
    static OnlinePlayAccount instance;
    return instance;
}

OnlineSteamMatch& OnlineSteamMatch::Instance() {
    static OnlineSteamMatch instance;
    return instance;
}

void OnlineSteamMatch::Shutdown() {
    uint32_t pump = pumpThread_.State();
    if ((pump & vorlin::VrThread::kStarted) && !(pump & vorlin::VrThread::kFinished)) {
        pumpRunning_.store(false, std::memory_order_release);
        pumpThread_.Join();
    }
    LeaveLobby();
    StopGameSync();
    EndSession(peer_);
}

void OnlineSteamMatch::LeaveLobby() {
    if (shim::online::is_lobby_id(lobby_)) lobby_ = 0;
}

void OnlineSteamMatch::StopGameSync() {}

void OnlineSteamMatch::EndSession(shim::online::OnlineId user) {
    if (user == peer_) peer_ = 0;
}

SteamFriendInvite& SteamFriendInvite::Instance() {
    static SteamFriendInvite instance;
    return instance;
}

SteamLeaderboardDetails& SteamLeaderboardDetails::Instance() {
    static SteamLeaderboardDetails instance;
    return instance;
}

PlatformNotify& PlatformNotify::Instance() {
    static PlatformNotify instance;
    return instance;
}

}  // namespace application
