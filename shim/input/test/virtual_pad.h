// SDL virtual pads for tests: a game controller, or a joystick SDL has no controller mapping for.
#pragma once

#include <SDL2/SDL.h>

namespace shim::input::test {

struct RumbleLog {
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

// Attaches a pad and answers its instance id; a rumble log, when given, records rumble requests.
// A controller has every controller axis and button; a joystick has 3 axes, 12 buttons and a hat.
int AttachVirtualPad(bool controller, const char* name = nullptr, RumbleLog* rumble = nullptr);
void DetachVirtualPad(int instance);
void DetachAllVirtualPads();

}  // namespace shim::input::test
