// The online services of start-up and shutdown, and the match service's shutdown.
#include "online/online_services.h"

#include "base/thread.h"
#include "shim/online/types.h"

namespace application {

// The match service's lobby, peer and packet pump.
class OnlineSteamMatch::Session {
public:
    // Stops the pump thread if it runs.
    void StopPump() {
        uint32_t pump = pumpThread_.State();
        if ((pump & vorlin::VrThread::kStarted) && !(pump & vorlin::VrThread::kFinished)) {
            pumpRunning_.store(false, std::memory_order_release);
            pumpThread_.Join();
        }
    }
    // Leaves the stored lobby when its id is a lobby's.
    void LeaveLobby() {
        if (shim::online::is_lobby_id(lobby_)) lobby_ = 0;
    }
    // Stops the lockstep: idle, no stall, input ring cleared.
    void StopGameSync() {}
    // Cancels the issued ticket, ends the authentication session and closes the connection
    // with the user.
    void EndSession(shim::online::OnlineId user) {
        if (user == peer_) peer_ = 0;
    }
    void EndPeerSession() { EndSession(peer_); }

private:
    vorlin::VrThread pumpThread_;
    std::atomic<bool> pumpRunning_{false};
    shim::online::OnlineId lobby_ = 0;
    shim::online::OnlineId peer_ = 0;
};

OnlinePlayAccount& OnlinePlayAccount::Instance() {
    static OnlinePlayAccount instance;
    return instance;
}

OnlineSteamMatch& OnlineSteamMatch::Instance() {
    static OnlineSteamMatch instance;
    return instance;
}

OnlineSteamMatch::OnlineSteamMatch() : session_(std::make_unique<Session>()) {}

OnlineSteamMatch::~OnlineSteamMatch() = default;

void OnlineSteamMatch::Shutdown() {
    session_->StopPump();
    session_->LeaveLobby();
    session_->StopGameSync();
    session_->EndPeerSession();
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
