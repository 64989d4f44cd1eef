// Keyboards, joysticks and game controllers read from SDL2: device lists, hot plug, acquiring and
// rumble.
#include "shim/input/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace shim::input {
namespace {

struct ScanCode {
    SDL_Scancode sdl;
    uint8_t code;
};
// SDL's (USB) key positions to PC set-1 scan codes.
constexpr ScanCode kScanCodes[] = {
    {SDL_SCANCODE_ESCAPE, 1},
    {SDL_SCANCODE_1, 2},
    {SDL_SCANCODE_2, 3},
    {SDL_SCANCODE_3, 4},
    {SDL_SCANCODE_4, 5},
    {SDL_SCANCODE_5, 6},
    {SDL_SCANCODE_6, 7},
    {SDL_SCANCODE_7, 8},
    {SDL_SCANCODE_8, 9},
    {SDL_SCANCODE_9, 10},
    {SDL_SCANCODE_0, 11},
    {SDL_SCANCODE_MINUS, 12},
    {SDL_SCANCODE_EQUALS, 13},
    {SDL_SCANCODE_BACKSPACE, 14},
    {SDL_SCANCODE_TAB, 15},
    {SDL_SCANCODE_Q, 16},
    {SDL_SCANCODE_W, 17},
    {SDL_SCANCODE_E, 18},
    {SDL_SCANCODE_R, 19},
    {SDL_SCANCODE_T, 20},
    {SDL_SCANCODE_Y, 21},
    {SDL_SCANCODE_U, 22},
    {SDL_SCANCODE_I, 23},
    {SDL_SCANCODE_O, 24},
    {SDL_SCANCODE_P, 25},
    {SDL_SCANCODE_LEFTBRACKET, 26},
    {SDL_SCANCODE_RIGHTBRACKET, 27},
    {SDL_SCANCODE_RETURN, 28},
    {SDL_SCANCODE_LCTRL, 29},
    {SDL_SCANCODE_A, 30},
    {SDL_SCANCODE_S, 31},
    {SDL_SCANCODE_D, 32},
    {SDL_SCANCODE_F, 33},
    {SDL_SCANCODE_G, 34},
    {SDL_SCANCODE_H, 35},
    {SDL_SCANCODE_J, 36},
    {SDL_SCANCODE_K, 37},
    {SDL_SCANCODE_L, 38},
    {SDL_SCANCODE_SEMICOLON, 39},
    {SDL_SCANCODE_APOSTROPHE, 40},
    {SDL_SCANCODE_GRAVE, 41},
    {SDL_SCANCODE_LSHIFT, 42},
    {SDL_SCANCODE_BACKSLASH, 43},
    {SDL_SCANCODE_Z, 44},
    {SDL_SCANCODE_X, 45},
    {SDL_SCANCODE_C, 46},
    {SDL_SCANCODE_V, 47},
    {SDL_SCANCODE_B, 48},
    {SDL_SCANCODE_N, 49},
    {SDL_SCANCODE_M, 50},
    {SDL_SCANCODE_COMMA, 51},
    {SDL_SCANCODE_PERIOD, 52},
    {SDL_SCANCODE_SLASH, 53},
    {SDL_SCANCODE_RSHIFT, 54},
    {SDL_SCANCODE_KP_MULTIPLY, 55},
    {SDL_SCANCODE_LALT, 56},
    {SDL_SCANCODE_SPACE, 57},
    {SDL_SCANCODE_CAPSLOCK, 58},
    {SDL_SCANCODE_F1, 59},
    {SDL_SCANCODE_F2, 60},
    {SDL_SCANCODE_F3, 61},
    {SDL_SCANCODE_F4, 62},
    {SDL_SCANCODE_F5, 63},
    {SDL_SCANCODE_F6, 64},
    {SDL_SCANCODE_F7, 65},
    {SDL_SCANCODE_F8, 66},
    {SDL_SCANCODE_F9, 67},
    {SDL_SCANCODE_F10, 68},
    {SDL_SCANCODE_NUMLOCKCLEAR, 69},
    {SDL_SCANCODE_SCROLLLOCK, 70},
    {SDL_SCANCODE_KP_7, 71},
    {SDL_SCANCODE_KP_8, 72},
    {SDL_SCANCODE_KP_9, 73},
    {SDL_SCANCODE_KP_MINUS, 74},
    {SDL_SCANCODE_KP_4, 75},
    {SDL_SCANCODE_KP_5, 76},
    {SDL_SCANCODE_KP_6, 77},
    {SDL_SCANCODE_KP_PLUS, 78},
    {SDL_SCANCODE_KP_1, 79},
    {SDL_SCANCODE_KP_2, 80},
    {SDL_SCANCODE_KP_3, 81},
    {SDL_SCANCODE_KP_0, 82},
    {SDL_SCANCODE_KP_PERIOD, 83},
    {SDL_SCANCODE_NONUSBACKSLASH, 86},
    {SDL_SCANCODE_F11, 87},
    {SDL_SCANCODE_F12, 88},
    {SDL_SCANCODE_F13, 100},
    {SDL_SCANCODE_F14, 101},
    {SDL_SCANCODE_F15, 102},
    {SDL_SCANCODE_KP_EQUALS, 141},
    {SDL_SCANCODE_KP_ENTER, 156},
    {SDL_SCANCODE_RCTRL, 157},
    {SDL_SCANCODE_KP_COMMA, 179},
    {SDL_SCANCODE_KP_DIVIDE, 181},
    {SDL_SCANCODE_PRINTSCREEN, 183},
    {SDL_SCANCODE_RALT, 184},
    {SDL_SCANCODE_PAUSE, 197},
    {SDL_SCANCODE_HOME, 199},
    {SDL_SCANCODE_UP, 200},
    {SDL_SCANCODE_PAGEUP, 201},
    {SDL_SCANCODE_LEFT, 203},
    {SDL_SCANCODE_RIGHT, 205},
    {SDL_SCANCODE_END, 207},
    {SDL_SCANCODE_DOWN, 208},
    {SDL_SCANCODE_PAGEDOWN, 209},
    {SDL_SCANCODE_INSERT, 210},
    {SDL_SCANCODE_DELETE, 211},
    {SDL_SCANCODE_LGUI, 219},
    {SDL_SCANCODE_RGUI, 220},
    {SDL_SCANCODE_APPLICATION, 221},
};

// SDL game-controller buttons and the slot button bits they set.
struct ButtonBit {
    SDL_GameControllerButton sdl;
    uint16_t bit;
};
constexpr ButtonBit kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight},
    {SDL_CONTROLLER_BUTTON_START, kPadStart},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
    {SDL_CONTROLLER_BUTTON_A, kPadA},
    {SDL_CONTROLLER_BUTTON_B, kPadB},
    {SDL_CONTROLLER_BUTTON_X, kPadX},
    {SDL_CONTROLLER_BUTTON_Y, kPadY},
};

