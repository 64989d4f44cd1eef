// The switch that stops the game's scripts once the game is ending, and the count hook every Lua
// universe carries to look at it.
#include "script/interrupt_check.h"

#include <lauxlib.h>

#include <atomic>

#include "script/interrupt_check_local.h"

namespace application {
namespace {

std::atomic<bool> g_scriptsInterrupted{false};

}  // namespace

// The instruction-count hook of every universe (coroutines inherit it from the state they are
// made on).
void script_detail::InterruptCheck(lua_State* L, lua_Debug*) {
    if (g_scriptsInterrupted.load(std::memory_order_relaxed)) luaL_error(L, "%s", kScriptsInterruptedMessage);
}

void SetScriptsInterrupted(bool interrupted) { g_scriptsInterrupted.store(interrupted, std::memory_order_relaxed); }

bool ScriptsInterrupted() { return g_scriptsInterrupted.load(std::memory_order_relaxed); }

}  // namespace application
