// Test controls of the sound kit stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "snd/snd.h"

namespace snd::test {

// Replaces the seeded faults (see GRAVNOR_SOUND_FAULTS in snd/snd.h) with a comma list; an empty
// text clears them. Unknown items are ignored with a log line.
void set_faults(const char* list);

// Recording: while on, every engine call adds one line, written as given with its result, e.g.
// "start ok", "register 3 ok", "post se_coin_in obj=3 -> 17", "post se_none obj=3 -> 0
// unknown-event", "switch music=bgm_title obj=1", "state pause=on", "param volume_parameter_bgm=12
// obj=all ms=0 linear", "bank load Init -> accepted", "bank done Init ok", "render 42",
// "voice start 17 media=903114", "voice end 17", and at the engine's stop its output's count
// of underruns and of starved streams and damaged streamed files: "stop underruns=0 starved=0
// decode-errors=0" (a failed call ends with its result's name).
// take_record answers the lines so far and clears them. GRAVNOR_SOUND_RECORD=<file> appends the
// same lines to a file during whole-game runs.
void record(bool on);
std::vector<std::string> take_record();

// Manual output mode only: mixes `frames` stereo frames (interleaved float32 at the engine's
// rate) into `out` on the caller's thread. The frames mixed are the engine's clock: fades,
// delays, ramps and state transitions count in them. ok; not_started; fail (another output mode).
snd::Result mix(float* out, uint32_t frames);

// True once the bank queue is empty, no transfer is in flight and every read-ahead is full or
// blocked; false after max_ms.
bool settle(uint32_t max_ms = 5000);

}  // namespace snd::test