// Hat positions in hundredths of a degree, clockwise from up.
struct HatAngle {
    uint8_t sdl;
    uint32_t angle;
};
constexpr HatAngle kHatAngles[] = {
    {SDL_HAT_UP, 0},       {SDL_HAT_RIGHTUP, 4500},   {SDL_HAT_RIGHT, 9000}, {SDL_HAT_RIGHTDOWN, 13500},
    {SDL_HAT_DOWN, 18000}, {SDL_HAT_LEFTDOWN, 22500}, {SDL_HAT_LEFT, 27000}, {SDL_HAT_LEFTUP, 31500},
};

constexpr Uint32 kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

bool started = false;
SDL_GameController* controller_slots[kControllerSlots] = {};
std::atomic<int> arrived{0};
std::atomic<int> removed{0};
// A pad came or went since the last Update.
std::atomic<bool> device_changed{false};
// Plain joysticks open through Joystick::Open.
std::atomic<int> open_joysticks{0};
KeySource key_source;
// Presses of each key so far, counted by scan code: a reader that finds a count changed since its
// last read sees the key pressed, so a press and its release within one frame are still seen, by
// every reader, on its next read.
std::atomic<uint32_t> press_counts[SDL_NUM_SCANCODES] = {};
// Whether each key is held, by scan code, as its key events so far say: the same events as the
// press counts, so a reader never sees a key held whose press it has not counted, nor one let go
// while its release is still unread.
std::atomic<bool> held_keys[SDL_NUM_SCANCODES] = {};

// Counts hot-plug whoever takes the events from SDL's queue.
int CountDeviceEvents(void*, SDL_Event* event) {
    if (event->type == SDL_JOYDEVICEADDED) arrived.fetch_add(1);
    if (event->type == SDL_JOYDEVICEREMOVED) removed.fetch_add(1);
    if (event->type == SDL_JOYDEVICEADDED || event->type == SDL_JOYDEVICEREMOVED) device_changed = true;
    return 0;
}

