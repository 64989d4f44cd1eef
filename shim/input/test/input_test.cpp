#include "shim/input/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace shim::input {
namespace {

struct RumbleLog {
    int calls = 0;
    Uint16 low = 0;
    Uint16 high = 0;
};

int RecordRumble(void* userdata, Uint16 low, Uint16 high) {
    auto* log = static_cast<RumbleLog*>(userdata);
    ++log->calls;
    log->low = low;
    log->high = high;
    return 0;
}

// Attaches a virtual pad: a game controller, or a joystick SDL has no controller mapping for.
int AttachPad(bool controller, RumbleLog* rumble = nullptr) {
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : 3;
    desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_MAX : 12;
    desc.nhats = controller ? 0 : 1;
    desc.name = controller ? "Test Controller" : "Test Stick";
    desc.userdata = rumble;
    if (rumble) desc.Rumble = RecordRumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    return SDL_JoystickGetDeviceInstanceID(index);
}

void DetachPad(int instance) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == instance) SDL_JoystickDetachVirtual(i);
    }
}

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        TakeDeviceChanges();
    }
    void TearDown() override {
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        Stop();
    }
};

TEST_F(PadTest, ListsTheKeyboardFirstAndTellsControllersFromPlainJoysticks) {
    const int controller = AttachPad(true);
    const int stick = AttachPad(false);
    const auto devices = ListDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].device_class, DeviceClass::keyboard);
    for (size_t i = 1; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].device_class, DeviceClass::joystick);
        EXPECT_EQ(devices[i].is_controller, devices[i].instance == controller);
    }
    EXPECT_TRUE(devices[1].instance == stick || devices[2].instance == stick);
}

TEST_F(PadTest, ControllerSlotReportsButtonsSticksAndTriggersWithUpPositive) {
    const int instance = AttachPad(true);
    Update();
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 20000);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Update();

    ControllerState state;
    ASSERT_TRUE(GetControllerState(0, &state));
    EXPECT_EQ(state.buttons, kPadA | kPadLeft);
    EXPECT_EQ(state.left_y, 32767);
    EXPECT_EQ(state.left_x, 20000);
    EXPECT_EQ(state.right_trigger, 255);
    EXPECT_EQ(state.left_trigger, 0);
    EXPECT_FALSE(GetControllerState(1, &state));
    EXPECT_FALSE(GetControllerState(-1, &state));
}

TEST_F(PadTest, JoystickReadsOnlyWhileAcquiredAndScalesAxesHatAndButtons) {
    const int instance = AttachPad(false);
    Joystick pad;
    ASSERT_TRUE(pad.Open(instance));
    JoystickState state;
    EXPECT_EQ(pad.Read(state), ReadResult::not_acquired);
    ASSERT_TRUE(pad.Acquire());

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
    SDL_JoystickSetVirtualAxis(joystick, 0, -32768);
    SDL_JoystickSetVirtualAxis(joystick, 1, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 2, 16384);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick, 11, 1);
    Update();
    ASSERT_EQ(pad.Read(state), ReadResult::ok);
    EXPECT_EQ(state.axes[0], -kAxisRange);
    EXPECT_EQ(state.axes[1], kAxisRange);
    EXPECT_EQ(state.axes[2], 512);
    EXPECT_EQ(state.hat, 4500u);
    EXPECT_EQ(state.buttons[11], 0x80);
    EXPECT_EQ(state.buttons[0], 0);

    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_CENTERED);
    Update();
    ASSERT_EQ(pad.Read(state), ReadResult::ok);
    EXPECT_EQ(state.hat, kHatCentred);

    DetachPad(instance);
    Update();
    EXPECT_EQ(pad.Read(state), ReadResult::input_lost);
    EXPECT_EQ(pad.Read(state), ReadResult::not_acquired);
    EXPECT_FALSE(pad.Acquire());
    Joystick gone;
    EXPECT_FALSE(gone.Open(instance));
}

TEST_F(PadTest, HotPlugIsCountedAndControllerSlotsAreReused) {
    const int first = AttachPad(true);
    const int second = AttachPad(true);
    Update();
    DeviceChanges changes = TakeDeviceChanges();
    EXPECT_EQ(changes.arrived, 2);
    EXPECT_EQ(changes.removed, 0);
    ControllerState state;
    EXPECT_TRUE(GetControllerState(1, &state));

    DetachPad(first);
    Update();
    changes = TakeDeviceChanges();
    EXPECT_EQ(changes.arrived, 0);
    EXPECT_EQ(changes.removed, 1);
    EXPECT_FALSE(GetControllerState(0, &state));
    EXPECT_TRUE(GetControllerState(1, &state));

    AttachPad(true);
    Update();
    EXPECT_TRUE(GetControllerState(0, &state));
    EXPECT_EQ(TakeDeviceChanges().arrived, 1);
    DetachPad(second);
}

TEST_F(PadTest, RumbleReachesTheControllerInTheSlot) {
    RumbleLog rumble;
    AttachPad(true, &rumble);
    Update();
    EXPECT_TRUE(SetControllerRumble(0, 0x1234, 0xFFFF, 100));
    EXPECT_EQ(rumble.calls, 1);
    EXPECT_EQ(rumble.low, 0x1234);
    EXPECT_EQ(rumble.high, 0xFFFF);
    EXPECT_FALSE(SetControllerRumble(2, 1, 1, 100));
}

TEST(KeyboardTest, ReadsTheKeySourceOnlyWhileAcquired) {
    SetKeySource([](KeyStateBlock& keys) { keys[28] = 0x80; });
    Keyboard keyboard;
    KeyStateBlock keys;
    EXPECT_EQ(keyboard.Read(keys), ReadResult::not_acquired);
    ASSERT_TRUE(keyboard.Acquire());
    keys.fill(0x80);
    ASSERT_EQ(keyboard.Read(keys), ReadResult::ok);
    EXPECT_EQ(keys[28], 0x80);
    EXPECT_EQ(keys[1], 0);
    SetKeySource(nullptr);
}

}  // namespace
}  // namespace shim::input
