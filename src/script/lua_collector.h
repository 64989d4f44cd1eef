// Incremental collection of a Lua state paced by what the state allocates. The automatic collector
// stays off; once a frame the owner calls Step, which pays for the allocation since the last call
// in steps of a fixed size, at most a number of steps a frame (a burst of allocation is paid over
// the next frames), then stops the automatic collector again. A frame without allocation costs two
// count reads and no collection, so a state that makes no garbage is never walked.
#pragma once

#include <lua.h>

#include <cstdint>

namespace application {

class PacedCollector {
public:
    // stepKilobytes: the size of one step, as Lua's step data; maxSteps: the most steps one call
    // pays for; stopData: the value passed to the collector's stop request.
    PacedCollector(lua_State* L, int stepKilobytes, int maxSteps, int stopData = 0);

    // Pays for the allocation since the last call, then stops the automatic collector.
    void Step();

private:
    lua_State* L_;
    int stepKilobytes_;
    int64_t maxSteps_;
    int stopData_;
    int64_t paidUpTo_;  // the byte count at which the allocation so far is paid for
};

}  // namespace application
