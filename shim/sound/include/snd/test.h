// Test controls of the sound kit stand-in.
#pragma once

#include <string>
#include <vector>

namespace snd::test {

// Replaces the seeded faults (see GRAVNOR_SOUND_FAULTS in snd/snd.h) with a comma list; an empty
// text clears them. Unknown items are ignored with a log line.
void set_faults(const char* list);

// Recording: while on, every engine call adds one line, written as given with its result, e.g.
// "start ok", "register 3 ok", "post se_none obj=3 -> 0 unknown-event", "switch music=bgm_title
// obj=1" (a failed call ends with its result's name).
// take_record answers the lines so far and clears them.
void record(bool on);
std::vector<std::string> take_record();

}  // namespace snd::test
