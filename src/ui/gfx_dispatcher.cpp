// The UI event broadcast over the registered listeners.
#include "ui/gfx_dispatcher.h"

#include <algorithm>

namespace application {

std::vector<GFX_dispatcherHook*>& GFX_dispatcherHook::List() {
    static std::vector<GFX_dispatcherHook*> listeners;
    return listeners;
}

void BroadcastUIEvent(const char* name, const GFX_Value* values, int count) {
    const std::vector<GFX_dispatcherHook*>& live = GFX_dispatcherHook::List();
    std::vector<GFX_dispatcherHook*> listeners = live;
    for (GFX_dispatcherHook* listener : listeners) {
        if (std::ranges::find(live, listener) != live.end()) listener->OnUIEvent(name, values, count);
    }
}

}  // namespace application
