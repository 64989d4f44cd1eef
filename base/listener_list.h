// Listener lists: listeners link into a list, oldest first, and a broadcast calls each of them in
// that order. A listener may unlink or destroy itself or any other listener while it is called,
// and may start another broadcast: a listener gone before its turn is not called, one linked during
// the broadcast hears it too. Lists are not locked: each list's owner says which thread uses it.
#pragma once

#include <cstddef>

#include "base/bi_linkable.h"

namespace vorlin {

// One place of a listener in a list. A link without a listener is a running broadcast's cursor.
// Destroying a link takes it out of its list.
template <class Listener>
class VrListenerLink : public VrBiLinkable<VrListenerLink<Listener>> {
public:
    explicit VrListenerLink(Listener* listener = nullptr) : listener_(listener) {}
    ~VrListenerLink() { Leave(); }

    // Takes the link out of its list; nothing for a link in no list.
    void Leave() {
        this->Unlink();
        this->SelfLink();
    }
    bool IsLinked() const { return !this->IsSelfLinked(); }
    Listener* GetListener() const { return listener_; }

private:
    Listener* listener_;
};

template <class Listener>
class VrListenerList {
public:
    using Link = VrListenerLink<Listener>;

    VrListenerList() = default;
    VrListenerList(const VrListenerList&) = delete;
    VrListenerList& operator=(const VrListenerList&) = delete;
    // The links still in the list are let go, so that listeners ending later leave no trace here.
    ~VrListenerList() {
        while (!head_.IsSelfLinked()) static_cast<Link*>(head_.Next())->Leave();
    }

    // Links the link as the newest of the list; a link already in a list stays where it is.
    void Add(Link& link) {
        if (!link.IsLinked()) link.InsertBefore(&head_);
    }

    // Calls call(listener) for every listener in the list, oldest first. A cursor link walks just
    // behind the listener being called, so whatever that listener unlinks, the walk goes on from
    // the cursor's own neighbour.
    template <class Call>
    void Broadcast(Call&& call) {
        Link cursor;
        cursor.InsertBetween(&head_, head_.Next());
        while (cursor.Next() != &head_) {
            Link* link = static_cast<Link*>(cursor.Next());
            cursor.Unlink();
            cursor.InsertBetween(link, link->Next());
            if (Listener* listener = link->GetListener()) call(*listener);
        }
    }

    // The listeners' links in the list (cursors do not count).
    size_t Count() const {
        size_t count = 0;
        for (const auto* node = head_.Next(); node != &head_; node = node->Next())
            if (static_cast<const Link*>(node)->GetListener()) ++count;
        return count;
    }

private:
    Link head_;
};

}  // namespace vorlin
