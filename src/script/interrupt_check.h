// Stopping the game's scripts once the game is ending: the switch, and what a stopped script
// fails with.
#pragma once

namespace application {

// The game is ending: every script that runs from now on stops at its next instruction check
// with the error kScriptsInterruptedMessage, so that a script stuck in a loop cannot keep the
// render thread from ending. Each Lua universe checks every kInterruptCheckInstructions
// instructions outside a bounded run (chunk_limits.h), more often inside one;
// SetScriptsInterrupted(false) lets scripts run again (a new run of the game).
inline constexpr int kInterruptCheckInstructions = 100000;
inline constexpr const char* kScriptsInterruptedMessage = "script interrupted: the game is ending";
void SetScriptsInterrupted(bool interrupted);
bool ScriptsInterrupted();

// Whether the failure of a script or a data file goes unsaid: once the game is ending, a script
// that runs stops at its next check, and what it then leaves undone is no fault of its file. Every
// reporter of such a failure asks this before it says anything.
bool FailuresUnsaid();

}  // namespace application
