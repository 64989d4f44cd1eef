// The policies and services that lower layers take from the layers above them: whether a frame
// may skip, the lockstep that the pause and input see, whether pads vibrate, whether command
// tables read their delayed input windows (in replays), which loads the scripts' load cancel
// drops, the key bindings' reach into the scenes and scripts and their file store, the credit
// line's owner settings, the victory scene's fighters, and what closes when the main loop ends.
#pragma once

namespace application {

// Frames may skip while the player's frame-rate setting is 0 ("estimate always") or an online
// game is on.
bool FramesMaySkip();
// The owner setting "Vibration".
bool VibrationEnabled();
// Whether the process scene manager has booted.
bool ScenesBooted();
// Whether a replay plays (the scene mode "replay").
bool ReplayPlaying();
// Installs the policies and services on the process objects of the lower layers.
void InstallLayerPolicies();
// The game's services between the device and the script side: the start-up singletons, the layer
// policies and the scene's and the UI kit's text drawers. The program runs it once at start-up;
// tools that run the game headless run the same.
void InstallGameServices();

}  // namespace application
