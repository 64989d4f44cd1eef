// Requests that developer tools make of the computer opponents' per-frame driver, which serves
// and clears them.
#pragma once

namespace application {

// While set, the opponents' difficulty is worked out from the settings even when no player takes
// part. Render thread only.
inline bool TestModeAIDifficultyRequest = false;

}  // namespace application
