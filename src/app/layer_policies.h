// The policies that the frame loop and the pause take from the layers above them: whether a frame
// may skip, what the pause sees of the online room, and what closes when the main loop ends.
#pragma once

#include "core/game_pause.h"

namespace application {

// Frames may skip while the player's frame-rate setting is 0 ("estimate always") or an online
// game is on.
bool FramesMaySkip();
// The online matching's room, as the pause decision reads it.
GamePause::OnlineRoom MatchingRoom();
// Installs the policies on the process renderer and pause.
void InstallLayerPolicies();

}  // namespace application
