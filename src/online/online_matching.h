// The room and match front end as other subsystems see it: side-effect-free queries on whether
// it is busy, hosting, in a game, or stalled waiting for the peer, and leaving the room. Until
// online play is installed the service answers as an offline game: idle, no room, no game.
#pragma once

namespace application {

class OnlineMatching {
public:
    virtual ~OnlineMatching() = default;

    virtual bool IsBusy() const { return false; }
    virtual int GetRoomMemberCount() const { return 0; }
    virtual bool IsInGame() const { return false; }
    // Not busy, in a room and the lockstep game synchronisation runs.
    virtual bool IsGameSync() const { return false; }
    // The lockstep waits for the peer's input on this frame.
    virtual bool IsGameSyncWaitFrame() const { return false; }
    // Leaves the room, whatever is under way.
    virtual void LeaveRoom() {}

    // The installed service, or the offline one.
    static OnlineMatching& Instance();
    // Installs the service (null goes back to the offline one); it must outlive its use.
    static void Install(OnlineMatching* service);
};

}  // namespace application
