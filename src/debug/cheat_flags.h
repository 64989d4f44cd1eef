// The developer switch block: four bytes of switches that battle, opponents, online and script
// code consult. All clear at start except the status overlay (byte 2 bit 0).
#pragma once

#include <array>
#include <cstdint>

namespace application {

class CheatFlags {
public:
    static CheatFlags& Instance() {
        static CheatFlags instance;
        return instance;
    }

    // Render thread only.
    bool Test(int byte, int bit) const { return (bytes[static_cast<size_t>(byte)] >> bit) & 1; }
    void Set(int byte, int bit, bool on) {
        uint8_t mask = static_cast<uint8_t>(1u << bit);
        uint8_t& value = bytes[static_cast<size_t>(byte)];
        value = static_cast<uint8_t>(on ? value | mask : value & ~mask);
    }

    std::array<uint8_t, 4> bytes = {0, 0, 1, 0};

private:
    CheatFlags() = default;
};

}  // namespace application
