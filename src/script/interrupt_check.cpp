// The switch that stops the game's scripts once the game is ending. The script limits' count hook,
// which every Lua universe carries (chunk_limits_local.h), looks at it.
#include "script/interrupt_check.h"

#include <atomic>

namespace application {
namespace {

std::atomic<bool> g_scriptsInterrupted{false};

}  // namespace

void SetScriptsInterrupted(bool interrupted) { g_scriptsInterrupted.store(interrupted, std::memory_order_relaxed); }

bool ScriptsInterrupted() { return g_scriptsInterrupted.load(std::memory_order_relaxed); }

bool FailuresUnsaid() { return ScriptsInterrupted(); }

}  // namespace application
