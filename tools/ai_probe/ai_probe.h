// The opponent probe: runs the computer opponents' scripts ("fighter/ai_config.lua" and
// "script/ai.lua") for one side against a scripted fake opponent for a number of frames, and
// reports the words the computer side takes frame by frame. The battle is a small stand-in: the
// two fighters walk by the screen direction of their words, the computer side turns to face its
// opponent, and the fake opponent attacks and throws projectiles on a fixed schedule, which the
// sensor word reports as the collision passes would. All randomness comes from the game
// generator seeded with the given seed, so the same seed gives the same words.
#pragma once

#include <cstdint>
#include <string>

namespace ai_probe {

struct ProbeSetup {
    std::string configText;        // "fighter/ai_config.lua"
    std::string scriptText;        // "script/ai.lua"
    std::string commandTableText;  // "fighter/command_table.lua"
    int32_t frames = 600;
    uint32_t seed = 1;
    // The opponents' difficulty override in 0..1; negative: the game's own rules.
    float difficulty = 0.5f;
    int32_t computerFighter = 0;  // side 1, driven by the scripts
    int32_t dummyFighter = 0;     // side 0, the fake opponent
};

// The fake opponent's schedule (frames): it attacks for kAttackFrames out of every
// kAttackPeriod and throws a jumpable projectile for kMissileFrames out of every kMissilePeriod.
inline constexpr int32_t kAttackPeriod = 90;
inline constexpr int32_t kAttackFrames = 20;
inline constexpr int32_t kMissilePeriod = 150;
inline constexpr int32_t kMissileFrames = 30;
// Pixels a fighter walks per frame, and the closest the two may stand.
inline constexpr float kWalkSpeed = 4.0f;
inline constexpr float kClosest = 40.0f;

// One line per frame: the frame number, the word taken (hex), its keypad notation on the screen
// ("6" right, "4" left, "5" neutral; buttons p k P K Z), the computer side's x and the facing
// distance. Ends with a summary line of counts: frames with buttons, frames walking forward, and
// frames holding back while the fake opponent attacks or its projectile flies (guarding).
std::string RunProbe(const ProbeSetup& setup);

// The keypad notation of a battle word's screen direction and buttons.
std::string KeypadNotation(uint32_t word);

}  // namespace ai_probe
