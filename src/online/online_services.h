// The small online services that start-up, shutdown and the scripts reach: the leaderboards'
// set-up, the overlay's state and the platform's notifications. Each is a singleton made on first
// use; the start-up list makes the online device (online_device.h), the match session
// (online_steam_match.h) and the platform notifier (and the online matching of online_matching.h).
#pragma once

#include "shim/online/types.h"

namespace shim::online {
class Client;
struct OverlayChanged;
}  // namespace shim::online

namespace application {

struct OnlinePlayRecord;

// The leaderboard service; start-up runs its first set-up step.
class SteamLeaderboardDetails {
public:
    static SteamLeaderboardDetails& Instance();

    // One set-up step; there are no boards to look up yet.
    void Update() {}

private:
    SteamLeaderboardDetails() = default;
};

namespace online_detail {

// Asks for the player's own leaderboard entry, which completes the record when it arrives; there
// are no boards yet, so nothing is asked.
inline void SteamGetPlayerEntry(OnlinePlayRecord& /*record*/) {}

}  // namespace online_detail

// Whether the platform's overlay is shown; the game's, on the process's client, is made on first
// use and kept to the end of the process.
class SteamOverlay {
public:
    static SteamOverlay& Instance();

    explicit SteamOverlay(shim::online::Client& client);
    ~SteamOverlay();
    SteamOverlay(const SteamOverlay&) = delete;
    SteamOverlay& operator=(const SteamOverlay&) = delete;

    bool IsShown() const { return shown_; }

private:
    void OnOverlayChanged(const shim::online::OverlayChanged& event);

    shim::online::Client& client_;
    shim::online::SubscriptionId changed_ = 0;
    bool shown_ = false;
};

// Sign-in and system-overlay notifications. The platform's user is signed in for the whole run
// and there is no guest; the overlay's notifications come with online play.
class PlatformNotify {
public:
    static PlatformNotify& Instance();

    bool IsSignedIn(int /*user*/) const { return true; }
    bool IsGuestSignedIn(int /*user*/) const { return false; }
    bool IsSignInChanged(int /*user*/) const { return false; }
    void StartSignInUI(int /*user*/) {}
    bool IsSignInUIBusy() const { return false; }
    bool IsOverlayShown() const { return false; }

private:
    PlatformNotify() = default;
};

}  // namespace application
