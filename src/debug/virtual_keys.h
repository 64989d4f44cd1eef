// The developer keys name their keys by Windows virtual-key code (letters and digits are their
// uppercase ASCII codes); the keyboard yields scan codes. This turns the keyboard's scan-code
// block into a keyboard state by virtual key, bit 7 of a byte set while its key is down. Shift,
// Ctrl and Alt are down while either their left or their right key is.
#pragma once

#include <array>
#include <cstdint>

#include "shim/input/input.h"

namespace application {

// The virtual keys the developer key table names.
namespace virtual_key {
inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kShift = 0x10;
inline constexpr uint8_t kControl = 0x11;
inline constexpr uint8_t kAlt = 0x12;
inline constexpr uint8_t kPause = 0x13;
inline constexpr uint8_t kEnd = 0x23;
inline constexpr uint8_t kUp = 0x26;
inline constexpr uint8_t kAdd = 0x6B;  // numeric-pad +
inline constexpr uint8_t kF1 = 0x70;
}  // namespace virtual_key

// The bit of a keyboard-state byte that is set while its key is down.
inline constexpr uint8_t kKeyDownBit = 0x80;

// 256 bytes by virtual-key code.
using VirtualKeyState = std::array<uint8_t, 256>;

// The keys down in the scan-code block, by virtual key; keys without a virtual key are left out.
void VirtualKeysFromScanCodes(const shim::input::KeyStateBlock& scanCodes, VirtualKeyState& keys);

}  // namespace application
