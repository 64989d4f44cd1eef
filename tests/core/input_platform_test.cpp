// The platform input root on SDL virtual pads: keyboard tables, pad kinds and bits, hot plug and
// slots.
#include "core/input_platform_local.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "virtual_pad.h"

namespace application::platform {
namespace {

// Device bits of the bindable actions used here.
constexpr uint32_t kUp = 0x200, kDown = 0x800, kLeft = 0x400, kRight = 0x100, kLp = 0x4, kLk = 0x1;

// Scan codes held on the test keyboard.
std::vector<uint8_t> held_keys;

using shim::input::test::AttachVirtualPad;
using shim::input::test::DetachVirtualPad;

// The cases feed virtual pads and a replaced key source into an InputRootImpl, poll it, and read
// back bits, device kinds and binding slots. Pads attached before MakeRoot() are picked up by it;
// later ones need OnDeviceArrival(). The held keys and the bindings are read again at later polls,
// so a case changes them and calls Frames() once more. This helper turns the instance id of an
// attached pad into the SDL handle that moves its axes, hats and buttons.
SDL_Joystick* Stick(int instance) { return SDL_JoystickFromInstanceID(instance); }

class PlatformInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shim::input::Start());
        // The lambda reads the held keys at each call, so a case only has to assign the vector.
        shim::input::SetKeySource([](shim::input::KeyStateBlock& keys) {
            for (uint8_t code : held_keys) keys[code] = 0x80;
        });
        held_keys.clear();
        bindings_.SetDefaultKeys();
    }
    void TearDown() override {
        // The root goes first, while the shim it works on is still running. The key source and the
        // pads belong to the process, not the fixture, and would carry over into the next case if
        // left in place.
        root_.reset();
        shim::input::SetKeySource(nullptr);
        shim::input::test::DetachAllVirtualPads();
        shim::input::Stop();
    }

    // Makes the root over the pads attached so far.
    InputRootImpl& MakeRoot(AcquirePoster poster = nullptr) {
        root_ = std::make_unique<InputRootImpl>(bindings_, std::move(poster));
        return *root_;
    }
    // Valid only after MakeRoot(), and only as long as that root lives.
    InputNodeImpl& Node() { return *root_->Node(); }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) root_->Poll();
    }
    uint32_t Bits(int user) { return Node().Buttons(user); }

    ControllerSettings bindings_;
    std::unique_ptr<InputRootImpl> root_;
};

TEST_F(PlatformInputTest, KeyboardServesBothUsersWithTheirOwnTables) {
    MakeRoot();
    // A new root has to be polled once before it can be ready, even with only keyboards.
    EXPECT_EQ(root_->State(), kInputRootNotReady);
    Frames();
    EXPECT_EQ(root_->State(), kInputRootReady);
    EXPECT_TRUE(root_->IsReady());
    // Both players are users of node 0, so there is no second node.
    EXPECT_FALSE(root_->GetNode(1));
    EXPECT_EQ(Node().UserCount(), 2);
    EXPECT_EQ(bindings_.SlotAt(ControllerSettings::kKeyboardPlayer2).deviceName, u"keyboard");

    held_keys = {200, 49};  // Up arrow (player 1's up), N (player 2's down)
    Frames();
    EXPECT_EQ(Bits(0), kUp);
    EXPECT_EQ(Bits(1), kDown);
    for (int user : {0, 1}) {
        EXPECT_EQ(Node().DeviceKind(user), kInputDeviceKeyboard);
        EXPECT_TRUE(Node().IsConnected(user));
    }
    EXPECT_EQ(Node().LastInputCode(0, kInputDeviceKeyboard), 200);
    ASSERT_NE(Node().KeyStates(0, kInputDeviceKeyboard), nullptr);
    // The key block is the whole keyboard, not filtered by the user's table: user 0 also sees key
    // 49, which is bound for player 2.
    EXPECT_EQ(Node().KeyStates(0, kInputDeviceKeyboard)[49], 0x80);

    // Enter and Escape are fixed bits; a key bound to two actions gives both.
    bindings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes[8] = 8;  // battle_lk on battle_lp's key
    held_keys = {28, 1, 8};
    Frames();
    EXPECT_EQ(Bits(0), 0x1000u | kDeviceBitEnter | kDeviceBitEscape | kLp | kLk);
    // Player 2 has the same keys down and gets just the two fixed bits, so 0x1000 comes from
    // player 1's table.
    EXPECT_EQ(Bits(1), kDeviceBitEnter | kDeviceBitEscape);
}

