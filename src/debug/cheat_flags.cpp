// The developer switch block.
#include "debug/cheat_flags.h"

#include <cstddef>

namespace application {
namespace {

// What ResetOptions keeps of bytes 1 and 3.
constexpr uint8_t kKeptOfByte1 = 0x04;  // music mute
constexpr uint8_t kClearedOfByte3 = 0x03;
// Byte 2 at start: the status overlay on.
constexpr uint8_t kByte2AtStart = 0x01;

}  // namespace

CheatFlags& CheatFlags::Instance() {
    static CheatFlags instance;
    return instance;
}

bool CheatFlags::Test(int byte, int bit) const { return (bytes[static_cast<std::size_t>(byte)] >> bit) & 1; }

void CheatFlags::Set(int byte, int bit, bool on) {
    uint8_t mask = static_cast<uint8_t>(1u << bit);
    uint8_t& value = bytes[static_cast<std::size_t>(byte)];
    value = static_cast<uint8_t>(on ? value | mask : value & ~mask);
}

void CheatFlags::ResetOptions() {
    bytes[0] = 0;
    bytes[1] &= kKeptOfByte1;
    bytes[2] = kByte2AtStart;
    bytes[3] &= static_cast<uint8_t>(~kClearedOfByte3);
}

}  // namespace application
