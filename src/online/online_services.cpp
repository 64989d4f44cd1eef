// The online services of start-up and shutdown.
#include "online/online_services.h"

namespace application {

OnlinePlayAccount& OnlinePlayAccount::Instance() {
    static OnlinePlayAccount instance;
    return instance;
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
