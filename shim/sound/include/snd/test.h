// Test controls of the sound kit stand-in.
#pragma once

namespace snd::test {

// Replaces the seeded faults (see GRAVNOR_SOUND_FAULTS in snd/snd.h) with a comma list; an empty
// text clears them. Unknown items are ignored with a log line.
void set_faults(const char* list);

}  // namespace snd::test
