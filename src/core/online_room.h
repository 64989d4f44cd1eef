// The online room as this layer sees it: the pause decision and the input of the online users
// ask it every frame, and the frame-skip policy reads it from above. The online matching answers
// it once the layers above install their query; until then there is no room (an offline game).
#pragma once

namespace application {

struct OnlineRoom {
    bool busy = false;  // the matching works on a request
    int memberCount = 0;
    bool inGame = false;
    bool gameSync = false;           // not busy, in a room and the lockstep runs
    bool gameSyncWaitFrame = false;  // the lockstep waits for the peer's input this frame
    // While the lockstep runs: this played frame's input says both players' starting scenes have
    // their files (a scene's first frame waits for it); false on a frame that waits for the peer.
    // Outside a lockstep, true.
    bool sceneFilesAgreed = true;
};

using OnlineRoomQuery = OnlineRoom (*)();

// Installs the query that answers the room (null: no room).
void SetOnlineRoomQuery(OnlineRoomQuery query);
// The room now, from the installed query.
OnlineRoom CurrentOnlineRoom();

}  // namespace application
