// Invitations to a room: the lobby id rule, the friend's invitation and the command line's lobby,
// and the examination of the lobby's data when it arrives.
#include "online/steam_friend_invite.h"

#include <string>
#include <string_view>

#include "base/debug_log.h"
#include "online/online_matching.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::Client;

// ---- The lobby id rule -------------------------------------------------------------------------

// An id's parts: bits 0-31 the account number, 32-51 the instance, 52-55 the kind, 56-63 the realm.
constexpr uint32_t AccountNumber(uint64_t id) { return static_cast<uint32_t>(id); }
constexpr uint32_t Instance(uint64_t id) { return static_cast<uint32_t>(id >> 32) & 0xFFFFF; }
constexpr uint32_t Kind(uint64_t id) { return static_cast<uint32_t>(id >> 52) & 0xF; }
constexpr uint32_t Realm(uint64_t id) { return static_cast<uint32_t>(id >> 56); }

constexpr uint32_t kFirstRealm = 1;
constexpr uint32_t kLastRealm = 4;
constexpr uint32_t kFirstKind = 1;
constexpr uint32_t kLastKind = 10;
constexpr uint32_t kIndividualKind = 1;
constexpr uint32_t kGameServerKind = 3;
constexpr uint32_t kClanKind = 7;
constexpr uint32_t kChatKind = 8;
// The highest instance of an individual's id.
constexpr uint32_t kIndividualInstanceMax = 4;
// The instance flag that makes a chat id a lobby's.
constexpr uint32_t kLobbyInstanceFlag = 0x40000;

// Whether the id is valid at all: its realm and kind known, and what its kind asks of it.
constexpr bool IsValidId(uint64_t id) {
    if (Realm(id) < kFirstRealm || Realm(id) > kLastRealm) return false;
    if (Kind(id) < kFirstKind || Kind(id) > kLastKind) return false;
    switch (Kind(id)) {
        case kIndividualKind:
            return AccountNumber(id) != 0 && Instance(id) <= kIndividualInstanceMax;
        case kClanKind:
            return AccountNumber(id) != 0 && Instance(id) == 0;
        case kGameServerKind:
            return AccountNumber(id) != 0;
        default:
            return true;
    }
}

// One line on standard error for the command line's room that is not taken: `why` says why.
void WarnNotJoined(uint64_t lobby, std::string_view why) {
    vorlin::DebugLog(vorlin::kLogAlways) << "gravnor: +connect_lobby " << std::to_string(lobby) << ": " << why << "\n";
}

// The room front is in a room, idle.
bool IsIdleInRoom(const OnlineMatching& matching) {
    return !matching.IsBusy() && matching.GetRoomMemberCount() > 0 && !matching.IsInGame();
}

}  // namespace

bool IsValidLobbyId(uint64_t id) {
    return IsValidId(id) && Kind(id) == kChatKind && (Instance(id) & kLobbyInstanceFlag) != 0;
}

// ---- The invitation service --------------------------------------------------------------------

// Kept to the end of the process, like the match session: the client it was made on (a test's may
// be among them) need not outlive it.
SteamFriendInvite& SteamFriendInvite::Instance() {
    static SteamFriendInvite& instance = *new SteamFriendInvite(shim::online::default_client());
    return instance;
}

SteamFriendInvite::SteamFriendInvite(Client& client) : client_(client) {
    invited_ = client_.subscribe<shim::online::LobbyInvited>(
        [this](const shim::online::LobbyInvited& event) { OnLobbyInvited(event); });
    lobbyData_ = client_.subscribe<shim::online::LobbyDataChanged>(
        [this](const shim::online::LobbyDataChanged& event) { OnLobbyDataChanged(event); });
}

SteamFriendInvite::~SteamFriendInvite() {
    client_.unsubscribe(invited_);
    client_.unsubscribe(lobbyData_);
}

// An id that is no room's is not asked for.
void SteamFriendInvite::ConnectLobby(uint64_t lobby) {
    if (!IsValidLobbyId(lobby) || !client_.request_lobby_data(lobby)) {
        WarnNotJoined(lobby, kNotARoom);
        return;
    }
    connectPending_ = true;
    requestedLobby_ = lobby;
}

// A friend's invitation asks for the lobby's data, unless the player is playing a match or the
// lobby is not one anybody is in.
void SteamFriendInvite::OnLobbyInvited(const shim::online::LobbyInvited& event) {
    if (!IsValidLobbyId(event.lobby)) return;
    const OnlineMatching& matching = OnlineMatching::Instance();
    if (!matching.IsBusy() && matching.GetRoomMemberCount() > 0 && matching.IsInGame()) return;
    if (client_.member_count(event.lobby) > 0 && client_.member_at(event.lobby, 0) == 0) return;
    joinRequested_ = true;
    requestedLobby_ = event.lobby;
    client_.request_lobby_data(event.lobby);
}

// The asked-for lobby's data: unless it keeps the lobby out of matching, the lobby becomes the
// invited one, after the room the player idles in is left. Any other lobby's data (the player's
// own room's updates among them) is not an answer. The command line's room that is not taken is
// said on standard error, and asked for no more.
void SteamFriendInvite::OnLobbyDataChanged(const shim::online::LobbyDataChanged& event) {
    if (event.lobby != requestedLobby_ || event.subject != event.lobby) return;
    const bool commandLine = connectPending_ && !joinRequested_;
    if (!event.success || invitedLobby_ != 0) {
        if (!commandLine) return;
        connectPending_ = false;
        requestedLobby_ = 0;
        WarnNotJoined(event.lobby, event.success ? kInvitationWaiting : kNoSuchRoom);
        return;
    }
    if (joinRequested_) {
        joinRequested_ = false;
    } else if (!connectPending_) {
        return;
    }
    connectPending_ = false;
    requestedLobby_ = 0;
    if (client_.lobby_data(event.lobby, kMatchingTypeKey) == kNotMatching) {
        if (commandLine) WarnNotJoined(event.lobby, kClosedRoom);
        return;
    }
    OnlineMatching& matching = OnlineMatching::Instance();
    if (IsIdleInRoom(matching)) matching.LeaveRoom();
    invitedLobby_ = event.lobby;
}

}  // namespace application
