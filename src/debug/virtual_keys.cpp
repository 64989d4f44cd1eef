// Virtual keys from PC set-1 scan codes (extended keys at 0x80 + code).
#include "debug/virtual_keys.h"

namespace application {
namespace {

// A virtual key and the scan codes of the keys that press it (0: no second key).
struct VirtualKeyScanCodes {
    uint8_t virtualKey;
    uint8_t scanCode;
    uint8_t otherScanCode;
};

constexpr VirtualKeyScanCodes kVirtualKeys[] = {
    {0x08, 0x0E, 0},     // Backspace
    {0x09, 0x0F, 0},     // Tab
    {0x0D, 0x1C, 0x9C},  // Enter, and the numeric pad's
    {0x10, 0x2A, 0x36},  // Shift: left, right
    {0x11, 0x1D, 0x9D},  // Ctrl: left, right
    {0x12, 0x38, 0xB8},  // Alt: left, right
    {0x13, 0xC5, 0},     // Pause
    {0x14, 0x3A, 0},     // Caps Lock
    {0x1B, 0x01, 0},     // Escape
    {0x20, 0x39, 0},     // Space
    {0x21, 0xC9, 0},     // Page Up
    {0x22, 0xD1, 0},     // Page Down
    {0x23, 0xCF, 0},     // End
    {0x24, 0xC7, 0},     // Home
    {0x25, 0xCB, 0},     // Left
    {0x26, 0xC8, 0},     // Up
    {0x27, 0xCD, 0},     // Right
    {0x28, 0xD0, 0},     // Down
    {0x2C, 0xB7, 0},     // Print Screen
    {0x2D, 0xD2, 0},     // Insert
    {0x2E, 0xD3, 0},     // Delete
    {'0', 0x0B, 0},     {'1', 0x02, 0},  {'2', 0x03, 0},  {'3', 0x04, 0},  {'4', 0x05, 0},  {'5', 0x06, 0},
    {'6', 0x07, 0},     {'7', 0x08, 0},  {'8', 0x09, 0},  {'9', 0x0A, 0},  {'A', 0x1E, 0},  {'B', 0x30, 0},
    {'C', 0x2E, 0},     {'D', 0x20, 0},  {'E', 0x12, 0},  {'F', 0x21, 0},  {'G', 0x22, 0},  {'H', 0x23, 0},
    {'I', 0x17, 0},     {'J', 0x24, 0},  {'K', 0x25, 0},  {'L', 0x26, 0},  {'M', 0x32, 0},  {'N', 0x31, 0},
    {'O', 0x18, 0},     {'P', 0x19, 0},  {'Q', 0x10, 0},  {'R', 0x13, 0},  {'S', 0x1F, 0},  {'T', 0x14, 0},
    {'U', 0x16, 0},     {'V', 0x2F, 0},  {'W', 0x11, 0},  {'X', 0x2D, 0},  {'Y', 0x15, 0},  {'Z', 0x2C, 0},
    {0x60, 0x52, 0},  // numeric pad 0 to 9
    {0x61, 0x4F, 0},    {0x62, 0x50, 0}, {0x63, 0x51, 0}, {0x64, 0x4B, 0}, {0x65, 0x4C, 0}, {0x66, 0x4D, 0},
    {0x67, 0x47, 0},    {0x68, 0x48, 0}, {0x69, 0x49, 0}, {0x6A, 0x37, 0},  // numeric pad *
    {0x6B, 0x4E, 0},                                                        // numeric pad +
    {0x6D, 0x4A, 0},                                                        // numeric pad -
    {0x6E, 0x53, 0},                                                        // numeric pad .
    {0x6F, 0xB5, 0},                                                        // numeric pad /
    {0x70, 0x3B, 0},                                                        // F1 to F10
    {0x71, 0x3C, 0},    {0x72, 0x3D, 0}, {0x73, 0x3E, 0}, {0x74, 0x3F, 0}, {0x75, 0x40, 0}, {0x76, 0x41, 0},
    {0x77, 0x42, 0},    {0x78, 0x43, 0}, {0x79, 0x44, 0}, {0x7A, 0x57, 0},  // F11
    {0x7B, 0x58, 0},                                                        // F12
    {0x90, 0x45, 0},                                                        // Num Lock
    {0x91, 0x46, 0},                                                        // Scroll Lock
    {0xA0, 0x2A, 0},  // left and right Shift, Ctrl and Alt on their own
    {0xA1, 0x36, 0},    {0xA2, 0x1D, 0}, {0xA3, 0x9D, 0}, {0xA4, 0x38, 0}, {0xA5, 0xB8, 0}, {0xBA, 0x27, 0},  // ;
    {0xBB, 0x0D, 0},                                                                                          // =
    {0xBC, 0x33, 0},                                                                                          // ,
    {0xBD, 0x0C, 0},                                                                                          // -
    {0xBE, 0x34, 0},                                                                                          // .
    {0xBF, 0x35, 0},                                                                                          // /
    {0xC0, 0x29, 0},                                                                                          // `
    {0xDB, 0x1A, 0},                                                                                          // [
    {0xDC, 0x2B, 0},  // backslash
    {0xDD, 0x1B, 0},  // ]
    {0xDE, 0x28, 0},  // '
};

bool IsDown(const shim::input::KeyStateBlock& scanCodes, uint8_t scanCode) {
    return scanCode != 0 && (scanCodes[scanCode] & kKeyDownBit) != 0;
}

}  // namespace

void VirtualKeysFromScanCodes(const shim::input::KeyStateBlock& scanCodes, VirtualKeyState& keys) {
    keys.fill(0);
    for (const VirtualKeyScanCodes& key : kVirtualKeys) {
        if (IsDown(scanCodes, key.scanCode) || IsDown(scanCodes, key.otherScanCode)) keys[key.virtualKey] = kKeyDownBit;
    }
}

}  // namespace application
