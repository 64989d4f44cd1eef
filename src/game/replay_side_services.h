// The player side's replay answers, from the replay steps. The game's side services build on
// them; a tool that runs a battle without the game installs them as they are.
#pragma once

#include "fighter/player_side_services.h"
#include "save/replay_recording.h"

namespace application {

class ReplaySideServices : public PlayerSideServices {
public:
    bool IsReplayPlaying() const override { return replay_steps::IsReplayPlaying(); }
    bool IsReplayRecording() const override { return replay_steps::IsReplayRecording(); }
    int32_t ReplayRoundTime() const override { return replay_steps::ReplayRoundTime(); }
    void OnReplayPair(bool playback) override { replay_steps::OnReplayPair(playback); }
    void OnBattleStart() override { replay_steps::OnBattleStart(); }
};

}  // namespace application
