// The small online services of start-up, shutdown and the scripts.
#include "online/online_services.h"

#include "shim/online/client.h"

namespace application {

SteamLeaderboardDetails& SteamLeaderboardDetails::Instance() {
    static SteamLeaderboardDetails instance;
    return instance;
}

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
SteamOverlay& SteamOverlay::Instance() {
    static SteamOverlay& instance = *new SteamOverlay(shim::online::default_client());
    return instance;
}

SteamOverlay::SteamOverlay(shim::online::Client& client) : client_(client) {
    changed_ = client_.subscribe<shim::online::OverlayChanged>(
        [this](const shim::online::OverlayChanged& event) { OnOverlayChanged(event); });
}

SteamOverlay::~SteamOverlay() { client_.unsubscribe(changed_); }

// Shown only while active and the overlay is enabled at all.
void SteamOverlay::OnOverlayChanged(const shim::online::OverlayChanged& event) {
    shown_ = event.active && client_.overlay_enabled();
}

PlatformNotify& PlatformNotify::Instance() {
    static PlatformNotify instance;
    return instance;
}

}  // namespace application
