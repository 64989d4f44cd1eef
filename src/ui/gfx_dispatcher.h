// The UI event broadcast: every registered UI listener hears every event by name with a list of
// values. The movie nodes register themselves as listeners when they come with the UI movies.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace application {

// A UI-kit value: null, boolean, number or string.
using GFX_Value = std::variant<std::monostate, bool, double, std::string>;

// A UI listener; registered while it lives. Render thread only.
class GFX_dispatcherHook {
public:
    GFX_dispatcherHook() { List().push_back(this); }
    virtual ~GFX_dispatcherHook() { std::erase(List(), this); }
    GFX_dispatcherHook(const GFX_dispatcherHook&) = delete;
    GFX_dispatcherHook& operator=(const GFX_dispatcherHook&) = delete;

    virtual void OnUIEvent(const char* name, const GFX_Value* values, int count) = 0;

    // The listeners in the order they registered.
    static std::vector<GFX_dispatcherHook*>& List();
};

// Calls every listener in list order with the event; a listener that leaves meanwhile is not
// called any more.
void BroadcastUIEvent(const char* name, const GFX_Value* values, int count);

}  // namespace application
