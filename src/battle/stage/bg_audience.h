// What the stage's nodes share about the battle around them: the audience events they listen to,
// the round masks with which stage nodes and objects name the rounds they appear in, and the
// stage's own random numbers for its object scripts, drawn from the stage generator that online
// peers seed alike. Render thread only.
#pragma once

#include <cstdint>

#include "battle/match/battle_audience_dispatcher.h"

struct lua_State;

namespace application {

// Round masks: bit i set = shown in the round with index i (the first round is index 0).
inline constexpr int32_t kEveryRoundMask = 0xFFFF;
// What two non-zero masks without a common round combine to: shown in no round (0 would read as
// every round).
inline constexpr int32_t kNoRoundMask = 0x40000000;
// Rounds after this one count as this one.
inline constexpr int32_t kLastDistinctRound = 5;
// The bit an object's round flags carry when it keeps its animation rate through excitement; no
// round value ever sets it.
inline constexpr uint32_t kBlockRapidBit = 0x80000000u;

// The round mask of an "APPEARANCE_ROUND" value at the stack index: every round for a non-table;
// otherwise each number entry t[1], t[2], … up to the first nil (and no further than the 256th
// entry) sets the bit of its value truncated toward zero, taken modulo 32 (negatives
// wrap to 0..31); the value 31 is skipped. An empty result is every round.
int32_t ReadRoundMask(lua_State* L, int index);
// A node's mask within its parent's: the common rounds; two non-zero masks without one give
// kNoRoundMask. The sign bit (an object's block-rapid flag) takes no part.
int32_t CombineRoundMasks(int32_t own, int32_t parent);
// Whether the mask shows in the round (counted from 1, limited to 1..5): a mask of 0 always does.
bool IsRoundShownIn(int32_t mask, int32_t round);
// The same for the battle's current round.
bool IsRoundShown(int32_t mask);

// Registers "random" (the stage random) and "randomseed" (which does nothing) in the table
// "math" of the state.
void RegisterStageRandom(lua_State* L);

}  // namespace application
