// Incremental collection paced by allocation; see the header.
#include "script/lua_collector.h"

#include <algorithm>

namespace application {
namespace {

constexpr int64_t kBytesPerKilobyte = 1024;

// The bytes the Lua state holds.
int64_t LuaBytes(lua_State* L) {
    return int64_t{lua_gc(L, LUA_GCCOUNT, 0)} * kBytesPerKilobyte + lua_gc(L, LUA_GCCOUNTB, 0);
}

}  // namespace

PacedCollector::PacedCollector(lua_State* L, int stepKilobytes, int maxSteps, int stopData)
    : L_(L), stepKilobytes_(stepKilobytes), maxSteps_(maxSteps), stopData_(stopData), paidUpTo_(LuaBytes(L)) {}

// One step of the step size for every step size allocated since the last payment (what a full
// frame's steps do not cover waits for the next frames).
void PacedCollector::Step() {
    const int64_t stepBytes = int64_t{stepKilobytes_} * kBytesPerKilobyte;
    const int64_t bytes = LuaBytes(L_);
    paidUpTo_ = std::min(paidUpTo_, bytes);
    const int64_t debt = bytes - paidUpTo_;
    if (debt < stepBytes) return;
    const int64_t steps = std::min(debt / stepBytes, maxSteps_);
    lua_gc(L_, LUA_GCSTEP, static_cast<int>(steps * stepKilobytes_));
    lua_gc(L_, LUA_GCSTOP, stopData_);
    paidUpTo_ = LuaBytes(L_) - (debt - steps * stepBytes);
}

}  // namespace application
