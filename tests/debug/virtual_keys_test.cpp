// The keyboard's scan codes as virtual keys.
#include "debug/virtual_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace application {
namespace {

// The virtual keys down while only the scan code is.
std::vector<int> VirtualKeysOf(uint8_t scanCode) {
    shim::input::KeyStateBlock scanCodes{};
    scanCodes[scanCode] = kKeyDownBit;
    VirtualKeyState keys;
    keys.fill(0xFF);  // stale bytes are cleared
    VirtualKeysFromScanCodes(scanCodes, keys);
    std::vector<int> down;
    for (int key = 0; key < 256; ++key) {
        if (keys[static_cast<size_t>(key)] != 0) down.push_back(key);
    }
    return down;
}

// The keys of the developer key table, and either side's Shift, Ctrl or Alt as the plain modifier.
TEST(VirtualKeys, EachScanCodeSetsItsVirtualKeys) {
    const struct {
        uint8_t scanCode;
        std::vector<int> virtualKeys;
    } kCases[] = {
        {0x3B, {0x70}},        // F1
        {0xC5, {0x13}},        // Pause (extended)
        {0x0F, {0x09}},        // Tab
        {0x4E, {0x6B}},        // numeric-pad +
        {0xC8, {0x26}},        // Up (extended); the numeric pad's 8 is 0x48
        {0x48, {0x68}},        // numeric-pad 8
        {0xCF, {0x23}},        // End
        {0x1E, {'A'}},         // letters are their uppercase codes
        {0x2F, {'V'}},         //
        {0x0B, {'0'}},         // digits too
        {0x2A, {0x10, 0xA0}},  // left Shift
        {0x36, {0x10, 0xA1}},  // right Shift
        {0x1D, {0x11, 0xA2}},  // left Ctrl
        {0x9D, {0x11, 0xA3}},  // right Ctrl (extended)
        {0x38, {0x12, 0xA4}},  // left Alt
        {0xB8, {0x12, 0xA5}},  // right Alt (extended)
        {0x59, {}},            // no key of its own
    };
    for (const auto& c : kCases) EXPECT_EQ(VirtualKeysOf(c.scanCode), c.virtualKeys) << int(c.scanCode);
}

}  // namespace
}  // namespace application
