// A picture's pixel in tests that look at colours: its red, green and blue.
#pragma once

#include <array>
#include <cstdint>

namespace gravnor_test {

// Red, green and blue, each 0 to 255.
using Rgb = std::array<int, 3>;

// The red, green and blue of a pixel word (0xAARRGGBB).
inline Rgb RgbOf(uint32_t pixel) {
    return {static_cast<int>(pixel >> 16 & 255), static_cast<int>(pixel >> 8 & 255), static_cast<int>(pixel & 255)};
}

}  // namespace gravnor_test