TEST_F(PlatformInputTest, PadKindsComeFromTheVirtualPadsAndControllersAreNeverListedTwice) {
    AttachVirtualPad(true);
    AttachVirtualPad(false);
    MakeRoot();
    Frames(2);
    ASSERT_EQ(Node().Pads().size(), 2u);
    // The controller was attached first, yet the joystick leads the list. List order, not attach
    // order, decides which player a pad serves.
    EXPECT_EQ(Node().Pads()[0]->Kind(), kInputDeviceJoystickPad);
    EXPECT_EQ(Node().Pads()[1]->Kind(), kInputDeviceControllerPad);
    EXPECT_EQ(Node().DeviceKind(0), kInputDeviceJoystickPad);
    EXPECT_EQ(Node().DeviceKind(1), kInputDeviceControllerPad);
    EXPECT_EQ(bindings_.SlotAt(ControllerSettings::kPadPlayer1).deviceName, u"Test Stick");
    EXPECT_EQ(bindings_.SlotAt(ControllerSettings::kPadPlayer2).kind, kInputDeviceControllerPad);
    // A controller's slot gets this fixed name, while a joystick's slot keeps the name of the
    // device.
    EXPECT_EQ(bindings_.SlotAt(ControllerSettings::kPadPlayer2).deviceName, u"xinput");

    // A second enumeration adds nothing.
    root_->OnDeviceArrival();
    EXPECT_EQ(Node().Pads().size(), 2u);
}

TEST_F(PlatformInputTest, JoystickBitsFollowHatAxesAndButtons) {
    const int instance = AttachVirtualPad(false);
    MakeRoot();
    Frames();
    SDL_Joystick* stick = Stick(instance);
    // Raw axis values are scaled down by 32: 16384 / 32 = 512 still counts as rest, 16416 / 32 =
    // 513 is a direction, and -19200 / 32 gives the -600 of the Z row. A last code of -1 means
    // that nothing is pressed.
    const struct {
        Sint16 x, y, z;
        Uint8 hat;
        int button;
        uint32_t bits;
        int lastCode;
    } kCases[] = {
        {0, 0, 0, SDL_HAT_RIGHTUP, -1, kUp | kRight, 35},
        {-32768, 0, 0, SDL_HAT_RIGHTUP, -1, kUp, 35},     // left and right cancel
        {16384, 0, 0, SDL_HAT_CENTERED, -1, 0, -1},       // exactly 512
        {16416, 0, 0, SDL_HAT_CENTERED, -1, kRight, 35},  // 513
        {0, 32767, 0, SDL_HAT_CENTERED, -1, kDown, 33},
        {0, 0, -19200, SDL_HAT_CENTERED, -1, 0x80, 37},  // Z axis at -600: fixed bit
        {0, 0, 19200, SDL_HAT_CENTERED, -1, 0x40, 36},
        {0, 0, 0, SDL_HAT_CENTERED, 9, 0x1000, 9},  // start
        {0, 0, 0, SDL_HAT_LEFTDOWN, 0, kLeft | kDown | kLp, 0},
    };
    for (const auto& c : kCases) {
        SDL_JoystickSetVirtualAxis(stick, 0, c.x);
        SDL_JoystickSetVirtualAxis(stick, 1, c.y);
        SDL_JoystickSetVirtualAxis(stick, 2, c.z);
        SDL_JoystickSetVirtualHat(stick, 0, c.hat);
        // The stick keeps its state between rows, so all twelve buttons are written to release the
        // one from the row before.
        for (int b = 0; b < 12; ++b) SDL_JoystickSetVirtualButton(stick, b, b == c.button);
        Frames();
        EXPECT_EQ(Bits(0), c.bits) << c.x << " " << c.y << " " << c.z << " hat " << int{c.hat};
        // The last code does not follow the bits exactly. In the second row right is cancelled out
        // of the bits but still reported as 35, and in the last row button 0 wins over the hat's
        // directions.
        EXPECT_EQ(Node().LastInputCode(0, kInputDeviceJoystickPad), c.lastCode);
    }

    // A button bound to two actions gives only the first action's bit.
    bindings_.SlotAt(ControllerSettings::kPadPlayer1).codes[8] = 0;  // battle_lk on battle_lp's button
    // Only the hat is centred: button 0 is still held from the last row, so the poll sees that
    // button alone. A key bound twice gives both bits, unlike this button.
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_CENTERED);
    Frames();
    EXPECT_EQ(Bits(0), kLp);
}

