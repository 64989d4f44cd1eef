// The UI event broadcast: game code tells the UI movies about game events by name with a list of
// values, and every listener in the one process-wide list hears each event, oldest listener first.
// A listener joins the list's end when it chooses to and leaves it in its destructor at the latest.
#pragma once

#include <string>
#include <variant>

#include "base/listener_list.h"

namespace application {

// A UI-kit value: null, boolean, number or string. A listener reads a missing or mistyped
// argument as 0 or false.
using GFX_Value = std::variant<std::monostate, bool, double, std::string>;

// A UI-event listener. Render thread only: the list has no lock.
class GFX_dispatcherHook {
public:
    using List = vorlin::VrListenerList<GFX_dispatcherHook>;

    GFX_dispatcherHook() = default;
    virtual ~GFX_dispatcherHook() { LeaveUIEvents(); }
    GFX_dispatcherHook(const GFX_dispatcherHook&) = delete;
    GFX_dispatcherHook& operator=(const GFX_dispatcherHook&) = delete;

    // One event: its name and its count values.
    virtual void Dispatch(const char* name, const GFX_Value* values, int count) = 0;

    // Links the listener at the end of the list; a listener already in it stays where it is.
    void JoinUIEvents();
    // Takes the listener out of the list; it hears no further event (also not the rest of a
    // broadcast that runs). Leaving twice does nothing.
    void LeaveUIEvents();
    bool IsListening() const { return link_.IsLinked(); }

    // The process-wide listener list. At process exit it lets every listener still in it go, so
    // that a listener destroyed later leaves nothing.
    static List& HookList();

private:
    vorlin::VrListenerLink<GFX_dispatcherHook> link_{this};
};

// Calls Dispatch of every listener in list order with the event. A listener may leave, make
// another leave, or join new listeners (heard in this broadcast too) while it is called; a
// broadcast made from within Dispatch runs nested.
void BroadcastUIEvent(const char* name, const GFX_Value* values, int count);

// The argument's number, 0 when it is missing or no number.
double UIValueNumber(const GFX_Value* values, int count, int index);
// The argument's truth, false when it is missing or no boolean.
bool UIValueBoolean(const GFX_Value* values, int count, int index);

}  // namespace application
