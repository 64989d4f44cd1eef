// The game's random numbers. Everything random that decides the course of a match draws from two
// process-wide generators of one kind; both are re-created from one 32-bit seed, which both online
// peers share. Replays and online play depend on every draw being bit-exact.
#pragma once

#include <lua.h>

#include <cstdint>

#include "base/mwc_generator.h"

namespace application {

// The foundation's multiply-with-carry generator, seeded from the clock unless given a seed.
class GameRandomGenerator : public vorlin::VrMwcGenerator {
public:
    // Carry 362436 and index 7, words seeded from the platform's millisecond clock times 1000.
    GameRandomGenerator();
    // Carry 362436 and index 7, words seeded from the seed.
    explicit GameRandomGenerator(uint32_t seed) : VrMwcGenerator(seed) {}

    // A draw as a float in [0, 1) with 24 significant bits.
    static float UnitFloat(uint32_t draw) { return static_cast<float>(draw >> 8) * 0x1p-24f; }
};

// The generator behind `random` of every Lua state, the fighters, the computer opponents and the
// random character pick.
GameRandomGenerator& GameRandomA();
// The stage background's generator.
GameRandomGenerator& GameRandomB();

// Re-creates both generators from the seed (logged under the general category), consumes the
// first draw of GameRandomA, and reseeds the C runtime's generator from them.
void SeedGameRandom(uint32_t seed);

// `random` of the table "math", drawing from the generator: one draw whatever the arguments, as
// its unit float r. No argument answers r; (m) answers floor(r * m) + 1, a whole number from 1 to
// m; (l, u) answers l + floor(r * (u - l + 1)), one from l to u; more than two arguments answer
// the last unchanged. m below 1 raises "interaval is empty" on argument 1, l above u "interval is
// empty" on argument 2; a non-number bound fails Lua's number check.
int LuaRandom(lua_State* L, GameRandomGenerator& generator);

// Replaces `random` and `randomseed` of the table "math" in the state with the game's own.
void RegisterGameRandom(lua_State* state);

}  // namespace application