// A game controller in a slot, or a plain joystick, is open.
bool AnyPadOpen() {
    return open_joysticks.load() > 0 ||
           std::any_of(std::begin(controller_slots), std::end(controller_slots), [](auto* c) { return c != nullptr; });
}

// Follows a key's events, on whichever thread pumps SDL's events: a press is counted and holds the
// key, a release lets it go; a repeat of a held key is no press and changes nothing.
int FollowKeyEvents(void*, SDL_Event* event) {
    const bool down = event->type == SDL_KEYDOWN;
    if ((!down && event->type != SDL_KEYUP) || (down && event->key.repeat)) return 0;
    const SDL_Scancode key = event->key.keysym.scancode;
    if (key < 0 || key >= SDL_NUM_SCANCODES) return 0;
    if (down) press_counts[key].fetch_add(1, std::memory_order_release);
    held_keys[key].store(down, std::memory_order_release);
    return 0;
}

// The keys held now, and those pressed since this reader's last read (`seen`: its press counts).
void ReadSdlKeyboard(KeyStateBlock& keys, std::array<uint32_t, 256>& seen) {
    for (const ScanCode& key : kScanCodes) {
        const uint32_t presses = press_counts[key.sdl].load(std::memory_order_acquire);
        const bool pressed = presses != std::exchange(seen[key.code], presses);
        const bool held = held_keys[key.sdl].load(std::memory_order_acquire);
        if (held || pressed) keys[key.code] = 0x80;
    }
}

// Takes the press counts as they are now as seen: presses made before a reader starts are not its.
void SeeEveryPress(std::array<uint32_t, 256>& seen) {
    for (const ScanCode& key : kScanCodes) seen[key.code] = press_counts[key.sdl].load(std::memory_order_relaxed);
}

bool InSlots(SDL_JoystickID instance) {
    for (SDL_GameController* controller : controller_slots) {
        if (controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) == instance) return true;
    }
    return false;
}

// Frees the slots of removed controllers and fills free slots with new ones.
void RefreshControllerSlots() {
    for (SDL_GameController*& controller : controller_slots) {
        if (controller && !SDL_GameControllerGetAttached(controller)) {
            SDL_GameControllerClose(controller);
            controller = nullptr;
        }
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (!SDL_IsGameController(index) || InSlots(SDL_JoystickGetDeviceInstanceID(index))) continue;
        auto* free_slot = std::find(std::begin(controller_slots), std::end(controller_slots), nullptr);
        if (free_slot == std::end(controller_slots)) return;
        *free_slot = SDL_GameControllerOpen(index);
    }
}

// SDL's y axes grow downwards; the slot state's grow upwards.
int16_t FlipStick(Sint16 value) { return static_cast<int16_t>(value == -32768 ? 32767 : -value); }

uint8_t TriggerByte(Sint16 value) { return static_cast<uint8_t>(std::max<int>(0, value) * 255 / 32767); }

SDL_Joystick* FindJoystickIndexAndOpen(int32_t instance) {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (SDL_JoystickGetDeviceInstanceID(index) == instance) return SDL_JoystickOpen(index);
    }
    return nullptr;
}

}  // namespace

bool Start() {
    if (started) return true;
    SDL_SetHintWithPriority(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1", SDL_HINT_DEFAULT);
    if (SDL_InitSubSystem(kSubsystems) != 0) return false;
    SDL_AddEventWatch(CountDeviceEvents, nullptr);
    SDL_AddEventWatch(FollowKeyEvents, nullptr);
    started = true;
    RefreshControllerSlots();
    arrived = 0;
    removed = 0;
    device_changed = false;
    return true;
}

void Stop() {
    if (!started) return;
    for (SDL_GameController*& controller : controller_slots) {
        if (controller) SDL_GameControllerClose(controller);
        controller = nullptr;
    }
    SDL_DelEventWatch(CountDeviceEvents, nullptr);
    SDL_DelEventWatch(FollowKeyEvents, nullptr);
    for (std::atomic<bool>& held : held_keys) held.store(false);
    SDL_QuitSubSystem(kSubsystems);
    started = false;
}

bool IsStarted() { return started; }

// Pad state is this update's while a pad is open. With none open and none come or gone there is
// nothing to read: pads that arrive are found by SDL's event pump on the window's thread, which
// looks for new devices itself, and their arrival marks the next update.
void Update() {
    if (!started) return;
    const bool changed = device_changed.exchange(false);
    if (!changed && !AnyPadOpen()) return;
    SDL_JoystickUpdate();
    if (changed) RefreshControllerSlots();
    // Pad state is polled, so the pads' own events are not needed by anyone.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_JOYBUTTONUP);
    SDL_FlushEvents(SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONUP);
}

DeviceChanges TakeDeviceChanges() { return {arrived.exchange(0), removed.exchange(0)}; }

std::vector<DeviceEntry> ListDevices() {
    std::vector<DeviceEntry> devices;
    devices.push_back({DeviceClass::keyboard, -1, {}, "keyboard", false});
    if (!started) return devices;
    RefreshControllerSlots();
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        DeviceEntry entry;
        entry.device_class = DeviceClass::joystick;
        entry.instance = SDL_JoystickGetDeviceInstanceID(index);
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(index);
        std::memcpy(entry.product.data(), guid.data, entry.product.size());
        const char* name = SDL_JoystickNameForIndex(index);
        entry.name = name ? name : "";
        entry.is_controller = SDL_IsGameController(index);
        devices.push_back(std::move(entry));
    }
    return devices;
}

