// Fixed settings of the program that several subsystems and the content tools share. Stored
// files depend on these values: changing one makes existing files unreadable.
#pragma once

#include <cstdint>

namespace application {

// The 8-character repeating XOR key of the saved files and the key-binding file.
inline constexpr char kSaveScrambleKey[8] = {'G', 'r', 'v', 'N', '0', 'r', '!', 'k'};

// The one-byte masks of the scrambled data files: names ending "kzr" (and "ui/" images ending
// "png"), and names ending "lua".
inline constexpr uint8_t kKzrMask = 0x6B;
inline constexpr uint8_t kLuaMask = 0x3D;

}  // namespace application
