// Fixed settings of the program that several subsystems and the content tools share. Stored
// files depend on these values: changing one makes existing files unreadable.
#pragma once

namespace application {

// The 8-character repeating XOR key of the saved files and the key-binding file.
inline constexpr char kSaveScrambleKey[8] = {'G', 'r', 'v', 'N', '0', 'r', '!', 'k'};

}  // namespace application