void SetKeySource(KeySource source) { key_source = std::move(source); }

bool Keyboard::Acquire() {
    if (!acquired_) SeeEveryPress(pressesSeen_);
    acquired_ = true;
    return true;
}

ReadResult Keyboard::Read(KeyStateBlock& keys) const {
    if (!acquired_) return ReadResult::not_acquired;
    keys.fill(0);
    if (key_source) {
        key_source(keys);
    } else {
        ReadSdlKeyboard(keys, pressesSeen_);
    }
    return ReadResult::ok;
}

Joystick::~Joystick() {
    if (!joystick_) return;
    SDL_JoystickClose(static_cast<SDL_Joystick*>(joystick_));
    open_joysticks.fetch_sub(1);
}

bool Joystick::Open(int32_t instance) {
    if (joystick_ || !started) return false;
    joystick_ = FindJoystickIndexAndOpen(instance);
    if (joystick_) open_joysticks.fetch_add(1);
    return joystick_ != nullptr;
}

bool Joystick::Acquire() {
    auto* joystick = static_cast<SDL_Joystick*>(joystick_);
    acquired_ = joystick && SDL_JoystickGetAttached(joystick);
    return acquired_;
}

ReadResult Joystick::Read(JoystickState& state) {
    auto* joystick = static_cast<SDL_Joystick*>(joystick_);
    if (!joystick) return ReadResult::failed;
    if (!acquired_) return ReadResult::not_acquired;
    if (!SDL_JoystickGetAttached(joystick)) {
        acquired_ = false;
        return ReadResult::input_lost;
    }
    state = {};
    const int axes = std::min<int>(SDL_JoystickNumAxes(joystick), static_cast<int>(state.axes.size()));
    for (int i = 0; i < axes; ++i) {
        const int32_t value = SDL_JoystickGetAxis(joystick, i) * kAxisRange / 32767;
        state.axes[i] = std::clamp(value, -kAxisRange, kAxisRange);
    }
    if (SDL_JoystickNumHats(joystick) > 0) {
        const Uint8 hat = SDL_JoystickGetHat(joystick, 0);
        for (const HatAngle& position : kHatAngles) {
            if (position.sdl == hat) state.hat = position.angle;
        }
    }
    const int buttons = std::min<int>(SDL_JoystickNumButtons(joystick), static_cast<int>(state.buttons.size()));
    for (int i = 0; i < buttons; ++i) state.buttons[i] = SDL_JoystickGetButton(joystick, i) ? 0x80 : 0;
    return ReadResult::ok;
}

bool GetControllerState(int slot, ControllerState* state) {
    if (slot < 0 || slot >= kControllerSlots || !state) return false;
    SDL_GameController* controller = controller_slots[slot];
    if (!controller || !SDL_GameControllerGetAttached(controller)) return false;
    *state = {};
    for (const ButtonBit& button : kControllerButtons) {
        if (SDL_GameControllerGetButton(controller, button.sdl)) state->buttons |= button.bit;
    }
    state->left_trigger = TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state->right_trigger = TriggerByte(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state->left_x = static_cast<int16_t>(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX));
    state->left_y = FlipStick(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY));
    state->right_x = static_cast<int16_t>(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTX));
    state->right_y = FlipStick(SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

bool SetControllerRumble(int slot, uint16_t low, uint16_t high, uint32_t duration_ms) {
    if (slot < 0 || slot >= kControllerSlots || !controller_slots[slot]) return false;
    return SDL_GameControllerRumble(controller_slots[slot], low, high, duration_ms) == 0;
}

}  // namespace shim::input
