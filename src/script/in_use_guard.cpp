// The guards the engine holds around its calls into script, and the destructions put off until
// the last of them is released. Each thread keeps its own chain of guards and its own queue.
#include "script/in_use_guard.h"

#include <lauxlib.h>

#include <utility>
#include <vector>

namespace application {
namespace {

// The innermost guard the thread holds, and the destructions waiting for the thread's last guard.
thread_local InUseGuard* innermost = nullptr;
thread_local std::vector<std::function<void()>>* waiting = nullptr;
// True while the last guard's release runs the waiting destructions: a guard held by one of them
// leaves what it puts off to that same run.
thread_local bool draining = false;

// The thread's queue, made on first use.
std::vector<std::function<void()>>& Waiting() {
    thread_local std::vector<std::function<void()>> queue;
    waiting = &queue;
    return queue;
}

}  // namespace

InUseGuard::InUseGuard(InUse what, const char* holder) : outer_(innermost), what_(what), holder_(holder) {
    innermost = this;
}

// The last guard runs the waiting destructions; one of them may hold guards and put off more, which
// then run in the same loop.
InUseGuard::~InUseGuard() {
    innermost = outer_;
    if (innermost || draining || !waiting) return;
    draining = true;
    while (!waiting->empty()) {
        std::vector<std::function<void()>> now = std::move(*waiting);
        waiting->clear();
        for (std::function<void()>& destroy : now) destroy();
    }
    draining = false;
}

const char* InUseHolder(InUse what) {
    for (const InUseGuard* guard = innermost; guard; guard = guard->outer_)
        if (Overlaps(guard->what_, what)) return guard->holder_;
    return nullptr;
}

void DestroyWhenFree(InUse what, std::function<void()> destroy) {
    if (InUseHolder(what) || draining) {
        Waiting().push_back(std::move(destroy));
    } else {
        destroy();
    }
}

void RefuseWhileInUse(lua_State* L, InUse what, const char* function, const char* destroys) {
    if (const char* holder = InUseHolder(what))
        luaL_error(L, "%s: not while %s uses what it %s", function, holder, destroys);
}

}  // namespace application
