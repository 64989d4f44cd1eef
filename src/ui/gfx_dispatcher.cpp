// The UI event broadcast over the listener list.
#include "ui/gfx_dispatcher.h"

namespace application {

namespace {

// The list head; at process exit it lets every listener still linked go, so that a listener
// destroyed later unlinks from nothing.
struct ListenerList {
    ~ListenerList() {
        while (!head.IsSelfLinked()) {
            auto* link = head.Next();
            link->Unlink();
            link->SelfLink();
        }
    }
    gfx_detail::ListenerLink head;
};

}  // namespace

gfx_detail::ListenerLink& GFX_dispatcherHook::HookList() {
    static ListenerList list;
    return list.head;
}

void GFX_dispatcherHook::JoinUIEvents() {
    if (IsListening()) return;
    link_.InsertBefore(&HookList());
}

void GFX_dispatcherHook::LeaveUIEvents() {
    link_.Unlink();
    link_.SelfLink();
}

// A cursor link walks just behind the listener being called, so whatever that listener unlinks
// (itself or any other), the walk goes on from the cursor's own, always valid, neighbour.
void BroadcastUIEvent(const char* name, const GFX_Value* values, int count) {
    gfx_detail::ListenerLink& head = GFX_dispatcherHook::HookList();
    gfx_detail::ListenerLink cursor;
    cursor.InsertBetween(&head, head.Next());
    while (cursor.Next() != &head) {
        auto* link = cursor.Next()->GetOwner();
        cursor.Unlink();
        cursor.InsertBetween(link, link->Next());
        if (link->listener != nullptr) link->listener->Dispatch(name, values, count);
    }
    cursor.Unlink();
}

double UIValueNumber(const GFX_Value* values, int count, int index) {
    if (index < 0 || index >= count) return 0;
    const double* number = std::get_if<double>(&values[index]);
    return number ? *number : 0;
}

bool UIValueBoolean(const GFX_Value* values, int count, int index) {
    if (index < 0 || index >= count) return false;
    const bool* flag = std::get_if<bool>(&values[index]);
    return flag && *flag;
}

}  // namespace application
