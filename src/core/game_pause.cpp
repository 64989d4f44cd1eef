#include "core/game_pause.h"

#include "online/online_matching.h"

namespace application {

GamePause& GamePause::Instance() {
    static GamePause instance;
    return instance;
}

// The cheat pause freezes the game unless an idle online room has members; a lockstep stall
// keeps the hold as it is for the frame.
void GamePause::OnRendererEvent(uint32_t) {
    const OnlineMatching& online = OnlineMatching::Instance();
    bool step = stepRequest_ && cheatPause_;
    stepRequest_ = false;
    bool busy = online.IsBusy();
    bool inRoom = online.GetRoomMemberCount() != 0;
    frozen_ = cheatPause_ && !step && (busy || !inRoom);
    if (!busy && inRoom && online.IsGameSync() && online.IsGameSyncWaitFrame()) return;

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
