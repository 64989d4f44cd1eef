// Test controls of the video stand-in.
#pragma once

#include "vid/vid.h"

namespace vid::test {

// Moves a manual-clock player's position on by `seconds` while it runs (a paused or stopped
// player holds; the position stops at the end), then waits (at most 5 s) until its decode thread
// has caught up with the new position, so that a test steps frame-exactly. Ignored for an
// automatic clock.
void advance(Player* player, double seconds);

// Replaces the seeded faults (see GRAVNOR_VIDEO_FAULTS in vid/vid.h) with a comma list; an empty
// text clears them. Items: "open" (every open answers bad_file), "decode=<n>" (the n-th video
// packet a player reads, counting from 1, is bad: skipped and counted). Unknown items are ignored
// with a log line.
void set_faults(const char* list);

}  // namespace vid::test
