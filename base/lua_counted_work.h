// Lua's library functions whose work is set by a number argument, or by the size of the whole
// universe, count that work against the running script's budget (before they do it; a full
// collection as it goes): "table.insert" the elements its position shifts up, "string.rep" its
// repetitions of an empty string (a longer one's are bounded by the memory of the result) and
// "collectgarbage" the collector's work, which grows with the universe. A script can then
// neither shift two thousand million elements nor repeat an empty string for ever inside one
// native call: its step limit stops it, and so does its host once its scripts are to stop. Each
// keeps Lua 5.1's answers and messages: the wrapper checks the arguments as the library's own
// function does, counts, and then calls that function to do the work.
#pragma once

#include <lua.h>

#include <cstdint>

#include "base/lua_patterns.h"

namespace vorlin {

// The steps of moving one element up one place in "table.insert".
inline constexpr int64_t kStepsPerShiftedElement = 1;
// The repetitions of an empty string by "string.rep" that take about as long as one
// instruction.
inline constexpr int kRepetitionsPerStep = 8;
// A full collection is taken in the collector's own steps at this multiplier (Lua's default):
// each step then traverses about two kilobytes of objects, which takes about as long as this
// many instructions.
inline constexpr int kCountedCollectorMultiplier = 200;
inline constexpr int64_t kStepsPerCollectorStep = 512;
// The steps of each kilobyte that "collectgarbage('step', n)" collects at most: the time a
// kilobyte of small objects takes to mark and sweep.
inline constexpr int64_t kStepKilobyteSteps = 256;

// Replaces those of the functions that the state offers (in its globals, its string and its
// table library; the string library is the table that strings' methods come from) by the
// counted ones, counting against the budget, which outlives the state. A function the state
// does not offer stays absent.
void InstallCountedLibraryFunctions(lua_State* L, PatternBudget& budget);

}  // namespace vorlin
