// Lua's pattern functions with their work bounded: "string.find", "string.match",
// "string.gmatch" (and its old name "string.gfind") and "string.gsub" give Lua 5.1's answers, but
// every step of matching counts against the running script's budget, which a host supplies, and a
// pattern nested deeper than kMaxPatternDepth is refused with "pattern too complex". A script's
// pattern can then neither backtrack for ever inside one native call nor exhaust the native stack.
#pragma once

#include <lua.h>

#include <cstdint>

namespace vorlin {

// The deepest a match may nest: every capture, every quantified or optional item takes a level.
inline constexpr int kMaxPatternDepth = 200;
// The matching steps handed to the budget at a time (a few microseconds of work).
inline constexpr int64_t kPatternStepsPerSpend = 1000;

// What a host counts the pattern functions' work against: one step is one look at a byte of the
// subject or one item of the pattern tried. The counted library functions (lua_counted_work.h)
// count against it too.
class PatternBudget {
public:
    // Counts the steps against the script running on L; raises a Lua error on L (and does not
    // return) once its budget is spent or its scripts are to stop.
    virtual void Spend(lua_State* L, int64_t steps) = 0;

protected:
    ~PatternBudget() = default;
};

// Replaces the pattern functions of the state's string library (the table that strings' methods
// come from too) by the bounded ones, counting against the budget, which outlives the state; the
// state keeps the budget in its registry.
void InstallBoundedPatterns(lua_State* L, PatternBudget& budget);

}  // namespace vorlin
