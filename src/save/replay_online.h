// What the replay store and its steps read of online play: the room the match is fought in (its
// round-time choice, its members' names), the colour edits the peer sent, the replay that a
// leaderboard download left waiting, and the time of the match's upload decision. The save layer
// owns this interface and its neutral answers (no room, no peer, nothing downloaded, no
// decision); the application installs the online play's answers. Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/installable.h"
#include "save/replay_body.h"

namespace application {

class ReplayOnlineSource {
public:
    virtual ~ReplayOnlineSource();

    // The room's round-time choice ("play_time": 0 45 s, 1 60 s, 2 75 s, 3 99 s, others 60 s):
    // the current room's when it has members, else the first search result's, else the front's
    // default; the neutral answer is the default choice 1.
    virtual int32_t RoomRoundTimeChoice() const { return 1; }
    // The player name of room member 0 or 1 when the front is not busy and the room has that
    // member; empty otherwise.
    virtual std::string RoomMemberName(int /*member*/) const { return {}; }
    // The 24 colour values of the peer's colour edit of the fighter's slot (0..4), unpacked from
    // the peer's player data; nothing without a peer.
    virtual std::optional<std::array<int32_t, kReplayCustomValues>> PeerColourEdit(int32_t /*fighter*/,
                                                                                   int32_t /*slot*/) const {
        return std::nullopt;
    }
    // Takes the downloaded replay that waits (the bytes the upload-file reader hands over: the
    // save time's FILETIME, then the body and what follows it); nothing when none waits.
    virtual std::optional<std::vector<uint8_t>> TakeDownloadedData() { return std::nullopt; }
    // The server time (seconds since 1970) of the match's replay-upload decision; 0 before one.
    virtual uint32_t UploadDecisionTime() const { return 0; }

    // The slot of the installed source (the neutral one until the application installs its own).
    static vorlin::InstallSlot<ReplayOnlineSource>& Slot();
};

}  // namespace application
