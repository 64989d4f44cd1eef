// A lockstep whose answers the test sets, for tests of what waits for or follows a game played with
// a peer: installed while it lives (no peer until the test says otherwise), the neutral one after.
#pragma once

#include "core/lockstep_state.h"

namespace gravnor_test {

class FakeLockstep final : public application::LockstepState {
public:
    FakeLockstep() { Slot().Install(this); }
    ~FakeLockstep() override { Slot().Install(nullptr); }
    FakeLockstep(const FakeLockstep&) = delete;
    FakeLockstep& operator=(const FakeLockstep&) = delete;

    bool HasPeer() const override { return hasPeer; }
    bool IsPeerGameOn() const override { return peerGameOn; }
    bool IsRunning() const override { return running; }
    bool IsWaitingForPeer() const override { return waitingForPeer; }
    bool AreSceneFilesAgreed() const override { return sceneFilesAgreed; }

    // A game with a linked peer whose lockstep runs, this frame waiting for the peer's input or not.
    void Run(bool waiting = false) {
        hasPeer = peerGameOn = running = true;
        waitingForPeer = waiting;
    }
    // No peer: a game played alone.
    void Stop() {
        hasPeer = peerGameOn = running = waitingForPeer = false;
        sceneFilesAgreed = true;
    }

    bool hasPeer = false;
    bool peerGameOn = false;
    bool running = false;
    bool waitingForPeer = false;
    bool sceneFilesAgreed = true;
};

}  // namespace gravnor_test
