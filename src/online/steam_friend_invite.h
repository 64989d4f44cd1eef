// Invitations to a room: a friend's invitation accepted on the platform, or the lobby named on
// the command line ("+connect_lobby"), becomes the invited lobby once that lobby's data arrives
// and says it is open to matching; the scripts see it through the online device and join it.
// Render thread (its events arrive at the frame's end).
#pragma once

#include <cstdint>

#include "shim/online/types.h"

namespace shim::online {
class Client;
struct LobbyDataChanged;
struct LobbyInvited;
}  // namespace shim::online

namespace application {

// A lobby id by the platform's id rule: realm 1 to 4, a known kind, and for a lobby the chat kind
// with the lobby flag in its instance.
bool IsValidLobbyId(uint64_t id);

class SteamFriendInvite {
public:
    // The lobby data whose "0" keeps a lobby out of matching.
    static constexpr const char* kMatchingTypeKey = "matching_type";
    static constexpr const char* kNotMatching = "0";
    // Why the command line's room is not taken.
    static constexpr const char* kNotARoom = "not a room's id";
    static constexpr const char* kNoSuchRoom = "no such room on the online service, or the service does not answer";
    static constexpr const char* kClosedRoom = "a ranked room is joined only by finding it";
    static constexpr const char* kInvitationWaiting = "another invitation waits to be taken";

    // The game's, on the process's client; made on first use and kept to the end of the process.
    static SteamFriendInvite& Instance();

    explicit SteamFriendInvite(shim::online::Client& client);
    ~SteamFriendInvite();
    SteamFriendInvite(const SteamFriendInvite&) = delete;
    SteamFriendInvite& operator=(const SteamFriendInvite&) = delete;

    // The command line's lobby: its data is asked for, and examined when it arrives; an id that is
    // no room's is refused at once.
    void ConnectLobby(uint64_t lobby);
    // The command line's lobby is asked for and its data has not come yet.
    bool IsConnectPending() const { return connectPending_; }
    // The lobby to join; 0 when there is none.
    uint64_t InvitedLobby() const { return invitedLobby_; }
    void Clear() { invitedLobby_ = 0; }
    void SetReady() { invitesReady_ = true; }
    bool IsReady() const { return invitesReady_; }

private:
    void OnLobbyInvited(const shim::online::LobbyInvited& event);
    void OnLobbyDataChanged(const shim::online::LobbyDataChanged& event);

    shim::online::Client& client_;
    shim::online::SubscriptionId invited_ = 0;
    shim::online::SubscriptionId lobbyData_ = 0;
    bool invitesReady_ = false;
    bool joinRequested_ = false;
    bool connectPending_ = false;
    // The lobby whose data was asked for: only its answer is examined.
    uint64_t requestedLobby_ = 0;
    uint64_t invitedLobby_ = 0;
};

}  // namespace application
