// Bounded runs of data chunks and of the calls into what they left behind: an allocator put in
// front of a Lua universe's own, and the universe's count hook, for the time a chunk loads and runs.
// The count hook is the one every universe carries from its start: it stops scripts once the game
// is ending and counts the innermost bounded run's steps.
#include "script/chunk_limits.h"

#include <lauxlib.h>

#include "script/chunk_limits_local.h"
#include "script/interrupt_check.h"

namespace application {
namespace {

// The innermost bounded run on this thread: the one whose stop the error functions look at.
thread_local BoundedChunkRun* t_currentRun = nullptr;
// The parses of Lua text in progress on this thread.
thread_local int t_parsing = 0;

// The count hook of every universe.
void LimitHook(lua_State* L, lua_Debug*) { BoundedChunkRun::CountSteps(L); }

// Puts the hook on the thread at the interval, unless it already has it.
void SetHookInterval(lua_State* L, int instructions) {
    if (lua_gethook(L) != LimitHook || lua_gethookcount(L) != instructions)
        lua_sethook(L, LimitHook, LUA_MASKCOUNT, instructions);
}

}  // namespace

void script_detail::InstallLimitHook(lua_State* L) {
    lua_sethook(L, LimitHook, LUA_MASKCOUNT, kInterruptCheckInstructions);
}

BoundedChunkRun::BoundedChunkRun(lua_State* L, ChunkLimits limits)
    : state_(L),
      limits_(limits),
      outer_(t_currentRun),
      hook_(lua_gethook(L)),
      hookMask_(lua_gethookmask(L)),
      hookCount_(lua_gethookcount(L)) {
    allocator_ = lua_getallocf(L, &allocatorData_);
    lua_setallocf(L, &BoundedChunkRun::Allocate, this);
    lua_sethook(L, LimitHook, LUA_MASKCOUNT, kChunkCheckInstructions);
    t_currentRun = this;
}

// A run nested in another of its universe hands its steps on to it, as its growth already went
// through the outer run's allocator: a script cannot outrun its limits by calling, again and again,
// something the engine runs under limits of its own.
BoundedChunkRun::~BoundedChunkRun() {
    if (allocator_ == &BoundedChunkRun::Allocate) static_cast<BoundedChunkRun*>(allocatorData_)->steps_ += steps_;
    t_currentRun = outer_;
    lua_sethook(state_, hook_, hookMask_, hookCount_);
    lua_setallocf(state_, allocator_, allocatorData_);
}

void BoundedChunkRun::CountOn(lua_State* thread) { SetHookInterval(thread, kChunkCheckInstructions); }

bool BoundedChunkRun::GrewPastLimit() {
    if (grown_ > static_cast<int64_t>(limits_.bytes)) memorySpent_ = true;
    return memorySpent_;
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

BoundedChunkRun::Parsing::Parsing() { ++t_parsing; }
BoundedChunkRun::Parsing::~Parsing() { --t_parsing; }

// True while a function runs on the thread the run was made on (a chunk, or a loader's protected
// body) or Lua text is parsed. Only there does a refused allocation surely raise an error someone
// catches: native code may push on another thread of the universe (the main state while a
// coroutine runs) outside any protected call, where a memory error would reach the panic path and
// end the process. Growth elsewhere is counted, and the count hook stops the running script once
// it passed the limit (SpendSteps).
bool BoundedChunkRun::Running() const {
    lua_Debug current;
    return t_parsing > 0 || lua_getstack(state_, 0, &current) != 0;
}

// The run whose allocator stands in front of L's universe: the innermost of that universe.
BoundedChunkRun* BoundedChunkRun::InnermostRunOf(lua_State* L) {
    void* data = nullptr;
    return lua_getallocf(L, &data) == &BoundedChunkRun::Allocate ? static_cast<BoundedChunkRun*>(data) : nullptr;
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

bool BoundedChunkRun::HasRoomFor(lua_State* L, size_t bytes) {
    BoundedChunkRun* run = InnermostRunOf(L);
    if (!run) return true;
    if (run->grown_ + static_cast<int64_t>(bytes) <= static_cast<int64_t>(run->limits_.bytes)) return true;
    run->memorySpent_ = true;
    return false;
}

// Outside a run, only the ending game stops the script. Inside one, the instructions since the
// last check count; past the limit, or once the game is ending, the script fails, and the hook
// then fires on every instruction so that a caught error comes back at once. A thread that
// enters or leaves a run (a coroutine made in one, resumed in another) takes the interval of
// where it now runs at its next check.
void BoundedChunkRun::CountSteps(lua_State* L) {
    SpendSteps(L, lua_gethookcount(L));
    SetHookInterval(L, InnermostRunOf(L) ? kChunkCheckInstructions : kInterruptCheckInstructions);
}

void BoundedChunkRun::SpendSteps(lua_State* L, int64_t steps) {
    BoundedChunkRun* run = InnermostRunOf(L);
    if (!run) {
        if (ScriptsInterrupted()) luaL_error(L, "%s", kScriptsInterruptedMessage);
        return;
    }
    run->steps_ += steps;
    if (ScriptsInterrupted()) run->interrupted_ = true;
    if (run->steps_ > run->limits_.steps) run->stepsSpent_ = true;
    if (run->grown_ > static_cast<int64_t>(run->limits_.bytes)) run->memorySpent_ = true;
    if (!run->interrupted_ && !run->stepsSpent_ && !run->memorySpent_) return;
    SetHookInterval(L, 1);
    // Formatted here: Lua's own %d goes through its float numbers and would print 5e+07.
    luaL_error(L, "%s", run->Stop().c_str());
}

}  // namespace application
