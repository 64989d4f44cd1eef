// The developer switch block: four bytes of switches that battle, opponents, online and script
// code consult. All clear at start except the status overlay (byte 2 bit 0).
#pragma once

#include <array>
#include <cstdint>

namespace application {

class CheatFlags {
public:
    static CheatFlags& Instance();

    // Render thread only.
    bool Test(int byte, int bit) const;
    void Set(int byte, int bit, bool on);
    // Every switch goes back to its start except music mute (byte 1 bit 2) and the switches of
    // byte 3 above its two lowest bits.
    void ResetOptions();

    std::array<uint8_t, 4> bytes = {0, 0, 1, 0};

private:
    CheatFlags() = default;
};

}  // namespace application
