// Keyboards and game pads on SDL2, offered the way the game reads its devices: a keyboard that
// yields a block of 256 scan-code states, joysticks without a controller mapping read as raw axes,
// hat and buttons after an explicit acquire, and game controllers in four fixed slots read as a
// button word, sticks and triggers, with rumble. Hot-plug is counted and taken once per frame.
// One thread uses the pads (the game's render thread).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace shim::input {

// Starts the joystick and game-controller subsystems; false when they are unavailable. Pads are
// read in the background, whether or not a window has the focus.
bool Start();
// Closes every device and stops the subsystems.
void Stop();
bool IsStarted();

// Reads the pads, opens newly attached game controllers into free slots and closes removed ones;
// with no pad open and none attached or removed since the last call there is nothing to do.
// Call once per frame before reading devices.
void Update();

// Devices attached and removed since the last call.
struct DeviceChanges {
    int arrived = 0;
    int removed = 0;
};
DeviceChanges TakeDeviceChanges();

// One attached device. The system keyboard is always listed first. Listing also puts newly
// attached game controllers into free slots.
enum class DeviceClass { keyboard, joystick };
struct DeviceEntry {
    DeviceClass device_class = DeviceClass::keyboard;
    int32_t instance = -1;                 // unique for one attachment of a joystick
    std::array<uint8_t, 16> product = {};  // the same for every pad of one model
    std::string name;
    bool is_controller = false;  // the joystick is read as a game controller (slot API)
};
std::vector<DeviceEntry> ListDevices();

enum class ReadResult { ok, not_acquired, input_lost, failed };

// The keys as scan codes of the PC keyboard's set 1 (extended keys at 0x80 + code); the top bit
// of a byte is set while its key is held.
using KeyStateBlock = std::array<uint8_t, 256>;
// Where key states come from; the default follows SDL's key events. Tests install their own.
using KeySource = std::function<void(KeyStateBlock& keys)>;
void SetKeySource(KeySource source);

// The system keyboard. Each reader sees every press made since its own last read, so two readers
// of the one keyboard (the players' halves) both see a key pressed and let go within one frame.
class Keyboard {
public:
    bool Acquire();
    void Unacquire() { acquired_ = false; }
    ReadResult Read(KeyStateBlock& keys) const;

private:
    bool acquired_ = false;
    // The keyboard's press count of each key when this reader last read it.
    mutable std::array<uint32_t, 256> pressesSeen_ = {};
};

// A joystick read raw: six axes scaled to -1024..1024, the first hat in hundredths of a degree
// clockwise from up (kHatCentred when centred), 32 buttons with the top bit set while held.
inline constexpr uint32_t kHatCentred = 0xFFFFFFFF;
inline constexpr int32_t kAxisRange = 1024;
struct JoystickState {
    std::array<int32_t, 6> axes = {};
    uint32_t hat = kHatCentred;
    std::array<uint8_t, 32> buttons = {};
};

class Joystick {
public:
    Joystick() = default;
    ~Joystick();
    Joystick(const Joystick&) = delete;
    Joystick& operator=(const Joystick&) = delete;

    // Opens the joystick with the instance given by ListDevices; false when it is gone.
    bool Open(int32_t instance);
    bool Acquire();
    void Unacquire() { acquired_ = false; }
    ReadResult Read(JoystickState& state);

private:
    void* joystick_ = nullptr;
    bool acquired_ = false;
};

// Game controllers sit in four slots, each filled by the first controller attached while it is
// free. Button bits of ControllerState::buttons:
enum ControllerButton : uint16_t {
    kPadUp = 0x0001,
    kPadDown = 0x0002,
    kPadLeft = 0x0004,
    kPadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};
inline constexpr int kControllerSlots = 4;
struct ControllerState {
    uint16_t buttons = 0;
    uint8_t left_trigger = 0;   // 0..255
    uint8_t right_trigger = 0;  // 0..255
    int16_t left_x = 0;         // up and right positive
    int16_t left_y = 0;
    int16_t right_x = 0;
    int16_t right_y = 0;
};
// False when no controller is in the slot.
bool GetControllerState(int slot, ControllerState* state);
// Runs the two motors (0..65535) for the duration; zeros stop them. False when the slot is empty
// or the controller cannot rumble.
bool SetControllerRumble(int slot, uint16_t low, uint16_t high, uint32_t duration_ms);

}  // namespace shim::input
