// Requests that developer tools make of the computer opponents' per-frame driver, which serves
// and clears them. Render thread only.
#pragma once

namespace application {

// While raised, the opponents' difficulty is worked out from the settings even when no player
// takes part.
void RequestTestModeAIDifficulty();
bool IsTestModeAIDifficultyRequested();
// The driver served the request.
void ClearTestModeAIDifficultyRequest();

// Asks for every opponent's workspace and actionspace tables in the log at the end of the frame.
void RequestAIDump();
bool IsAIDumpRequested();
void ClearAIDumpRequest();

}  // namespace application
