// The online services that start-up and shutdown reach, as far as they need them. Each is a
// singleton made on first use; the start-up list makes the account, the match session
// (online_steam_match.h) and the platform notifier (and the online matching of online_matching.h).
#pragma once

#include <atomic>
#include <memory>

#include "online/online_steam_match.h"

namespace application {

// The signed-in account and its online record.
class OnlinePlayAccount {
public:
    static OnlinePlayAccount& Instance();

private:
    OnlinePlayAccount() = default;
};

// Friend invitations, and the lobby named on the command line.
class SteamFriendInvite {
public:
    static SteamFriendInvite& Instance();

    // Set by "+connect_lobby": the requested lobby's data, once it arrives, names the lobby the
    // online menus join.
    bool IsInvitedFromCommandLine() const { return invitedFromCommandLine_.load(std::memory_order_acquire); }
    void SetInvitedFromCommandLine() { invitedFromCommandLine_.store(true, std::memory_order_release); }

private:
    SteamFriendInvite() = default;

    std::atomic<bool> invitedFromCommandLine_{false};
};

// The leaderboard service; start-up runs its first set-up step.
class SteamLeaderboardDetails {
public:
    static SteamLeaderboardDetails& Instance();

    // One set-up step; there are no boards to look up yet.
    void Update() {}

private:
    SteamLeaderboardDetails() = default;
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
