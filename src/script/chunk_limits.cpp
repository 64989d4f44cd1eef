// Bounded runs of data chunks: a count hook and an allocator put in front of a Lua universe's own
// for the time a chunk loads and runs.
#include "script/chunk_limits.h"

#include <lauxlib.h>

#include "script/interrupt_check.h"
#include "script/interrupt_check_local.h"

namespace application {
namespace {

// The innermost bounded run on this thread: the one whose chunk the hook is counting.
thread_local BoundedChunkRun* t_currentRun = nullptr;

}  // namespace

BoundedChunkRun::BoundedChunkRun(lua_State* L, ChunkLimits limits)
    : state_(L),
      limits_(limits),
      outer_(t_currentRun),
      hook_(lua_gethook(L)),
      hookMask_(lua_gethookmask(L)),
      hookCount_(lua_gethookcount(L)) {
    allocator_ = lua_getallocf(L, &allocatorData_);
    lua_setallocf(L, &BoundedChunkRun::Allocate, this);
    lua_sethook(L, &BoundedChunkRun::CountSteps, LUA_MASKCOUNT, kChunkCheckInstructions);
    t_currentRun = this;
}

BoundedChunkRun::~BoundedChunkRun() {
    t_currentRun = outer_;
    lua_sethook(state_, hook_, hookMask_, hookCount_);
    lua_setallocf(state_, allocator_, allocatorData_);
}

std::string BoundedChunkRun::Stop() const {
    if (interrupted_) return kScriptsInterruptedMessage;
    if (stepsSpent_) return "step limit reached (" + std::to_string(limits_.steps) + " instructions)";
    if (memorySpent_) return "memory limit reached (" + std::to_string(limits_.bytes) + " bytes)";
    return {};
}

std::string BoundedChunkRun::Why(std::string_view error) const {
    std::string stop = Stop();
    return stop.empty() ? std::string(error) : stop;
}

bool BoundedChunkRun::CurrentRunStopped() {
    const BoundedChunkRun* run = t_currentRun;
    return run && (run->interrupted_ || run->stepsSpent_ || run->memorySpent_);
}

// True while a function runs on the universe's main thread: a chunk, a coroutine it resumed, or
// a loader's protected body. Only there does a refused allocation raise an error someone catches;
// the loader's own pushes and reads between its calls run on an empty call stack, where a memory
// error would reach the panic path and end the process.
bool BoundedChunkRun::Running() const {
    lua_Debug current;
    return lua_getstack(state_, 0, &current) != 0;
}

// Forwards to the universe's allocator, refusing growth past the limit, and any growth at all
// once the game is ending (so that a native call building a huge value stops at its next
// allocation); Lua then raises a memory error. Shrinking and freeing always go through, and so
// does everything the loader itself does outside its calls.
void* BoundedChunkRun::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    auto& run = *static_cast<BoundedChunkRun*>(self);
    const size_t before = block ? oldSize : 0;
    if (newSize > before && run.Running()) {
        if (ScriptsInterrupted()) {
            run.interrupted_ = true;
            return nullptr;
        }
        if (run.grown_ + static_cast<int64_t>(newSize - before) > static_cast<int64_t>(run.limits_.bytes)) {
            run.memorySpent_ = true;
            return nullptr;
        }
    }
    void* moved = run.allocator_(run.allocatorData_, block, oldSize, newSize);
    if (moved || newSize == 0) run.grown_ += static_cast<int64_t>(newSize) - static_cast<int64_t>(before);
    return moved;
}

// Counts the instructions between two calls. Past the limit, or once the game is ending, the
// chunk fails; the hook then fires on every instruction so that a caught error comes back at once.
// A coroutine that outlives its run goes back to the universe's interrupt check.
void BoundedChunkRun::CountSteps(lua_State* L, lua_Debug* debug) {
    BoundedChunkRun* run = t_currentRun;
    if (!run) {
        lua_sethook(L, script_detail::InterruptCheck, LUA_MASKCOUNT, kInterruptCheckInstructions);
        return script_detail::InterruptCheck(L, debug);
    }
    run->steps_ += lua_gethookcount(L);
    if (ScriptsInterrupted()) run->interrupted_ = true;
    if (run->steps_ > run->limits_.steps) run->stepsSpent_ = true;
    if (!run->interrupted_ && !run->stepsSpent_) return;
    if (lua_gethookcount(L) != 1) lua_sethook(L, &BoundedChunkRun::CountSteps, LUA_MASKCOUNT, 1);
    if (run->interrupted_) luaL_error(L, "%s", kScriptsInterruptedMessage);
    luaL_error(L, "step limit reached (%d instructions)", static_cast<int>(run->limits_.steps));
}

}  // namespace application
