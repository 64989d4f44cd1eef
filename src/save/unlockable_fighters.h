// The two fighters whose selection the progress record unlocks: their ids, the roster names their
// script functions ("UnlockChar" + name) and the developer tools' unlock help line are spelt
// with, and their unlock flags in the record. The demo's own fighters fill the first slots of the
// roster; these two slots it leaves empty.
#pragma once

#include <array>
#include <cstdint>

#include "save/game_progress.h"

namespace application {

struct UnlockableFighter {
    int32_t fighter;                // fighter id
    const char* name;               // the roster's spelling
    uint8_t GameProgress::*unlock;  // the record's unlock flag of the fighter
};

inline constexpr std::array<UnlockableFighter, 2> kUnlockableFighters = {{
    {GameProgress::kUnlockFighterA, "Kestrel", &GameProgress::unlockFighterA},
    {GameProgress::kUnlockFighterB, "Orvane", &GameProgress::unlockFighterB},
}};

}  // namespace application
