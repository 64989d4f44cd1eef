// The pause state's once-a-frame decision: cheat pause and single step, timed holds and the advance
// lock.
#include "core/game_pause.h"

#include "core/lockstep_state.h"

namespace application {

GamePause& GamePause::Instance() {
    static GamePause instance;
    return instance;
}

// The cheat pause freezes the game unless a peer is linked; a lockstep stall keeps the hold as it
// is for the frame.
void GamePause::OnRendererEvent(uint32_t) {
    const LockstepState& lockstep = LockstepState::Slot().Get();
    bool step = stepRequest_ && cheatPause_;
    stepRequest_ = false;
    frozen_ = cheatPause_ && !step && !lockstep.HasPeer();
    if (lockstep.IsWaitingForPeer()) return;

    bool wasRunning = holdRunning_;
    holdRunning_ = holdFrames_ != 0 && !frozen_ && !sceneAdvanceLock_;
    if (holdRunning_) {
        --holdFrames_;
        holdEnded_ = false;
    } else {
        holdEnded_ = wasRunning && holdFrames_ == 0;
    }
}

void GamePause::Cancel() {
    cheatPause_ = false;
    sceneAdvanceLock_ = false;
    holdRunning_ = holdFrames_ != 0 && !frozen_;
}

void GamePause::SetSceneAdvanceLock(bool locked) {
    sceneAdvanceLock_ = locked;
    holdRunning_ = holdFrames_ != 0 && !frozen_ && !locked;
}

}  // namespace application
