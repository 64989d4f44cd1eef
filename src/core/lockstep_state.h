// The input lockstep that plays a game with a peer, as the pause, the users' input, the scenes'
// start, the fighters and the battle's clock ask of it every frame. The application answers it
// from the layers above; until it installs its answer there is no peer (a game played alone).
#pragma once

#include "base/installable.h"

namespace application {

class LockstepState {
public:
    virtual ~LockstepState();

    // A peer is linked, and the link is settled (at work on no request).
    virtual bool HasPeer() const { return false; }
    // A game with the linked peer is under way.
    virtual bool IsPeerGameOn() const { return false; }
    // The input lockstep runs with the linked peer.
    virtual bool IsRunning() const { return false; }
    // The running lockstep waits for the peer's input: this frame is not played.
    virtual bool IsWaitingForPeer() const { return false; }
    // While the lockstep runs: this played frame's input says both players' starting scenes have
    // their files (a scene's first frame waits for it); false on a frame that waits for the peer.
    // Outside a lockstep, true.
    virtual bool AreSceneFilesAgreed() const { return true; }

    // The slot of the installed answer (the neutral one until the application installs its own).
    static vorlin::InstallSlot<LockstepState>& Slot();
};

}  // namespace application
