// The pause state. Once per frame, before the scenes advance, the scene manager lets it decide;
// the decision yields the frozen flag (nothing advances this frame) and the hold-running flag
// (a timed hold of some frames is counting down). The scripts' cheat pause and single step, their
// scene-advance lock and the hold frames that fighters' animations ask for all meet here.
#pragma once

#include <cstdint>

#include "core/renderer.h"

namespace application {

// Render thread only. Attached to no hook list: the scene manager calls it directly.
class GamePause : public RendererHook {
public:
    static GamePause& Instance();

    // The decision, with the lockstep of lockstep_state.h; the event is ignored.
    void OnRendererEvent(uint32_t event) override;

    bool IsFrozen() const { return frozen_; }
    bool IsHoldRunning() const { return holdRunning_; }
    // Set for one decision when a hold has just run out.
    bool IsHoldEnded() const { return holdEnded_; }
    bool IsCheatPaused() const { return cheatPause_; }
    bool IsSceneAdvanceLocked() const { return sceneAdvanceLock_; }
    uint32_t GetHoldFrames() const { return holdFrames_; }

    void SetCheatPause(bool paused) { cheatPause_ = paused; }
    // Lets one frame advance during the cheat pause.
    void RequestStep() { stepRequest_ = true; }
    void SetHoldFrames(uint32_t frames) { holdFrames_ = frames; }
    // Clears the cheat pause and the scene-advance lock; a hold still to run goes on unless frozen.
    void Cancel();
    // While locked, holds do not run.
    void SetSceneAdvanceLock(bool locked);

private:
    bool cheatPause_ = false;
    bool frozen_ = false;
    bool stepRequest_ = false;
    bool holdRunning_ = false;
    bool sceneAdvanceLock_ = false;
    uint32_t holdFrames_ = 0;
    bool holdEnded_ = false;
};

}  // namespace application
