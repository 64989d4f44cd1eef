// The exit watch: a thread-local sentinel whose destructor, run by exit() on a watched thread,
// calls the installed exit shutdown.
#include "core/exit_watch.h"

#include <atomic>

namespace application {
namespace {

std::atomic<ExitShutdown> g_exitShutdown{nullptr};

// Counts the watches standing on its thread. It is destroyed when the thread ends or when exit()
// is called on it; with a watch still standing, only the latter is possible.
struct ThreadSentinel {
    int watches = 0;

    ~ThreadSentinel() {
        if (watches == 0) return;
        if (ExitShutdown shutdown = g_exitShutdown.load(std::memory_order_acquire)) shutdown();
    }
};

thread_local ThreadSentinel t_sentinel;

}  // namespace

void SetExitShutdown(ExitShutdown shutdown) { g_exitShutdown.store(shutdown, std::memory_order_release); }

ExitWatch::ExitWatch() { ++t_sentinel.watches; }

ExitWatch::~ExitWatch() { --t_sentinel.watches; }

}  // namespace application
