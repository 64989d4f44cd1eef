// Making and removing SDL virtual pads (a game controller or an unmapped joystick) for the input
// tests.
#include "virtual_pad.h"

#include <gtest/gtest.h>

namespace shim::input::test {
namespace {

// SDL hands back the descriptor's userdata here, which is the caller's log; answering 0 reports
// success, so SetControllerRumble answers true.
int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    auto* log = static_cast<RumbleLog*>(userdata);
    ++log->calls;
    log->low = low;
    log->high = high;
    return 0;
}

}  // namespace

int AttachVirtualPad(bool controller, const char* name, RumbleLog* rumble) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The type decides whether SDL_IsGameController accepts the pad, and so whether it can take a
    // controller slot.
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : 3;
    desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_MAX : 12;
    // A controller's D-pad is among its buttons.
    desc.nhats = controller ? 0 : 1;
    desc.name = name ? name : (controller ? "Test Controller" : "Test Stick");
    desc.userdata = rumble;
    // Set only with a log, since RecordRumble writes through userdata unchecked.
    if (rumble) desc.Rumble = RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    // Device indexes shift as pads come and go; the instance id stays.
    return SDL_JoystickGetDeviceInstanceID(index);
}

void DetachVirtualPad(int instance) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
}

void DetachAllVirtualPads() {
    // Runs from the last index down because a removal shifts later ones: counting up with two pads
    // would remove index 0, then stop at 1.
    for (int i = SDL_NumJoysticks() - 1; i >= 0; --i) {
        if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
    }
}

}  // namespace shim::input::test