TEST_F(PlatformInputTest, ControllerBitsFollowButtonsStickAndTriggers) {
    const int instance = AttachVirtualPad(true);
    MakeRoot();
    Frames();
    SDL_Joystick* stick = Stick(instance);
    // Trigger values are raw: -32768 at rest, mapped by SDL onto 0..255 for the slot state.
    constexpr Sint16 kRest = -32768, kTrigger30 = -24968, kTrigger31 = -24700;
    // The stick counts from 7850 on, in both directions. A trigger counts from 31 of 255: -24968
    // lies 7800 steps above rest, and 7800 * 255 / 65535 is about 30, while -24700 lies 8068 steps
    // above it, about 31.
    const struct {
        Sint16 x, y, left_trigger, right_trigger;
        SDL_GameControllerButton button;
        uint32_t bits;
    } kCases[] = {
        {7849, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_INVALID, 0},
        {7850, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_INVALID, kRight},
        {-7850, -7850, kRest, kRest, SDL_CONTROLLER_BUTTON_INVALID, kLeft | kUp},  // SDL's y grows downwards
        {0, 7850, kRest, kRest, SDL_CONTROLLER_BUTTON_INVALID, kDown},
        {7850, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0},  // cancelled
        {0, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_X, kLp},
        {0, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_START, 0x1000},
        {0, 0, kTrigger30, kRest, SDL_CONTROLLER_BUTTON_INVALID, 0},
        {0, 0, kTrigger31, kRest, SDL_CONTROLLER_BUTTON_INVALID, 0x40},  // left trigger: battle_lk + battle_hk
        {0, 0, kRest, 32767, SDL_CONTROLLER_BUTTON_INVALID, 0x80},       // right trigger: battle_hp + battle_hk
        {0, 0, kRest, kRest, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x20},
    };
    for (const auto& c : kCases) {
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTX, c.x);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_LEFTY, c.y);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, c.left_trigger);
        SDL_JoystickSetVirtualAxis(stick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, c.right_trigger);
        // The invalid button is -1 and equals no index, so those rows release all buttons.
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) SDL_JoystickSetVirtualButton(stick, b, b == c.button);
        Frames();
        EXPECT_EQ(Bits(0), c.bits) << c.x << " " << c.y << " " << c.left_trigger << " " << c.right_trigger;
    }
}

