// The input stand-in driven by SDL virtual pads and injected keys: lists, slots, hot plug, rumble
// and key taps.
#include "shim/input/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "virtual_pad.h"

namespace shim::input {
namespace {

using test::AttachVirtualPad;
using test::DetachVirtualPad;
using test::RumbleLog;

class PadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        TakeDeviceChanges();
    }
    void TearDown() override {
        test::DetachAllVirtualPads();
        Stop();
    }
};

TEST_F(PadTest, ListsTheKeyboardFirstAndTellsControllersFromPlainJoysticks) {
    const int controller = AttachVirtualPad(true);
    const int stick = AttachVirtualPad(false);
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
    const int instance = AttachVirtualPad(true);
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
    const int instance = AttachVirtualPad(false);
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

    DetachVirtualPad(instance);
    Update();
    EXPECT_EQ(pad.Read(state), ReadResult::input_lost);
    EXPECT_EQ(pad.Read(state), ReadResult::not_acquired);
    EXPECT_FALSE(pad.Acquire());
    Joystick gone;
    EXPECT_FALSE(gone.Open(instance));
}

TEST_F(PadTest, HotPlugIsCountedAndControllerSlotsAreReused) {
    const int first = AttachVirtualPad(true);
    const int second = AttachVirtualPad(true);
    Update();
    DeviceChanges changes = TakeDeviceChanges();
    EXPECT_EQ(changes.arrived, 2);
    EXPECT_EQ(changes.removed, 0);
    ControllerState state;
    EXPECT_TRUE(GetControllerState(1, &state));

    DetachVirtualPad(first);
    Update();
    changes = TakeDeviceChanges();
    EXPECT_EQ(changes.arrived, 0);
    EXPECT_EQ(changes.removed, 1);
    EXPECT_FALSE(GetControllerState(0, &state));
    EXPECT_TRUE(GetControllerState(1, &state));

    AttachVirtualPad(true);
    Update();
    EXPECT_TRUE(GetControllerState(0, &state));
    EXPECT_EQ(TakeDeviceChanges().arrived, 1);
    DetachVirtualPad(second);
}

// Frames without any pad do not read pads; a pad plugged in after them, controller or plain
// joystick, is still opened and read from the next update on, also once the last pad has gone.
TEST_F(PadTest, APadPluggedInAfterFramesWithoutPadsIsOpenedAndRead) {
    for (int round = 0; round < 2; ++round) {
        for (int frame = 0; frame < 3; ++frame) Update();
        const int controller = AttachVirtualPad(true);
        Update();
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(controller), SDL_CONTROLLER_BUTTON_START, 1);
        Update();
        ControllerState state;
        ASSERT_TRUE(GetControllerState(0, &state)) << "round " << round;
        EXPECT_EQ(state.buttons, kPadStart) << "round " << round;
        DetachVirtualPad(controller);
        Update();
        EXPECT_FALSE(GetControllerState(0, &state)) << "round " << round;

        for (int frame = 0; frame < 3; ++frame) Update();
        const int stick = AttachVirtualPad(false);
        Update();
        {
            Joystick pad;
            ASSERT_TRUE(pad.Open(stick));
            ASSERT_TRUE(pad.Acquire());
            SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(stick), 3, 1);
            Update();
            JoystickState read;
            ASSERT_EQ(pad.Read(read), ReadResult::ok);
            EXPECT_EQ(read.buttons[3], 0x80) << "round " << round;
        }
        DetachVirtualPad(stick);
        Update();
    }
}

TEST_F(PadTest, RumbleReachesTheControllerInTheSlot) {
    RumbleLog rumble;
    AttachVirtualPad(true, nullptr, &rumble);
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

// Pushes a key event of Enter as the window's event pump would take it.
void PushEnter(Uint32 type, bool repeat = false) {
    SDL_Event event{};
    event.type = type;
    event.key.keysym.scancode = SDL_SCANCODE_RETURN;
    event.key.repeat = repeat ? 1 : 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// A key pressed and let go between two reads (a tap within one frame) shows as held on the next
// read only, for each of the keyboard's readers (the two players' halves read one keyboard); a
// repeat of the key sent while it was held is no press of its own.
TEST_F(PadTest, AKeyTappedBetweenReadsIsSeenOnceByEachReader) {
    constexpr uint8_t kEnterCode = 28;
    Keyboard first, second;
    ASSERT_TRUE(first.Acquire());
    ASSERT_TRUE(second.Acquire());
    PushEnter(SDL_KEYDOWN);
    PushEnter(SDL_KEYUP);
    KeyStateBlock keys;
    for (Keyboard* reader : {&first, &second}) {
        ASSERT_EQ(reader->Read(keys), ReadResult::ok);
        EXPECT_EQ(keys[kEnterCode], 0x80);
        EXPECT_EQ(keys[1], 0);
        ASSERT_EQ(reader->Read(keys), ReadResult::ok);
        EXPECT_EQ(keys[kEnterCode], 0);
    }
    PushEnter(SDL_KEYDOWN, true);
    ASSERT_EQ(first.Read(keys), ReadResult::ok);
    EXPECT_EQ(keys[kEnterCode], 0);
}

// A key pressed is held on every read until its release is taken, whatever repeats come between,
// and reads as let go after it: the state follows the events, not the moment they are read.
TEST_F(PadTest, AKeyIsHeldFromItsPressToItsRelease) {
    constexpr uint8_t kEnterCode = 28;
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.Acquire());
    KeyStateBlock keys;
    PushEnter(SDL_KEYDOWN);
    for (int read = 0; read < 3; ++read) {
        if (read > 0) PushEnter(SDL_KEYDOWN, true);
        ASSERT_EQ(keyboard.Read(keys), ReadResult::ok);
        EXPECT_EQ(keys[kEnterCode], 0x80) << "read " << read;
    }
    PushEnter(SDL_KEYUP);
    ASSERT_EQ(keyboard.Read(keys), ReadResult::ok);
    EXPECT_EQ(keys[kEnterCode], 0);
}

// A reader that starts after a tap does not see it.
TEST_F(PadTest, ATapBeforeTheReaderStartsIsNotItsPress) {
    PushEnter(SDL_KEYDOWN);
    PushEnter(SDL_KEYUP);
    SDL_PumpEvents();
    Keyboard keyboard;
    ASSERT_TRUE(keyboard.Acquire());
    KeyStateBlock keys;
    ASSERT_EQ(keyboard.Read(keys), ReadResult::ok);
    EXPECT_EQ(keys[28], 0);
}

}  // namespace
}  // namespace shim::input
