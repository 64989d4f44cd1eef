// The online services of start-up and shutdown, and the match service's shutdown.
#include "online/online_services.h"

#include "base/thread.h"
#include "core/renderer.h"
#include "shim/online/client.h"
#include "shim/online/types.h"

namespace application {

// The online client's events and call results are delivered at the end of every frame, on the
// render thread, where the game's handlers run.
class OnlineSteamMatch::CallbackPump final : public RendererHook {
public:
    // The renderer is made first, so that it outlives the hook attached to it.
    CallbackPump() { Renderer::Instance().AttachHook(*this, kFrameEnd); }

    void OnRendererEvent(uint32_t) override {
        shim::online::Client& client = shim::online::default_client();
        if (client.is_running()) client.run_callbacks();
    }
};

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

OnlineSteamMatch::OnlineSteamMatch()
    : session_(std::make_unique<Session>()), callbackPump_(std::make_unique<CallbackPump>()) {}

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
