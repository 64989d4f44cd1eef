// The UI event broadcast over the listener list: the movies that hear it stay while it goes on.
#include "ui/gfx_dispatcher.h"

#include "script/in_use_guard.h"

namespace application {

// Built on the first call, so a listener that joins during static initialisation still finds a
// constructed list.
GFX_dispatcherHook::List& GFX_dispatcherHook::HookList() {
    static List list;
    return list;
}

void GFX_dispatcherHook::JoinUIEvents() { HookList().Add(link_); }

void GFX_dispatcherHook::LeaveUIEvents() { link_.Leave(); }

void BroadcastUIEvent(const char* name, const GFX_Value* values, int count) {
    InUseGuard inUse(InUse::kSceneRoots, "a UI event's broadcast to the movies");
    GFX_dispatcherHook::HookList().Broadcast(
        [&](GFX_dispatcherHook& listener) { listener.Dispatch(name, values, count); });
}

// The index is checked before `values` is touched, so a null array with count 0 gives 0. Nothing
// is converted: a boolean true or the string "5" also reads as 0.
double UIValueNumber(const GFX_Value* values, int count, int index) {
    if (index < 0 || index >= count) return 0;
    const double* number = std::get_if<double>(&values[index]);
    return number ? *number : 0;
}

// Strict like UIValueNumber: the number 1 reads as false, since only a stored boolean counts.
bool UIValueBoolean(const GFX_Value* values, int count, int index) {
    if (index < 0 || index >= count) return false;
    const bool* flag = std::get_if<bool>(&values[index]);
    return flag && *flag;
}

}  // namespace application