TEST_F(PlatformInputTest, AHeldKeyHidesThePadForTheFrame) {
    const int instance = AttachVirtualPad(true);
    MakeRoot();
    // A raw trigger value of 0 means about half pressed, roughly 127 of 255, and would add trigger
    // bits. Both triggers are therefore put at rest before the button is tested.
    SDL_JoystickSetVirtualAxis(Stick(instance), SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(Stick(instance), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickSetVirtualButton(Stick(instance), SDL_CONTROLLER_BUTTON_A, 1);
    Frames();
    EXPECT_EQ(Bits(0), kLk);
    EXPECT_EQ(Node().DeviceKind(0), kInputDeviceControllerPad);
    held_keys = {200};
    Frames();
    // The pad's A button is still down, but its bit is missing: a held key replaces the pad's bits
    // and does not merge with them. The reported device kind switches along with them.
    EXPECT_EQ(Bits(0), kUp);
    EXPECT_EQ(Node().DeviceKind(0), kInputDeviceKeyboard);
    EXPECT_EQ(Bits(1), 0u);  // player 2's keyboard holds nothing and has no pad
}

TEST_F(PlatformInputTest, HotPlugAddsAndRemovesPadsAndMovesTheSecondPadsBindings) {
    MakeRoot();
    Frames();
    shim::input::Update();
    // The result is dropped on purpose. Changes left over from before, such as pads detached at
    // the end of another case, would otherwise mix with the arrivals checked below.
    TakeInputDeviceChanges();
    const int first = AttachVirtualPad(true);
    const int second = AttachVirtualPad(false, "Second Stick");
    Frames();
    InputDeviceChanges changes = TakeInputDeviceChanges();
    ASSERT_TRUE(changes.arrived);
    EXPECT_FALSE(changes.removed);
    // The changes say only that something arrived or left; this call is what brings the new pads
    // into the list.
    root_->OnDeviceArrival();
    ASSERT_EQ(Node().Pads().size(), 2u);
    // Marks the second pad's slot, so that the check after the removal can tell its bindings from
    // those of the first pad.
    bindings_.SlotAt(ControllerSettings::kPadPlayer2).codes[0] = 11;

    // A third pad waits while two are connected.
    const int third = AttachVirtualPad(false, "Third Stick");
    Frames();
    root_->OnDeviceArrival();
    EXPECT_EQ(Node().Pads().size(), 2u);

    // Finds the instance behind list entry 0, which need not be the pad attached first: if the
    // entry is a joystick, it is the second one attached.
    const int pad0 = Node().Pads()[0]->Kind() == kInputDeviceJoystickPad ? second : first;
    DetachVirtualPad(pad0);
    Frames();
    changes = TakeInputDeviceChanges();
    EXPECT_TRUE(changes.removed);
    // The remaining pad moves down to player 0 and takes its slot along: the 11 set for player 2
    // must turn up under player 1, with the player index rewritten to 0.
    root_->OnDeviceRemoval();
    ASSERT_EQ(Node().Pads().size(), 1u);
    EXPECT_EQ(Node().Pads()[0]->PlayerIndex(), 0);
    const BindingSlot& moved = bindings_.SlotAt(ControllerSettings::kPadPlayer1);
    EXPECT_EQ(moved.codes[0], 11);
    EXPECT_EQ(moved.playerIndex, 0);
    EXPECT_EQ(moved.deviceName, Node().Pads()[0]->Name());

    // A removal does not look for waiting pads: the list stayed at one entry until this arrival
    // call, which lets the third pad in as player 1.
    root_->OnDeviceArrival();
    ASSERT_EQ(Node().Pads().size(), 2u);
    EXPECT_EQ(Node().Pads()[1]->Name(), u"Third Stick");
    EXPECT_EQ(Node().Pads()[1]->PlayerIndex(), 1);
    DetachVirtualPad(third);
}

TEST_F(PlatformInputTest, ANewPadTakesOverTheEntryOfALostOneWithoutDisturbingTheOtherSlot) {
    const int lost = AttachVirtualPad(false, "Lost Stick");
    AttachVirtualPad(true);
    MakeRoot();
    Frames();
    ASSERT_EQ(Node().Pads().size(), 2u);
    // The case needs the lost pad to be entry 0, so it checks the list order before going on.
    ASSERT_EQ(Node().Pads()[0]->Name(), u"Lost Stick");
    DetachVirtualPad(lost);
    Frames(2);  // the entry reports not connected; no removal event has been handled yet
    AttachVirtualPad(false, "New Stick");
    // The lost pad is still listed at this point, so the arrival has to reuse its entry. Treating
    // the list as full would keep the new pad out, and dropping the entry first would shift the
    // other pad to player 0.
    root_->OnDeviceArrival();

    ASSERT_EQ(Node().Pads().size(), 2u);
    EXPECT_EQ(Node().Pads()[0]->Name(), u"New Stick");
    const BindingSlot& first = bindings_.SlotAt(ControllerSettings::kPadPlayer1);
    EXPECT_EQ(first.deviceName, u"New Stick");
    EXPECT_EQ(first.kind, kInputDeviceJoystickPad);
    EXPECT_EQ(first.playerIndex, 0);
    const BindingSlot& second = bindings_.SlotAt(ControllerSettings::kPadPlayer2);
    EXPECT_EQ(second.deviceName, u"xinput");
    EXPECT_EQ(second.playerIndex, 1);
    // The second slot still has the default codes and index 1, so nothing was moved into or out of
    // it.
    EXPECT_EQ(second.codes, ControllerSettings::kPadDefaults);
}

TEST_F(PlatformInputTest, BothPadsLeavingAtOnceEmptyBothPadSlots) {
    const int first = AttachVirtualPad(true);
    const int second = AttachVirtualPad(false);
    MakeRoot();
    Frames();
    ASSERT_EQ(Node().Pads().size(), 2u);
    DetachVirtualPad(first);
    DetachVirtualPad(second);
    Frames();
    // One event covers both losses. When entry 0 goes, the other pad may move into its place, so
    // the handling must still notice that this one is gone too.
    root_->OnDeviceRemoval();
    EXPECT_TRUE(Node().Pads().empty());
    for (auto slot : {ControllerSettings::kPadPlayer1, ControllerSettings::kPadPlayer2}) {
        // A slot whose bindings were moved has to be emptied as well, or player 1 would keep the
        // name and kind of a pad that has left.
        EXPECT_EQ(bindings_.SlotAt(slot).kind, kInputDeviceNone);
        EXPECT_TRUE(bindings_.SlotAt(slot).deviceName.empty());
    }
    EXPECT_EQ(Node().DeviceKind(0), kInputDeviceKeyboard);
}

TEST_F(PlatformInputTest, QueuedAcquiresWaitForTheQueueAndOutliveTheirDevice) {
    const int instance = AttachVirtualPad(false);
    std::vector<std::unique_ptr<InputDeviceAcquire>> queue;
    // The lambda refers to the local queue, while the root lives on until TearDown(). Nothing may
    // poll the root once the test body has returned.
    MakeRoot([&](std::unique_ptr<InputDeviceAcquire> call) { queue.push_back(std::move(call)); });
    // No queued call has run yet, so each poll posts again for all three devices: 3 * 3 = 9.
    Frames(3);
    EXPECT_EQ(root_->State(), kInputRootNotReady);  // the pad has never been acquired
    EXPECT_EQ(queue.size(), 9u);                    // one per failing poll: pad and two keyboards
    // Three calls are queued for each device, so an acquire must cope with one that is already
    // acquired.
    for (auto& call : queue) call->Call();
    queue.clear();
    Frames();
    EXPECT_EQ(root_->State(), kInputRootReady);

    // Lost pad: the queued acquire finds no device once the pad is gone, and a pad that has gone
    // does not keep a new root from becoming ready.
    DetachVirtualPad(instance);
    // Polling the detached pad fails and queues new acquires, but the root stays ready.
    Frames(2);
    EXPECT_FALSE(queue.empty());
    EXPECT_EQ(root_->State(), kInputRootReady);
    root_->OnDeviceRemoval();
    EXPECT_TRUE(Node().Pads().empty());
    // These calls run after their pad has left the list, so an acquire must not count on its
    // device still being there.
    for (auto& call : queue) call->Call();
}

}  // namespace
}  // namespace application::platform
